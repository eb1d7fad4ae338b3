// The local game server against clients built with the client's network plugins and session, over
// the in-memory network on one virtual clock: a hello takes a player in (predicted by its client,
// interpolated by the others), a team that does not play is refused, the same rules on both ends
// never roll back, even with a tenth of the datagrams lost, and one change behind a client's back
// rolls it back once; and once over real UDP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "cmake/test_support/log_capture.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/prediction.hpp"
#include "engine/netcode/testing/net_match.hpp"
#include "net/client_net_plugins.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "net/views.hpp"
#include "net/input_apply.hpp"
#include "net/lobby_registry.hpp"
#include "net/received_text.hpp"
#include "data/content.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"
#include "sim/map/map_def.hpp"
#include "sim/pools.hpp"
#include "sim/nodes.hpp"
#include "sim/sim_plugin.hpp"
#include "tools/testserver/game_server.hpp"
#include "tools/testserver/walking_client.hpp"

using namespace brindlemar;
using engine::ecs::Entity;
using engine::netcode::Address;

namespace {

class GameServer : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace engine::app;
    server.insert_resource(TimeUpdateStrategy::manual(kFrame));
    server.add_plugins(testserver::GameServerPlugin{game});
    server.insert_resource(engine::netcode::NetClock(clock));
    engine::netcode::ServerConfig config;
    config.private_key = key;
    engine::netcode::start_server(server.world(), conditioned(network.open(server_address), 1), std::move(config));
  }

  // Every datagram sent goes through the wire's disturbances, seeded per endpoint.
  std::unique_ptr<engine::netcode::Transport> conditioned(std::unique_ptr<engine::netcode::Transport> inner,
                                                          std::uint64_t seed) {
    auto settings = wire;
    settings.seed = seed;
    return std::make_unique<engine::netcode::testing::ConditionedTransport>(std::move(inner), *clock, settings);
  }

  engine::app::App& add_client(std::optional<sim::Team> team) {
    using namespace engine::app;
    auto& c = *clients.emplace_back(std::make_unique<App>());
    c.insert_resource(TimeUpdateStrategy::manual(kFrame));
    c.add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{});
    c.insert_resource(engine::netcode::NetClock(clock));
    net::DialSetup setup;
    setup.key = key;
    const auto port = static_cast<std::uint16_t>(5000 + clients.size());
    setup.open_transport = [this, port](const Address&) -> engine::Result<std::unique_ptr<engine::netcode::Transport>> {
      return conditioned(network.open(Address::ipv4(10, 0, 0, 2, port)), 100 + port);
    };
    c.insert_resource(std::move(setup));
    c.insert_resource(net::ClientProfile{sim::ClassKind::Eldritch, team, 9});
    c.insert_resource(net::ConnectRequest{server_address, clients.size()});
    return c;
  }

  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(kFrame)});
      server.update();
      for (auto& c : clients) c->update();
    }
  }

  template <typename... Filters>
  static int count(engine::app::App& app) {
    int n = 0;
    for ([[maybe_unused]] Entity e : engine::ecs::query<Entity, engine::ecs::With<sim::Player>, Filters...>(app.world())) ++n;
    return n;
  }

  static constexpr std::uint64_t kFrame = engine::app::kFixedStepNs;
  engine::netcode::ConditionerSettings wire;
  testserver::GameServerConfig game;
  std::shared_ptr<engine::netcode::VirtualClock> clock = std::make_shared<engine::netcode::VirtualClock>();
  engine::netcode::MemoryNetwork network;
  engine::netcode::Key key = engine::netcode::Key::random();
  Address server_address = Address::ipv4(10, 0, 0, 1, 10601);
  engine::app::App server;
  std::vector<std::unique_ptr<engine::app::App>> clients;
};


TEST_F(GameServer, AHelloTakesAPlayerInPredictedByItsClientAndShownToTheOthers) {
  auto& first = add_client(sim::Team::Blue);
  auto& second = add_client(std::nullopt);
  frame(240);
  EXPECT_EQ(count<>(server), 2);
  EXPECT_EQ(count<engine::ecs::With<engine::netcode::Predicted>>(first), 1);
  EXPECT_EQ(count<engine::ecs::With<engine::netcode::Interpolated>>(first), 1);
  EXPECT_EQ(count<engine::ecs::With<engine::netcode::Predicted>>(second), 1);
  // The server took the profile: the first player is a blue level 9 eldritch.
  for (auto [team, kind, level] : engine::ecs::query<const sim::Team&, const sim::ClassKind&, const sim::Level&,
                                                     engine::ecs::With<engine::netcode::Predicted>>(first.world())) {
    EXPECT_EQ(team, sim::Team::Blue);
    EXPECT_EQ(kind, sim::ClassKind::Eldritch);
    EXPECT_EQ(level.value, 9);
  }
  // Taken in: no more hellos, no refusal.
  EXPECT_FALSE(first.world().contains_resource<net::JoinRefusal>());
  test_support::LogCapture log;
  frame(90);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("net: sending hello"), std::string::npos) << line;
}

// The HUD of an online player reads the Nexus nodes and its power regeneration: the nodes and pools
// come from the server, and the client's rules give its own player the rate the server's give it.
struct SitesCase {
  const char* name;
  sim::MapId map;
  bool exact_rule;  // a capture arena: the rule of the linked pools, with a modifier
};

void PrintTo(const SitesCase& c, std::ostream* out) { *out << c.name; }

class GameServerSites : public GameServer, public ::testing::WithParamInterface<SitesCase> {
 protected:
  GameServerSites() {
    game.map = GetParam().map;
    game.content.classes.push_back(data::ClassDef{sim::ClassKind::Eldritch, "Eldritch", 9.0f, {}});
  }
};

TEST_P(GameServerSites, NodesAndPoolsReplicateAndTheOwnPowerRuleMatchesTheServers) {
  auto& client = add_client(sim::Team::Red);
  client.add_plugins(sim::SimPlugin{});
  client.insert_resource(sim::map_def(GetParam().map));
  client.insert_resource(sim::ActiveTeams::from_teams(std::vector{sim::Team::Red, sim::Team::Blue}));
  frame(240);

  const auto sites = [](engine::app::App& app) {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> nodes;
    for (const sim::BiasNode& n : engine::ecs::query<const sim::BiasNode&>(app.world()))
      nodes.emplace_back(static_cast<std::uint8_t>(n.team), n.bias);
    std::sort(nodes.begin(), nodes.end());
    std::vector<sim::Pool> pools;
    for (const sim::Pool& p : engine::ecs::query<const sim::Pool&>(app.world())) pools.push_back(p);
    std::sort(pools.begin(), pools.end(), [](const sim::Pool& a, const sim::Pool& b) { return a.id < b.id; });
    return std::pair{nodes, pools};
  };
  const auto on_server = sites(server);
  ASSERT_EQ(on_server.first.size(), 2u);
  EXPECT_EQ(!on_server.second.empty(), GetParam().exact_rule);
  EXPECT_EQ(sites(client), on_server);

  const auto regen = [](engine::app::App& app, auto filter) {
    std::optional<sim::PowerRegeneration> out;
    for (const auto& r : engine::ecs::query<const sim::PowerRegeneration&, decltype(filter)>(app.world())) out = r;
    return out;
  };
  const auto own = regen(client, engine::ecs::With<engine::netcode::Predicted>{});
  const auto on_the_server = regen(server, engine::ecs::With<sim::Player>{});
  ASSERT_TRUE(own && on_the_server);
  EXPECT_EQ(*own, *on_the_server);
  EXPECT_EQ(own->modifier.has_value(), GetParam().exact_rule);
  if (!GetParam().exact_rule) {
    EXPECT_EQ(own->rate, 9.0f) << "the class's flat rate from the content";
  }
}

INSTANTIATE_TEST_SUITE_P(Arenas, GameServerSites,
                         ::testing::Values(SitesCase{"DemoArena", sim::MapId::DemoArena, false},
                                           SitesCase{"Temple", sim::MapId::VadarovoTemple, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameServer, ATeamThatDoesNotPlayIsRefusedAndTheLinkStays) {
  auto& client = add_client(sim::Team::Yellow);
  frame(120);
  ASSERT_TRUE(client.world().contains_resource<net::JoinRefusal>());
  EXPECT_EQ(net::refusal_message(client.world().resource<net::JoinRefusal>().refused),
            "The Yellow team is not playing this match. Please choose another team.");
  EXPECT_EQ(count<>(server), 0);

  // A re-pick takes the player in.
  client.world().resource_mut<net::ClientProfile>()->team = sim::Team::Red;
  client.world().remove_resource<net::JoinRefusal>();
  frame(120);
  EXPECT_EQ(count<>(server), 1);
  EXPECT_EQ(count<engine::ecs::With<engine::netcode::Predicted>>(client), 1);
}

// A client of the game's protocol without its session, connected on link `link`: the test says what
// it sends.
struct RawClient {
  engine::app::App* app = nullptr;
  Entity link;
};

class GameServerRaw : public GameServer {
 protected:
  RawClient add_raw_client() {
    using namespace engine::app;
    auto& c = *clients.emplace_back(std::make_unique<App>());
    c.insert_resource(TimeUpdateStrategy::manual(kFrame));
    c.add_plugins(net::ClientNetPlugins{});
    c.insert_resource(engine::netcode::NetClock(clock));
    const auto port = static_cast<std::uint16_t>(6000 + clients.size());
    const Entity link = engine::netcode::spawn_client_link(
        c.world(), conditioned(network.open(Address::ipv4(10, 0, 0, 3, port)), port));
    c.world().insert(link, engine::netcode::Connect::manual(server_address, 700 + clients.size(), key));
    return RawClient{&c, link};
  }
  Entity server_link() {
    for (Entity e : engine::ecs::query<Entity, engine::ecs::With<engine::netcode::RemoteClient>>(server.world()))
      return e;
    return Entity::PLACEHOLDER;
  }
  std::vector<net::JoinRefused> refusals(const RawClient& c) {
    std::vector<net::JoinRefused> out;
    if (auto r = c.app->world().get_mut<engine::netcode::MessageReceiver<net::JoinRefused>>(c.link))
      r->drain([&](net::JoinRefused& j) { out.push_back(j); });
    return out;
  }
};

// A hello the game server cannot serve is refused, never left unanswered: one asking for a lobby it
// has not got, one of another protocol version (whatever follows its version text) or whose version
// text is not UTF-8 (echoing no more of the client's version text than a client shows of a
// server's, and only as text).
TEST_F(GameServerRaw, AHelloItCannotServeIsRefusedWithABoundedEcho) {
  struct Case {
    const char* what;
    net::ClientHello hello;
    net::JoinRefused refusal;
  };
  net::ClientHello lobby;
  lobby.join_lobby = true;
  lobby.name = "Ann";
  net::ClientHello old;
  old.protocol_version = 1;
  old.client_version = std::string(200'000, 'v');
  net::ClientHello old_short;
  old_short.protocol_version = 1;
  old_short.client_version = "0.9";
  net::ClientHello not_text;
  not_text.client_version = "1.0.\xFF-alpha";
  net::ClientHello old_not_text;
  old_not_text.protocol_version = 1;
  old_not_text.client_version = std::string(200'000, '\xFF');
  // Its name is no text in this version's layout, which another version need not share.
  net::ClientHello other_layout;
  other_layout.protocol_version = 48;
  other_layout.client_version = "1.1.0";
  other_layout.name = "\xFF";
  other_layout.join_lobby = true;
  // A client shows 256 bytes of a server's text: 85 replacement characters of 3 bytes.
  std::string replacements;
  for (int i = 0; i < 85; ++i) replacements += "\uFFFD";
  const Case cases[] = {
      {"lobby hello", lobby, net::JoinRefused::LobbyFull{0}},
      {"another version, a huge version text", old,
       net::JoinRefused::VersionMismatch{std::string(net::kClientVersion), std::string(256, 'v')}},
      {"another version", old_short, net::JoinRefused::VersionMismatch{std::string(net::kClientVersion), "0.9"}},
      {"our protocol version, a version text that is not UTF-8", not_text,
       net::JoinRefused::VersionMismatch{std::string(net::kClientVersion), "1.0.\uFFFD-alpha"}},
      {"another version, a huge version text that is not UTF-8", old_not_text,
       net::JoinRefused::VersionMismatch{std::string(net::kClientVersion), replacements}},
      {"another version whose later fields do not read as this version's", other_layout,
       net::JoinRefused::VersionMismatch{std::string(net::kClientVersion), "1.1.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RawClient raw = add_raw_client();
    frame(60);
    ASSERT_TRUE(raw.app->world().has<engine::netcode::Connected>(raw.link));
    engine::netcode::MessageSender<net::ClientHello>(raw.app->world()).send<net::InputChannel>(raw.link, c.hello);
    frame(60);
    const auto got = refusals(raw);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == c.refusal) << net::refusal_message(got[0]);
    EXPECT_EQ(count<>(server), 0);
    raw.app->world().insert(raw.link, engine::netcode::Disconnect{});
    frame(30);
  }
}

// What the game server never reads is dropped as it arrives, not kept for as long as the client
// stays: input frames (input comes as input messages), and the lobby's commands and voice.
TEST_F(GameServerRaw, KindsItDoesNotReadAreDroppedOnArrival) {
  const RawClient raw = add_raw_client();
  frame(60);
  ASSERT_TRUE(raw.app->world().has<engine::netcode::Connected>(raw.link));
  auto& w = raw.app->world();
  for (int i = 0; i < 3; ++i) {
    engine::netcode::MessageSender<net::InputFrame>(w).send<net::InputChannel>(raw.link, net::InputFrame{});
    engine::netcode::MessageSender<net::LobbyCommand>(w).send<net::LobbyChannel>(
        raw.link, net::LobbyCommand::Chat{net::ChatChannel::Lobby, std::string(1000, 'c')});
    engine::netcode::MessageSender<net::VoiceFrame>(w).send<net::VoiceChannel>(
        raw.link, net::VoiceFrame{0, static_cast<std::uint16_t>(i), std::vector<std::uint8_t>(500, 1)});
  }
  frame(30);
  const Entity link = server_link();
  ASSERT_FALSE(link.is_placeholder());
  auto& sw = server.world();
  EXPECT_FALSE(sw.has<engine::netcode::MessageReceiver<net::InputFrame>>(link));
  EXPECT_FALSE(sw.has<engine::netcode::MessageReceiver<net::LobbyCommand>>(link));
  EXPECT_FALSE(sw.has<engine::netcode::MessageReceiver<net::VoiceFrame>>(link));
  EXPECT_TRUE(sw.has<engine::netcode::MessageReceiver<net::ClientHello>>(link));
  EXPECT_EQ(sw.get<engine::netcode::LinkStats>(link)->drops[engine::netcode::Drop::Unread], 9u);
}

// The content the clients play gives the eldritch two spells, the second from level 10.
class GameServerWithSpells : public GameServer {
 protected:
  GameServerWithSpells() {
    data::SpellDef bolt;
    bolt.id = "bolt";
    bolt.name = "Bolt";
    bolt.kind = data::SpellKind::Projectile;
    bolt.damage = 9;
    bolt.speed = 30;
    data::SpellDef mend = bolt;
    mend.id = "mend";
    mend.name = "Mend";
    mend.kind = data::SpellKind::Heal;
    mend.damage = -12;
    mend.unlock_level = 10;
    game.content.classes = {data::ClassDef{sim::ClassKind::Eldritch, "Eldritch", 7.0f, {bolt, mend}}};
  }
};

// A seated player casts its class's spells at its level, as its client's own player does (without
// them the rules' one fallback spell went out for every slot its client chose, a heal among them),
// and a level gained in the match unlocks what the new level brings.
TEST_F(GameServerWithSpells, ASeatedPlayerCastsItsClassesSpellsAtItsLevel) {
  add_client(sim::Team::Red);  // a level 9 eldritch
  frame(240);
  auto& w = server.world();
  ASSERT_EQ(w.resource<testserver::Seats>().by_client.size(), 1u);
  const Entity player = w.resource<testserver::Seats>().by_client.begin()->second;
  const auto* book = w.get<sim::SpellBook>(player);
  ASSERT_TRUE(book);
  ASSERT_EQ(book->spells.size(), 2u);
  EXPECT_TRUE(book->spells[0].delivery.is<sim::SpellDelivery::Projectile>());
  EXPECT_TRUE(book->spells[1].delivery.is<sim::SpellDelivery::Unavailable>()) << "Mend comes at level 10";
  ASSERT_TRUE(w.get<sim::EquippedSpell>(player));
  EXPECT_EQ(w.get<sim::EquippedSpell>(player)->damage, 9.0f);
  w.get_mut<sim::Level>(player).set_if_neq(sim::Level{10});
  frame(2);
  book = w.get<sim::SpellBook>(player);
  ASSERT_EQ(book->spells.size(), 2u);
  const auto* mend = book->spells[1].delivery.get_if<sim::SpellDelivery::SelfHeal>();
  ASSERT_TRUE(mend);
  EXPECT_EQ(mend->amount, 12.0f);
}

// Two bots a team and a five-second match.
class GameServerWithBots : public GameServer {
 protected:
  GameServerWithBots() {
    game.bots_per_team = 2;
    game.time_limit = 5.0f;
  }
};

TEST_F(GameServerWithBots, BotsTakeSeatsShownToEveryClientAndTheMatchEndsOnTime) {
  auto& first = add_client(sim::Team::Red);
  auto& second = add_client(std::nullopt);
  frame(120);
  EXPECT_EQ(count<>(server), 6);
  for (auto* c : {&first, &second}) {
    EXPECT_EQ(count<engine::ecs::With<engine::netcode::Predicted>>(*c), 1);
    EXPECT_EQ(count<engine::ecs::With<engine::netcode::Interpolated>>(*c), 5);
  }
  // Red is full now: a third asking for it is refused.
  auto& third = add_client(sim::Team::Red);
  frame(60);
  ASSERT_TRUE(third.world().contains_resource<net::JoinRefusal>());
  EXPECT_TRUE(std::holds_alternative<net::JoinRefused::TeamFull>(third.world().resource<net::JoinRefusal>().refused.value));
  EXPECT_FALSE(server.world().resource<sim::MatchState>().ended());
  frame(180);
  EXPECT_TRUE(server.world().resource<sim::MatchState>().ended());
}

// The largest real match: three teams of eight on the glacier, a player and seven bots in each.
class GameServerFullGlacier : public GameServer {
 protected:
  GameServerFullGlacier() {
    game.map = sim::MapId::DiderGlacier;
    game.teams = {sim::Team::Red, sim::Team::Blue, sim::Team::Yellow};
    game.players_per_team = 8;
    game.bots_per_team = 7;
  }
};

// However the bots fight, conjure and lay runes, a client holds far fewer replicated entities, and
// predicts far fewer, than it keeps from a server before it hangs up.
TEST_F(GameServerFullGlacier, AFullMatchStaysFarBelowTheReplicationBudgets) {
  using engine::netcode::Predicted;
  using engine::netcode::Replicated;
  for (const sim::Team team : {sim::Team::Red, sim::Team::Blue, sim::Team::Yellow}) add_client(team);
  std::size_t peak = 0, peak_predicted = 0;
  for (int i = 0; i < 60 * 60; ++i) {
    frame();
    for (auto& c : clients) {
      auto& w = c->world();
      peak = std::max(peak, engine::ecs::query<Entity, engine::ecs::With<Replicated>>(w).count());
      peak_predicted = std::max(peak_predicted, engine::ecs::query<Entity, engine::ecs::With<Predicted>>(w).count());
    }
  }
  EXPECT_EQ(count<>(server), 24);
  for (auto& c : clients) EXPECT_TRUE(c->world().has<engine::netcode::Connected>(c->world().resource<net::ClientLink>().link));
  RecordProperty("peak_replicated", static_cast<int>(peak));
  RecordProperty("peak_predicted", static_cast<int>(peak_predicted));
  EXPECT_LT(peak * 10, engine::netcode::kMaxReplicatedEntities) << peak;
  EXPECT_LT(peak_predicted * 10, engine::netcode::kMaxPredictedEntities) << peak_predicted;
}

// 50 ms each way and one datagram in ten lost, both ways.
class GameServerUnderLoss : public GameServer {
 protected:
  GameServerUnderLoss() {
    wire.latency = std::chrono::milliseconds(50);
    wire.loss = 0.1;
  }
};

TEST_F(GameServerUnderLoss, ThreePlayersPredictOnlyThemselvesWithoutRollbacksAndOneChangeRollsBackOnce) {
  for (int i = 0; i < 3; ++i) {
    auto& c = add_client(std::nullopt);
    c.add_plugins(sim::SimPlugin{});
    // The rules run here too, for the own player's prediction.
    testserver::add_walking_client(c);
  }
  frame(600);
  for (auto& c : clients) {
    ASSERT_EQ(count<engine::ecs::With<engine::netcode::Predicted>>(*c), 1);
    ASSERT_EQ(count<engine::ecs::With<engine::netcode::Interpolated>>(*c), 2);
  }
  // The others are shown by their poses: no transform or motion of theirs comes; the own player
  // gets its transform and no pose.
  for (auto& c : clients) {
    auto& w = c->world();
    using engine::ecs::With;
    using engine::ecs::Without;
    EXPECT_EQ((engine::ecs::query<Entity, With<engine::netcode::Interpolated>, With<net::NetPose>,
                                  Without<sim::Velocity>, Without<engine::netcode::Confirmed<engine::scene::Transform>>>(w)
                   .count()),
              2u);
    EXPECT_EQ((engine::ecs::query<Entity, With<engine::netcode::Predicted>, With<sim::Velocity>, Without<net::NetPose>>(w)
                   .count()),
              1u);
  }
  // Each shown where the server has it, half a second of walking behind at most: the interpolation
  // delay, the latency and the resends of lost batches.
  for (const auto& [client_id, server_player] : server.world().resource<testserver::Seats>().by_client) {
    const auto& at = server.world().get<engine::scene::Transform>(server_player)->translation;
    for (auto& c : clients) {
      auto& w = c->world();
      const Entity link = *engine::ecs::query<Entity, engine::ecs::With<engine::netcode::ClientMarker>>(w).single();
      const auto seen = engine::netcode::endpoint_of(w, link)->link().entity_map().find(server_player);
      ASSERT_TRUE(seen);
      EXPECT_LT(glm::distance(w.get<engine::scene::Transform>(*seen)->translation, at), 2.0f) << client_id;
    }
  }
  std::vector<engine::netcode::PredictionMetrics> before;
  for (auto& c : clients) before.push_back(c->world().resource<engine::netcode::PredictionMetrics>());
  frame(600);
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const auto& after = clients[i]->world().resource<engine::netcode::PredictionMetrics>();
    EXPECT_EQ(after.rollbacks, before[i].rollbacks) << i;
    EXPECT_EQ(after.snaps, before[i].snaps) << i;
  }

  // The server takes power from the first client's player behind its back: one rollback there.
  const Entity first = server.world().resource<testserver::Seats>().by_client.at(1);
  const auto rollbacks = [&] { return clients[0]->world().resource<engine::netcode::PredictionMetrics>().rollbacks; };
  const auto at_start = rollbacks();
  server.world().get_mut<sim::Power>(first)->current -= 20.0f;
  frame(120);
  EXPECT_EQ(rollbacks(), at_start + 1);
}

// The same over real UDP on the loopback address, with the client's own socket.
TEST(GameServerOverUdp, APlayerIsTakenInOverTheLoopback) {
  using namespace engine::app;
  auto clock = std::make_shared<engine::netcode::VirtualClock>();
  const auto key = engine::netcode::Key::random();
  App server;
  server.insert_resource(TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  server.add_plugins(testserver::GameServerPlugin{});
  server.insert_resource(engine::netcode::NetClock(clock));
  auto socket = engine::netcode::UdpTransport::open(Address::ipv4_loopback(0));
  ASSERT_TRUE(socket) << socket.error().text;
  const Address address = socket.value()->local_address();
  engine::netcode::ServerConfig config;
  config.private_key = key;
  engine::netcode::start_server(server.world(), std::move(socket.value()), std::move(config));

  App client;
  client.insert_resource(TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  client.add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{});
  client.insert_resource(engine::netcode::NetClock(clock));
  client.insert_resource(net::DialSetup{key, {}});
  client.insert_resource(net::ConnectRequest{address, 42});
  const auto predicted = [&] {
    int n = 0;
    for ([[maybe_unused]] Entity e : engine::ecs::query<Entity, engine::ecs::With<sim::Player>,
                                                        engine::ecs::With<engine::netcode::Predicted>>(client.world()))
      ++n;
    return n;
  };
  for (int i = 0; i < 1200 && predicted() == 0; ++i) {
    clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(engine::app::kFixedStepNs)});
    server.update();
    client.update();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(predicted(), 1);
}

}  // namespace
