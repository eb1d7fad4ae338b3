// Replication batches on the wire, and what a client makes of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/netcode/testing/net_match.hpp"
#include "engine/netcode/testing/toy_game.hpp"

using namespace engine;
using namespace engine::netcode;
using namespace engine::netcode::testing;
using ecs::Entity;

namespace {

std::optional<ReplicationBatch> round_trip(const Bytes& bytes) {
  Reader r(bytes);
  return decode_batch(r);
}

Bytes encode(const ReplicationBatch& b) {
  Bytes out;
  Writer w(out);
  encode_batch(b, w);
  return out;
}

NetMatchSetup toy_setup() {
  NetMatchSetup s;
  s.server = [](app::App& a) { a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyServerPlugin{}); };
  s.client = [](app::App& a, std::size_t i) { a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyClientPlugin{i + 1}); };
  return s;
}

std::optional<Entity> player_on(app::App& a, std::uint64_t client) {
  for (auto [e, p] : ecs::query<Entity, const ToyPlayer&>(a.world()))
    if (p.client == client) return e;
  return std::nullopt;
}

}  // namespace

TEST(ReplicationBatch, RoundTripsAndRefusesWhatCannotBeRight) {
  ReplicationBatch b;
  b.tick = 300;
  b.spawns = {{0, Entity{4, 1}.to_bits(), ReplicateRole::Predicted}, {1, Entity{5, 0}.to_bits(), ReplicateRole::Plain}};
  b.writes = {{0, {{0, {1, 2, 3}}, {3, {}}}}};
  b.removals = {{1, {2}}};
  b.despawns = {200};
  const Bytes good = encode(b);
  EXPECT_EQ(round_trip(good), b);
  EXPECT_EQ(good[0], 0xAC);  // the tick, LEB128
  EXPECT_EQ(good[1], 0x02);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"truncated", Bytes(good.begin(), good.end() - 1)},
      {"a count of a million spawns in a few bytes", {0x00, 0xC0, 0x84, 0x3D, 0x00, 0x01, 0x00}},
      {"a role that does not exist", {0x00, 0x01, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00}},
      {"an entity with a zero low half", {0x00, 0x01, 0x00, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00, 0x00, 0x00}},
      {"a handle beyond 32 bits", {0x00, 0x00, 0x01, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00, 0x00}},
      {"a payload longer than the bytes left", {0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x7F, 0x00, 0x00, 0x00}},
      {"a component index beyond 16 bits", {0x00, 0x00, 0x01, 0x01, 0x01, 0x80, 0x80, 0x04, 0x00, 0x00, 0x00}},
      {"a tick beyond 32 bits", {0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(round_trip(c.bytes).has_value());
  }
}

TEST(Replication, CreatesUpdatesAndDespawnsEntitiesWithTheirRoleOnTheSameEntity) {
  NetMatch m(toy_setup());
  app::App& first = m.add_client(1);
  m.add_client(2);
  ASSERT_TRUE(m.step_until([&] { return player_on(first, 1) && player_on(first, 2); }));
  auto& w = first.world();
  const Entity own = *player_on(first, 1);
  const Entity other = *player_on(first, 2);
  EXPECT_TRUE(w.has<Replicated>(own) && w.has<Predicted>(own) && !w.has<Interpolated>(own));
  EXPECT_TRUE(w.has<Replicated>(other) && w.has<Interpolated>(other) && !w.has<Predicted>(other));
  EXPECT_EQ((ecs::query<Entity, ecs::With<Replicated>>(w).count()), 2u);

  // A plain component that refers to another replicated entity arrives mapped, follows changes
  // and goes when the server removes it.
  auto& server = m.server().world();
  const Entity server_own = *player_on(m.server(), 1);
  const Entity server_other = *player_on(m.server(), 2);
  server.insert(server_other, ToyFollow{server_own});
  ASSERT_TRUE(m.step_until([&] { return w.has<ToyFollow>(other); }, 30));
  EXPECT_EQ(w.get<ToyFollow>(other)->target, own);
  server.insert(server_other, ToyFollow{server_other});
  ASSERT_TRUE(m.step_until([&] { return w.get<ToyFollow>(other)->target == other; }, 30));
  server.remove<ToyFollow>(server_other);
  ASSERT_TRUE(m.step_until([&] { return !w.has<ToyFollow>(other); }, 30));

  // The second client leaves; its player goes on the server and then here.
  m.client(1).world().insert(m.client_link(1), Disconnect{});
  ASSERT_TRUE(m.step_until([&] { return !w.exists(other); }, 30));
  EXPECT_TRUE(w.exists(own));

  // When our own link goes down, everything it replicated goes with it.
  w.insert(m.client_link(0), Disconnect{});
  EXPECT_FALSE(w.exists(own));
  EXPECT_EQ((ecs::query<Entity, ecs::With<Replicated>>(w).count()), 0u);
}

TEST(Replication, AReferenceToAnEntityTheClientNeverGotBecomesThePlaceholder) {
  NetMatch m(toy_setup());
  app::App& client = m.add_client(1);
  ASSERT_TRUE(m.step_until([&] { return player_on(client, 1).has_value(); }));
  auto& server = m.server().world();
  const Entity unreplicated = server.spawn(ToyPosition{});
  server.insert(*player_on(m.server(), 1), ToyFollow{unreplicated});
  const Entity own = *player_on(client, 1);
  ASSERT_TRUE(m.step_until([&] { return client.world().has<ToyFollow>(own); }, 30));
  EXPECT_TRUE(client.world().get<ToyFollow>(own)->target.is_placeholder());
  EXPECT_EQ(endpoint_of(client.world(), m.client_link(0))->link().entity_map().unmapped(), 1u);
}

TEST(Replication, AComponentGoesOnlyToItsAudienceAndAnOwnerlessEntityToEveryone) {
  NetMatchSetup setup = toy_setup();
  setup.server = [](app::App& a) {
    a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyServerPlugin{});
    set_audience<ToyPower>(a, Audience::Owner);
    set_audience<ToyFollow>(a, Audience::Others);
  };
  NetMatch m(setup);
  app::App& first = m.add_client(1);
  app::App& second = m.add_client(2);
  ASSERT_TRUE(m.step_until([&] { return player_on(first, 2) && player_on(second, 1); }));
  auto& server = m.server().world();
  const Entity server_player = *player_on(m.server(), 1);
  server.insert(server_player, ToyFollow{server_player});
  const Entity ownerless = server.spawn(Replicate{}, ToyPower{7.0f}, ToyFollow{server_player});
  m.steps(30);

  const Entity own = *player_on(first, 1);
  const Entity seen = *player_on(second, 1);
  EXPECT_TRUE(first.world().has<ToyPower>(own));
  EXPECT_FALSE(first.world().has<ToyFollow>(own));
  EXPECT_FALSE(second.world().has<ToyPower>(seen));
  EXPECT_TRUE(second.world().has<ToyFollow>(seen));
  for (app::App* c : {&first, &second}) {
    EXPECT_EQ((ecs::query<Entity, ecs::With<ToyPower>, ecs::With<ToyFollow>, ecs::Without<ToyPlayer>>(c->world()).count()),
              1u);
  }
  const auto& traffic = server.resource<ServerReplication>().traffic;
  EXPECT_GT(traffic.at(2).writes, 0u);  // ToyPower
  (void)ownerless;
}

TEST(Replication, AHandleFreedByADespawnIsGivenOutAgainOnlyInALaterBatch) {
  NetMatch m(toy_setup());
  app::App& client = m.add_client(1);
  ASSERT_TRUE(m.step_until([&] { return player_on(client, 1).has_value(); }));
  auto& server = m.server().world();
  const Entity a = server.spawn(Replicate{}, ToyPower{1.0f});
  m.steps(10);
  // In one tick: a goes, b comes; b must not take a's handle while the client still holds it.
  server.despawn(a);
  const Entity b = server.spawn(Replicate{}, ToyPower{2.0f});
  m.steps(10);
  const Entity c = server.spawn(Replicate{}, ToyPower{3.0f});
  m.steps(10);
  std::vector<float> powers;
  for (auto p : ecs::query<const ToyPower&, ecs::Without<ToyPlayer>>(client.world())) powers.push_back(p.value);
  std::sort(powers.begin(), powers.end());
  EXPECT_EQ(powers, (std::vector<float>{2.0f, 3.0f}));
  const auto* receiver = client.world().get<ReplicationReceiver>(m.client_link(0));
  EXPECT_EQ(receiver->unknown_entities, 0u);
  EXPECT_EQ(receiver->by_handle.size(), 3u);  // the player, b and c
  (void)b;
  (void)c;
}

TEST(Replication, ASpawnOfAHandleInUseIsRefusedAndCounted) {
  NetMatch m(toy_setup());
  app::App& client = m.add_client(1);
  ASSERT_TRUE(m.step_until([&] { return player_on(client, 1).has_value(); }));
  auto& w = client.world();
  const Entity link = m.client_link(0);
  ReplicationBatch batch;
  batch.tick = w.get<ReplicationReceiver>(link)->last_tick.value_or(0);
  batch.spawns = {{0, Entity{4000, 0}.to_bits(), ReplicateRole::Plain}};  // the player holds handle 0
  batch.despawns = {77};
  const auto before = w.get<ReplicationReceiver>(link)->unknown_entities;
  apply_replication_batch(w, link, batch);
  EXPECT_EQ(w.get<ReplicationReceiver>(link)->unknown_entities, before + 2);
  EXPECT_TRUE(player_on(client, 1).has_value());
  EXPECT_EQ((ecs::query<Entity, ecs::With<Replicated>>(w).count()), 1u);
}

// A server that spawns without end: the client holds at most kMaxReplicatedEntities of its
// entities, and at most kMaxPredictedEntities of them predicted, then hangs up on it saying which,
// and everything the server replicated goes. A server that stays within the budgets keeps its client.
TEST(Replication, AServerPastAnEntityBudgetIsDisconnectedAndItsEntitiesGo) {
  struct Case {
    const char* what;
    std::size_t spawned;  // besides the client's own player, which it predicts
    Replicate replicate;
    std::optional<DisconnectReason> dropped;  // none: the client stays
    int rounds = 1;  // the spawns of every round but the last are despawned again
    int server_frames = 1;  // the server's frames to each of the client's: more queue batches at the client
  };
  const Replicate predicted{1};
  const Replicate interpolated{std::nullopt, ReplicateRole::Interpolated};
  const Case cases[] = {
      {"up to the budget", kMaxReplicatedEntities - 1, Replicate{}, std::nullopt},
      {"one past it", kMaxReplicatedEntities, Replicate{}, DisconnectReason::ReplicationBudgetExceeded},
      {"one past it, interpolated", kMaxReplicatedEntities, interpolated, DisconnectReason::ReplicationBudgetExceeded},
      {"predicted, up to their budget", kMaxPredictedEntities - 1, predicted, std::nullopt},
      {"predicted, one past their budget", kMaxPredictedEntities, predicted,
       DisconnectReason::PredictionBudgetExceeded},
      // A despawned entity gives its place back.
      {"predicted, up to their budget three times over", kMaxPredictedEntities - 1, predicted, std::nullopt, 3},
      // The client reads several batches at once; those behind the one past the budget are not applied.
      {"past it, with batches queued behind", kMaxReplicatedEntities + 3000, Replicate{},
       DisconnectReason::ReplicationBudgetExceeded, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetMatch m(toy_setup());
    app::App& client = m.add_client(1);
    ASSERT_TRUE(m.step_until([&] { return player_on(client, 1).has_value(); }));
    auto& w = client.world();
    const Entity link = m.client_link(0);
    const auto replicated = [&] { return ecs::query<Entity, ecs::With<Replicated>>(w).count(); };
    const auto predicted_now = [&] { return ecs::query<Entity, ecs::With<Predicted>>(w).count(); };
    std::size_t peak = 0;
    std::size_t peak_predicted = 0;
    // A thousand a server frame, more than the server's link carries, so the batches queue up behind.
    auto& server = m.server().world();
    std::vector<Entity> spawned;
    const auto spawn_more = [&] {
      for (std::size_t i = 0; i < 1000 && spawned.size() < c.spawned; ++i)
        spawned.push_back(server.spawn(c.replicate, ToyPosition{}));
    };
    bool spawning = false;
    const auto step = [&] {
      for (int f = 1; f < c.server_frames; ++f) {
        if (spawning) spawn_more();
        m.step_server(1);
      }
      if (spawning) spawn_more();
      m.step();
      peak = std::max(peak, replicated());
      peak_predicted = std::max(peak_predicted, predicted_now());
    };
    for (int round = 0; round < c.rounds; ++round) {
      spawned.clear();
      spawning = true;
      while (spawned.size() < c.spawned) step();
      spawning = false;
      for (int i = 0; i < 600 && w.has<Connected>(link) && replicated() < c.spawned + 1; ++i) step();
      if (round + 1 == c.rounds) break;
      for (const Entity e : spawned) server.despawn(e);
      for (int i = 0; i < 600 && w.has<Connected>(link) && replicated() > 1; ++i) step();
    }
    for (int i = 0; i < 30; ++i) step();

    EXPECT_LE(peak, kMaxReplicatedEntities);
    EXPECT_LE(peak_predicted, kMaxPredictedEntities);
    const auto& drops = w.get<LinkStats>(link)->drops;
    if (!c.dropped) {
      EXPECT_TRUE(w.has<Connected>(link));
      EXPECT_EQ(replicated(), c.spawned + 1);
      EXPECT_EQ(drops[Drop::ReplicationBudget], 0u);
      continue;
    }
    ASSERT_TRUE(w.has<Disconnected>(link));
    EXPECT_EQ(w.get<Disconnected>(link)->reason, c.dropped);
    EXPECT_EQ(drops[Drop::ReplicationBudget], 1u);
    // Nothing of the server's is left: not its entities, their mapping, nor the batches still queued.
    EXPECT_EQ(replicated(), 0u);
    EXPECT_TRUE(w.get<ReplicationReceiver>(link)->by_handle.empty());
    EXPECT_TRUE(w.get<ReplicationReceiver>(link)->predicted.empty());
    const Link& l = endpoint_of(w, link)->link();
    EXPECT_EQ(l.pending<ReplicationBatch>(), 0u);
    // The server heard the goodbye.
    EXPECT_EQ((ecs::query<Entity, ecs::With<RemoteClient>>(server).count()), 0u);
  }
}
