// Whole matches over the in-memory network: a server app running the toy game for client apps that
// predict their own player and interpolate the others.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/netcode/testing/net_match.hpp"
#include "engine/netcode/testing/toy_game.hpp"

using namespace engine;
using namespace engine::netcode;
using namespace engine::netcode::testing;
using ecs::Entity;

namespace {

// The server's view: each player's state at every tick, and which ticks' inputs it got.
struct ServerLog {
  std::map<std::pair<std::uint64_t, NetTick>, std::pair<ToyPosition, ToyPower>> states;
  std::map<std::uint64_t, std::set<NetTick>> inputs_received;
  // Ticks whose input was there when the server ran them.
  std::map<std::uint64_t, std::set<NetTick>> inputs_in_time;
};

// Ticks this far back have had every redundant copy of their input sent.
constexpr NetTick kInputSettleTicks = 10;

void log_server(ecs::Res<LocalTimeline> timeline, ecs::ResMut<ServerLog> log,
                ecs::Query<const ToyPlayer&, const ToyPosition&, const ToyPower&, const InputBuffer<ToyInput>&> players) {
  for (auto [player, position, power, inputs] : players) {
    log->states[{player.client, timeline->tick}] = {position, power};
    const NetTick settled = timeline->tick - kInputSettleTicks;
    if (inputs.get(settled)) log->inputs_received[player.client].insert(settled);
    if (inputs.get(timeline->tick)) log->inputs_in_time[player.client].insert(timeline->tick);
  }
}

// Counts what runs while the client re-simulates.
struct RollbackProbe {
  int writes_in_rollback = 0;
  int fixed_steps_in_rollback = 0;
};

void probe_writes(ecs::Res<Rollback> rollback, ecs::ResMut<RollbackProbe> probe) {
  if (rollback->active) ++probe->writes_in_rollback;
}
void probe_fixed_steps(ecs::Res<Rollback> rollback, ecs::ResMut<RollbackProbe> probe) {
  if (rollback->active) ++probe->fixed_steps_in_rollback;
}

ConditionerSettings wire(int latency_ms, int jitter_ms = 0, double loss = 0.0) {
  ConditionerSettings c;
  c.latency = std::chrono::milliseconds(latency_ms);
  c.jitter = std::chrono::milliseconds(jitter_ms);
  c.loss = loss;
  return c;
}

NetMatchSetup toy_setup(ConditionerSettings conditions) {
  NetMatchSetup s;
  s.server = [](app::App& a) {
    a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyServerPlugin{});
    a.init_resource<ServerLog>();
    a.add_systems(app::FixedLast, log_server);
  };
  s.client = [](app::App& a, std::size_t index) {
    a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyClientPlugin{index + 1});
    a.init_resource<RollbackProbe>();
    a.add_systems(app::FixedPreUpdate, app::system(probe_writes).in_set(WriteClientInputs{}));
    a.add_systems(app::FixedUpdate, probe_fixed_steps);
  };
  s.server_sends = conditions;
  s.client_sends = conditions;
  return s;
}

std::optional<Entity> own_player(app::App& client) {
  for (auto e : ecs::query<Entity, ecs::With<Predicted>, ecs::With<LocalInput<ToyInput>>>(client.world())) return e;
  return std::nullopt;
}

std::optional<Entity> server_player(app::App& server, std::uint64_t client) {
  for (auto [e, p] : ecs::query<Entity, const ToyPlayer&>(server.world()))
    if (p.client == client) return e;
  return std::nullopt;
}

const PredictionMetrics& metrics(app::App& client) { return client.world().resource<PredictionMetrics>(); }
NetTick tick_of(app::App& a) { return a.world().resource<LocalTimeline>().tick; }
const ServerLog& server_log(NetMatch& m) { return m.server().world().resource<ServerLog>(); }

void settle(NetMatch& m) {
  ASSERT_TRUE(m.settle([](app::App& client) { return own_player(client).has_value(); }));
}

}  // namespace

TEST(Match, SameSimulationOnBothEndsNeverRollsBackOver600Ticks) {
  NetMatch m(toy_setup(wire(40, 4)));
  m.add_client(1);
  m.add_client(2);
  settle(m);
  const auto runs = m.run(600);
  for (std::size_t i = 0; i < m.client_count(); ++i) {
    SCOPED_TRACE(i);
    auto& w = m.client(i).world();
    EXPECT_GE(runs[i].ticks, 590);
    EXPECT_EQ(runs[i].rollbacks, 0u);
    EXPECT_EQ(runs[i].snaps, 0u);
    // The prediction of the newest confirmed tick is exactly the server's state of that tick.
    const Entity player = *own_player(m.client(i));
    const auto* confirmed = w.get<Confirmed<ToyPosition>>(player);
    ASSERT_NE(confirmed, nullptr);
    const auto server = server_log(m).states.find({i + 1, confirmed->tick});
    ASSERT_NE(server, server_log(m).states.end());
    EXPECT_EQ(server->second.first, confirmed->value);
    EXPECT_EQ(*w.get<PredictionHistory<ToyPosition>>(player)->at(confirmed->tick), confirmed->value);
    EXPECT_NE(confirmed->value, ToyPosition{});
  }
}

// The server changes the own player's power behind the client's back, once.
class InjectedCorrection : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = std::make_unique<NetMatch>(toy_setup(wire(40)));
    client_ = &m_->add_client(1);
    settle(*m_);
    player_ = *own_player(*client_);
    // A local body that the simulation moves, kept out of rollback.
    excluded_ = client_->world().spawn(ToyPosition{}, ToyPower{}, InputState<ToyInput>{ToyInput{1, 0, false}},
                                       RollbackExcluded{});
    m_->step();
    before_ = metrics(*client_);
    client_->world().resource<RollbackProbe>() = {};

    auto& server = m_->server().world();
    server.get_mut<ToyPower>(*server_player(m_->server(), 1))->value -= 20.0f;
    for (int i = 0; i < 60 && metrics(*client_).rollbacks == before_.rollbacks; ++i) {
      excluded_before_ = *client_->world().get<ToyPosition>(excluded_);
      m_->step();
    }
    ASSERT_EQ(metrics(*client_).rollbacks, before_.rollbacks + 1);
    rollback_ = client_->world().resource<Rollback>();
    // The client's re-simulated values, before later ticks overwrite the history.
    const auto& positions = *client_->world().get<PredictionHistory<ToyPosition>>(player_);
    const auto& powers = *client_->world().get<PredictionHistory<ToyPower>>(player_);
    for (NetTick t = rollback_.from + 1; t != rollback_.to + 1; ++t) {
      ASSERT_NE(positions.at(t), nullptr);
      resimulated_[t] = {*positions.at(t), *powers.at(t)};
    }
  }

  std::unique_ptr<NetMatch> m_;
  app::App* client_ = nullptr;
  Entity player_, excluded_;
  ToyPosition excluded_before_;
  PredictionMetrics before_;
  Rollback rollback_;
  std::map<NetTick, std::pair<ToyPosition, ToyPower>> resimulated_;
};

TEST_F(InjectedCorrection, RollsBackOnceAndResimulatesExactlyTheServersStates) {
  EXPECT_GE(resimulated_.size(), 2u);
  EXPECT_EQ(metrics(*client_).rollback_ticks - before_.rollback_ticks, resimulated_.size());
  m_->steps(60);
  for (const auto& [tick, state] : resimulated_) {
    SCOPED_TRACE(tick);
    const auto server = server_log(*m_).states.find({1, tick});
    ASSERT_NE(server, server_log(*m_).states.end());
    EXPECT_EQ(state.first, server->second.first);
    EXPECT_EQ(state.second, server->second.second);
  }
  EXPECT_EQ(metrics(*client_).rollbacks, before_.rollbacks + 1);
}

TEST_F(InjectedCorrection, ReplaysBufferedInputsWithoutWritingNewOnes) {
  const auto& probe = client_->world().resource<RollbackProbe>();
  EXPECT_EQ(probe.writes_in_rollback, 0);
  EXPECT_EQ(probe.fixed_steps_in_rollback, static_cast<int>(resimulated_.size()));
}

TEST_F(InjectedCorrection, ExcludedEntitiesDoNotAdvanceDuringTheRollback) {
  // The frame of the rollback ran one ordinary tick; the re-simulated ones moved nothing.
  const ToyPosition after = *client_->world().get<ToyPosition>(excluded_);
  const float one_tick = kToySpeed * client_->world().resource<app::Time<app::Fixed>>().timestep_secs();
  EXPECT_FLOAT_EQ(after.x - excluded_before_.x, one_tick);
}

TEST(Match, UnderTenPercentLossTheServerReceivesEveryTicksInputInTime) {
  NetMatch m(toy_setup(wire(30, 0, 0.10)));
  m.add_client(1);
  settle(m);
  const NetTick first = tick_of(m.server());
  m.steps(600 + kInputSettleTicks);
  const auto& received = server_log(m).inputs_received.at(1);
  const auto& in_time = server_log(m).inputs_in_time.at(1);
  int missing = 0, late = 0;
  for (NetTick t = first; t != first + 600; ++t) {
    missing += received.contains(t) ? 0 : 1;
    // A late input is as bad as a lost one: the server ran the tick on the input before it.
    late += received.contains(t) && !in_time.contains(t) ? 1 : 0;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(late, 0);
  // The loss was real.
  auto& transport = static_cast<ConditionedTransport&>(*endpoint_of(m.client(0).world(), m.client_link(0))->transport);
  EXPECT_GT(transport.conditioner().stats().dropped, 40u);
}

TEST(Match, AfterSyncTheClientLeadsTheServerByHalfTheRoundTrip) {
  for (const int one_way_ms : {20, 50, 100}) {
    SCOPED_TRACE(one_way_ms);
    NetMatch m(toy_setup(wire(one_way_ms)));
    m.add_client(1);
    settle(m);
    m.steps(300);
    const auto& timeline = m.client(0).world().resource<InputTimeline>();
    const double half_rtt = to_ticks(endpoint_of(m.client(0).world(), m.client_link(0))->link().rtt()) / 2.0;
    const double lead = ticks_between(tick_of(m.server()), tick_of(m.client(0)));
    // Beyond it, room for every copy the input redundancy sends of one tick's input.
    EXPECT_EQ(timeline.config.redundancy_ticks, 4.0);
    EXPECT_GE(lead, half_rtt + timeline.config.redundancy_ticks);
    EXPECT_LE(lead, half_rtt + timeline.config.redundancy_ticks + timeline.config.margin_ticks +
                        timeline.config.sync.error_margin_ticks + 1.0);
    EXPECT_EQ(timeline.relative_speed, 1.0);
  }
}

TEST(Match, PredictionStopsAHundredTicksAheadOfTheLastServerTick) {
  NetMatch m(toy_setup(wire(20)));
  m.add_client(1);
  settle(m);
  m.steps(200, /*run_server=*/false);
  auto& w = m.client(0).world();
  const NetTick newest = w.get<TimeSync>(m.client_link(0))->server_clock.newest_tick();
  const auto& timeline = w.resource<InputTimeline>();
  const std::int32_t ahead = ticks_between(newest, tick_of(m.client(0)));
  const auto max = static_cast<std::int32_t>(timeline.config.max_predicted_ticks);
  EXPECT_GE(ahead, max);
  EXPECT_LE(ahead, max + 1);  // the speed takes effect from the next frame
  EXPECT_EQ(timeline.relative_speed, 0.0);
  // The server is back: once the round trip measured across the stall has settled, the client
  // is back to its usual lead.
  m.steps(400);
  EXPECT_NE(timeline.relative_speed, 0.0);
  EXPECT_LE(ticks_between(tick_of(m.server()), tick_of(m.client(0))), 10);
  EXPECT_GT(ticks_between(tick_of(m.server()), tick_of(m.client(0))), 0);
}

TEST(Match, RemotePlayersAreShownBetweenTheServersStates) {
  NetMatch m(toy_setup(wire(40)));
  m.add_client(1);
  m.add_client(2);
  settle(m);
  auto& w = m.client(0).world();
  Entity remote;
  for (auto [e, p] : ecs::query<Entity, const ToyPlayer&, ecs::With<Interpolated>>(w)) remote = e;
  ASSERT_FALSE(remote.is_placeholder());
  int checked = 0;
  for (int frame = 0; frame < 60; ++frame) {
    m.step();
    const double at = w.resource<InterpolationTimeline>().tick;
    const auto t0 = static_cast<NetTick>(std::floor(at));
    const auto& log = server_log(m).states;
    const auto a = log.find({2, t0});
    const auto b = log.find({2, t0 + 1});
    ASSERT_NE(a, log.end());
    ASSERT_NE(b, log.end());
    const ToyPosition expected =
        lerp_toy_position(a->second.first, b->second.first, static_cast<float>(at - std::floor(at)));
    const ToyPosition shown = *w.get<ToyPosition>(remote);
    EXPECT_NEAR(shown.x, expected.x, 1e-4f);
    EXPECT_NEAR(shown.y, expected.y, 1e-4f);
    ++checked;
  }
  EXPECT_EQ(checked, 60);
  // Behind the server by at least the interpolation delay.
  const auto& timeline = w.resource<InterpolationTimeline>();
  EXPECT_LE(timeline.tick, tick_of(m.server()) - to_ticks(timeline.config.delay()));
}
