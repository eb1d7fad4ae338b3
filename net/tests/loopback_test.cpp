// The game's protocol between a server app and client apps built with the client network plugin
// group, over the in-memory network: a small game that moves each player by its input and
// regenerates its power, run alike on both ends. A prediction is rolled back only by a difference
// beyond its component's tolerance, packets leave a client only in frames in which a tick ran, and
// a server whose status list is longer than a client keeps loses that client.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "engine/netcode/testing/net_match.hpp"
#include "engine/netcode/replication.hpp"
#include "net/client_net_plugins.hpp"
#include "net/input_apply.hpp"
#include "net/protocol_plugin.hpp"
#include "net/views.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using engine::ecs::Entity;
using engine::netcode::InputState;
using engine::netcode::LocalInput;
using engine::netcode::LocalTimeline;
using engine::netcode::NetTick;
using engine::netcode::PredictionMetrics;
using engine::scene::Transform;

namespace {

constexpr float kSpeed = 4.0f;

struct Walker {
  using Fields = engine::ecs::Fields<Transform&, sim::Velocity&, sim::Power&, const sim::MoveIntent&>;
  engine::ecs::Mut<Transform> transform;
  engine::ecs::Mut<sim::Velocity> velocity;
  engine::ecs::Mut<sim::Power> power;
  const sim::MoveIntent& intent;
};

// The same rules on both ends: each player walks its wish and regenerates its power.
void step_players(engine::ecs::Res<engine::app::Time<engine::app::Fixed>> time, engine::ecs::Query<Walker> players) {
  const float dt = time->timestep_secs();
  for (auto p : players) {
    p.velocity->value = p.intent.wish_dir * kSpeed;
    p.transform->translation += p.velocity->value * dt;
    p.power->current = std::fmin(p.power->max, p.power->current + p.power->regen * dt);
  }
}

void add_game(engine::app::App& app) {
  app.add_plugins(NetInputApplyPlugin{});
  app.add_systems(engine::app::FixedUpdate, engine::app::system(step_players).after(apply_player_inputs));
}

// Server: a player for each client that connects, predicted by it and interpolated by the others.
void spawn_player(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Connected> trigger,
                  engine::ecs::World& w) {
  const auto* client = w.get<engine::netcode::RemoteClient>(trigger.entity());
  if (!client) return;
  w.spawn(engine::netcode::Replicate{client->id, engine::netcode::ReplicateRole::Interpolated}, sim::Player{},
          sim::Team::Red, Transform{}, sim::Velocity{}, sim::Power{50.0f, 100.0f, 1.0f}, sim::MoveIntent{},
          InputState<PlayerInput>{});
}

// The server's power of each client's player at every tick.
struct ServerLog {
  std::map<std::pair<std::uint64_t, NetTick>, sim::Power> power;
};

void log_server(engine::ecs::Res<LocalTimeline> timeline, engine::ecs::ResMut<ServerLog> log,
                engine::ecs::Query<const engine::netcode::Replicate&, const sim::Power&> players) {
  for (auto [replicate, power] : players) log->power[{*replicate.owner, timeline->tick}] = power;
}

// Client: drives its predicted player with an input that changes every few ticks.
void adopt_player(engine::ecs::Query<Entity, engine::ecs::With<engine::netcode::Predicted>, engine::ecs::With<sim::Player>,
                                     engine::ecs::Without<LocalInput<PlayerInput>>>
                      adopted,
                  engine::ecs::Commands commands) {
  for (const Entity e : adopted) commands.entity(e).insert(LocalInput<PlayerInput>{}).insert(sim::MoveIntent{});
}

void write_input(engine::ecs::Res<LocalTimeline> timeline,
                 engine::ecs::Query<InputState<PlayerInput>&, engine::ecs::With<LocalInput<PlayerInput>>> inputs) {
  PlayerInput input;
  const NetTick t = timeline->tick;
  input.wish_dir = {static_cast<float>(static_cast<int>(t / 7 % 3) - 1), 0.0f,
                    static_cast<float>(static_cast<int>(t / 11 % 3) - 1)};
  input.yaw = static_cast<float>(t % 100) * 0.01f;
  for (auto state : inputs) state->value = input;
}

engine::netcode::ConditionerSettings wire(int latency_ms, int jitter_ms = 0) {
  engine::netcode::ConditionerSettings c;
  c.latency = std::chrono::milliseconds(latency_ms);
  c.jitter = std::chrono::milliseconds(jitter_ms);
  return c;
}

engine::netcode::testing::NetMatchSetup setup(engine::netcode::ConditionerSettings conditions) {
  engine::netcode::testing::NetMatchSetup s;
  s.server = [](engine::app::App& a) {
    a.add_plugins(ProtocolPlugin{}, player_input_plugin());
    add_game(a);
    a.add_observer(spawn_player);
    a.init_resource<ServerLog>();
    a.add_systems(engine::app::FixedLast, log_server);
  };
  s.client = [](engine::app::App& a, std::size_t) {
    a.add_plugins(ClientNetPlugins{});
    add_game(a);
    a.add_systems(engine::app::PreUpdate, engine::app::system(adopt_player)
                                              .after(engine::netcode::NetSet::Replicate)
                                              .before(engine::netcode::NetSet::Rollback));
    a.add_systems(engine::app::FixedPreUpdate,
                  engine::app::system(write_input).in_set(engine::netcode::WriteClientInputs{}));
  };
  s.server_sends = conditions;
  s.client_sends = conditions;
  return s;
}

std::optional<Entity> own_player(engine::app::App& client) {
  for (auto e : engine::ecs::query<Entity, engine::ecs::With<engine::netcode::Predicted>,
                                   engine::ecs::With<LocalInput<PlayerInput>>>(client.world()))
    return e;
  return std::nullopt;
}

std::optional<Entity> server_player(engine::app::App& server, std::uint64_t client) {
  for (auto [e, replicate] : engine::ecs::query<Entity, const engine::netcode::Replicate&>(server.world()))
    if (replicate.owner == client) return e;
  return std::nullopt;
}

const PredictionMetrics& metrics(engine::app::App& client) { return client.world().resource<PredictionMetrics>(); }
NetTick tick_of(engine::app::App& a) { return a.world().resource<LocalTimeline>().tick; }

void settle(engine::netcode::testing::NetMatch& m) {
  ASSERT_TRUE(m.settle([](engine::app::App& client) { return own_player(client).has_value(); }));
}

// The client's prediction of its newest confirmed tick is the server's state of that tick.
void expect_converged(engine::netcode::testing::NetMatch& m, std::size_t client) {
  auto& w = m.client(client).world();
  const Entity player = *own_player(m.client(client));
  const auto* confirmed = w.get<engine::netcode::Confirmed<sim::Power>>(player);
  ASSERT_NE(confirmed, nullptr);
  const auto& log = m.server().world().resource<ServerLog>().power;
  const auto server = log.find({client + 1, confirmed->tick});
  ASSERT_NE(server, log.end());
  EXPECT_EQ(confirmed->value, server->second);
  const sim::Power* predicted = w.get<engine::netcode::PredictionHistory<sim::Power>>(player)->at(confirmed->tick);
  ASSERT_NE(predicted, nullptr);
  EXPECT_EQ(*predicted, server->second);
}

}  // namespace

TEST(Loopback, TheSameRulesOnBothEndsNeverRollBackOver600Ticks) {
  engine::netcode::testing::NetMatch m(setup(wire(40, 4)));
  m.add_client(1);
  m.add_client(2);
  settle(m);
  const auto runs = m.run(600);
  for (std::size_t i = 0; i < m.client_count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(runs[i].ticks, 590);
    EXPECT_EQ(runs[i].rollbacks, 0u);
    EXPECT_EQ(runs[i].snaps, 0u);
    expect_converged(m, i);
    // The player did move: the rules ran on the input.
    EXPECT_NE(m.client(i).world().get<Transform>(*own_player(m.client(i)))->translation, engine::Vec3(0.0f));
  }
}

// The server changes the own player's power behind the client's back, once.
class ServerCorrection : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = std::make_unique<engine::netcode::testing::NetMatch>(setup(wire(40)));
    client_ = &m_->add_client(1);
    settle(*m_);
    before_ = metrics(*client_);
  }

  // Changes the server's power by `delta` and lets the change come back to the client.
  void change_power(float delta) {
    m_->server().world().get_mut<sim::Power>(*server_player(m_->server(), 1))->current += delta;
    m_->steps(60);
  }

  std::unique_ptr<engine::netcode::testing::NetMatch> m_;
  engine::app::App* client_ = nullptr;
  PredictionMetrics before_;
};

TEST_F(ServerCorrection, BeyondTheToleranceRollsBackOnceAndConverges) {
  change_power(-20.0f);
  EXPECT_EQ(metrics(*client_).rollbacks, before_.rollbacks + 1);
  EXPECT_EQ(metrics(*client_).snaps, before_.snaps);
  expect_converged(*m_, 0);
  m_->steps(120);
  EXPECT_EQ(metrics(*client_).rollbacks, before_.rollbacks + 1);
}

TEST_F(ServerCorrection, WithinTheToleranceDoesNotRollBack) {
  change_power(0.004f);
  EXPECT_EQ(metrics(*client_).rollbacks, before_.rollbacks);
}

TEST(Loopback, PacketsLeaveOnlyInFramesInWhichATickRan) {
  auto s = setup(wire(20));
  s.frame = engine::netcode::Nanos{static_cast<std::int64_t>(engine::app::kFixedStepNs / 3)};
  engine::netcode::testing::NetMatch m(std::move(s));
  m.add_client(1);
  settle(m);
  auto& client = m.client(0);
  const auto packets = [&] {
    return engine::netcode::endpoint_of(client.world(), m.client_link(0))->link().stats().packets_sent;
  };
  int frames_with_tick = 0, frames_without = 0, frames_sending = 0;
  for (int frame = 0; frame < 300; ++frame) {
    const NetTick tick = tick_of(client);
    const std::uint64_t sent = packets();
    m.step();
    const bool ticked = tick_of(client) != tick;
    const bool sending = packets() != sent;
    frames_with_tick += ticked;
    frames_without += !ticked;
    frames_sending += sending;
    if (!ticked) {
      EXPECT_FALSE(sending) << "frame " << frame;
    }
  }
  EXPECT_GT(frames_without, 150);
  EXPECT_GT(frames_with_tick, 60);
  EXPECT_GT(frames_sending, 60);
}

// A status list, on the own player, of as many entries as a client keeps in one component, and
// of one more: the longer one disconnects the client with the reason, and nothing of what the
// server replicated stays. Both lists the game replicates are held to it.
TEST(Loopback, AStatusListLongerThanAClientKeepsDropsTheLink) {
  using engine::netcode::kMaxReplicatedListLength;
  struct Case {
    const char* what;
    std::size_t entries;
    bool view;  // StatusView, else StatusEffects
    bool dropped;
  };
  const Case cases[] = {
      {"status effects at the budget", kMaxReplicatedListLength, false, false},
      {"status effects one past it", kMaxReplicatedListLength + 1, false, true},
      {"status view at the budget", kMaxReplicatedListLength, true, false},
      {"status view one past it", kMaxReplicatedListLength + 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::netcode::testing::NetMatch m(setup(wire(20)));
    auto& client = m.add_client(1);
    settle(m);
    auto& server = m.server().world();
    const Entity on_server = *server_player(m.server(), 1);
    const sim::StatusEffect slow = sim::StatusEffect::Slow{0.5f};
    if (c.view) {
      server.insert(on_server, StatusView{std::vector<StatusViewEntry>(c.entries, {slow, std::nullopt, 900})});
    } else {
      server.insert(on_server, sim::StatusEffects{std::vector<sim::ActiveEffect>(c.entries, {slow, 5.0f})});
    }
    m.steps(60);

    auto& w = client.world();
    const Entity link = m.client_link(0);
    const auto replicated = engine::ecs::query<Entity, engine::ecs::With<engine::netcode::Replicated>>(w).count();
    const auto& drops = w.get<engine::netcode::LinkStats>(link)->drops;
    if (!c.dropped) {
      EXPECT_TRUE(w.has<engine::netcode::Connected>(link));
      const Entity player = *own_player(client);
      const std::size_t held = c.view ? w.get<StatusView>(player)->entries.size()
                                      : w.get<sim::StatusEffects>(player)->active.size();
      EXPECT_EQ(held, c.entries);
      EXPECT_EQ(drops[engine::netcode::Drop::ReplicationBudget], 0u);
      continue;
    }
    ASSERT_TRUE(w.has<engine::netcode::Disconnected>(link));
    EXPECT_EQ(w.get<engine::netcode::Disconnected>(link)->reason,
              engine::netcode::DisconnectReason::ListBudgetExceeded);
    EXPECT_EQ(drops[engine::netcode::Drop::ReplicationBudget], 1u);
    EXPECT_EQ(replicated, 0u);
  }
}
