// Prediction histories and the correction of a misprediction, in one client app without a server:
// the test plays the server by writing confirmed values.
#include <gtest/gtest.h>

#include "engine/netcode/testing/toy_game.hpp"

using namespace engine;
using namespace engine::netcode;
using namespace engine::netcode::testing;
using ecs::Entity;

TEST(PredictionHistory, KeepsTheLastTicksAndForgetsAfterATruncation) {
  PredictionHistory<int> h;
  EXPECT_EQ(h.at(0), nullptr);
  for (NetTick t = 100; t < 200; ++t) h.record(t, static_cast<int>(t));
  EXPECT_EQ(h.at(200 - PredictionHistory<int>::kCapacity - 1), nullptr);  // overwritten
  ASSERT_NE(h.at(199), nullptr);
  EXPECT_EQ(*h.at(199), 199);
  h.truncate_after(180);
  EXPECT_EQ(h.at(181), nullptr);
  EXPECT_EQ(h.at(199), nullptr);
  ASSERT_NE(h.at(180), nullptr);
  // Across the wrap of the tick counter.
  PredictionHistory<int> wrapping;
  wrapping.record(0xFFFFFFFFu, 1);
  wrapping.record(0, 2);
  wrapping.truncate_after(0xFFFFFFFFu);
  EXPECT_EQ(wrapping.at(0), nullptr);
  EXPECT_EQ(*wrapping.at(0xFFFFFFFFu), 1);
}

namespace {

struct Probe {
  int writes = 0;
  int writes_in_rollback = 0;
  int steps_in_rollback = 0;
};

// The game's input step: a script that changes the input every few ticks.
void write_input(ecs::Res<LocalTimeline> timeline, ecs::Res<Rollback> rollback, ecs::ResMut<Probe> probe,
                 ecs::Query<InputState<ToyInput>&, ecs::With<LocalInput<ToyInput>>> inputs) {
  ++probe->writes;
  if (rollback->active) ++probe->writes_in_rollback;
  for (auto state : inputs) state->value = scripted_toy_input(timeline->tick, 3);
}

void count_steps(ecs::Res<Rollback> rollback, ecs::ResMut<Probe> probe) {
  if (rollback->active) ++probe->steps_in_rollback;
}

// A predicted player driven by scripted input, and a body kept out of rollback.
class Correction : public ::testing::Test {
 protected:
  void SetUp() override {
    a_.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    a_.add_plugins(NetClientPlugin{}, ToyProtocolPlugin{}, ToySimPlugin{});
    a_.init_resource<Probe>();
    a_.add_systems(app::FixedPreUpdate, app::system(write_input).in_set(WriteClientInputs{}));
    a_.add_systems(app::FixedUpdate, count_steps);
    auto& w = a_.world();
    player_ = w.spawn(Predicted{}, ToyPosition{}, ToyPower{50.0f}, LocalInput<ToyInput>{},
                      PredictionHistory<ToyPosition>{}, PredictionHistory<ToyPower>{});
    excluded_ = w.spawn(Predicted{}, RollbackExcluded{}, ToyPosition{}, ToyPower{}, InputState<ToyInput>{ToyInput{1, 1, false}});
    for (int i = 0; i < 31; ++i) a_.update();
    now_ = tick();
    // As if in step with a server (without a link the timeline says it is not).
    w.resource<InputTimeline>().synced = true;
  }

  ecs::World& w() { return a_.world(); }
  NetTick tick() { return w().resource<LocalTimeline>().tick; }
  ToyPosition predicted_position(NetTick t) { return *w().get<PredictionHistory<ToyPosition>>(player_)->at(t); }
  ToyPower predicted_power(NetTick t) { return *w().get<PredictionHistory<ToyPower>>(player_)->at(t); }

  // What the server says the player was at tick t.
  void confirm(NetTick t, ToyPosition position, ToyPower power) {
    w().insert(player_, Confirmed<ToyPosition>{position, t});
    w().insert(player_, Confirmed<ToyPower>{power, t});
  }

  app::App a_;
  Entity player_, excluded_;
  NetTick now_ = 0;
};

}  // namespace

TEST_F(Correction, AConfirmationThatMatchesChangesNothing) {
  const NetTick t = now_ - 8;
  const ToyPower slightly_off{predicted_power(t).value + kToyPowerTolerance / 2};
  confirm(t, predicted_position(t), slightly_off);
  check_predictions(w(), t);
  EXPECT_EQ(w().resource<PredictionMetrics>().rollbacks, 0u);
  EXPECT_EQ(w().resource<Probe>().steps_in_rollback, 0);
}

TEST_F(Correction, AMismatchRewindsAndResimulatesWithTheBufferedInputs) {
  const NetTick t = now_ - 8;
  std::map<NetTick, ToyPosition> before;
  for (NetTick k = t + 1; k != now_ + 1; ++k) before[k] = predicted_position(k);
  const ToyPosition excluded_before = *w().get<ToyPosition>(excluded_);
  const int writes_before = w().resource<Probe>().writes;
  const app::Time<app::Fixed> clock_before = w().resource<app::Time<app::Fixed>>();

  ToyPosition server = predicted_position(t);
  server.x += 1.0f;
  confirm(t, server, predicted_power(t));
  check_predictions(w(), t);

  const auto& metrics = w().resource<PredictionMetrics>();
  EXPECT_EQ(metrics.rollbacks, 1u);
  EXPECT_EQ(metrics.rollback_ticks, 8u);
  EXPECT_EQ(tick(), now_);
  const auto& probe = w().resource<Probe>();
  EXPECT_EQ(probe.steps_in_rollback, 8);
  EXPECT_EQ(probe.writes_in_rollback, 0);
  EXPECT_EQ(probe.writes, writes_before);
  EXPECT_FALSE(w().resource<Rollback>().active);
  // Re-simulated from the server's value with the inputs of each tick: shifted by the correction
  // where it applied, identical elsewhere (a missing input replay would change y too).
  for (const auto& [k, old] : before) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(predicted_position(k).x, old.x + 1.0f, 1e-4f);
    EXPECT_EQ(predicted_position(k).y, old.y);
  }
  EXPECT_EQ(*w().get<ToyPosition>(player_), predicted_position(now_));
  // The excluded body was neither put back nor moved.
  EXPECT_EQ(*w().get<ToyPosition>(excluded_), excluded_before);
  // The fixed clock is as it was.
  EXPECT_EQ(w().resource<app::Time<app::Fixed>>().elapsed_ns, clock_before.elapsed_ns);
  EXPECT_EQ(w().resource<app::Time<app::Fixed>>().overstep_ns, clock_before.overstep_ns);
}

TEST_F(Correction, AMismatchTooFarBackIsTakenAsItIs) {
  const NetTick t = now_ - 25;
  const ToyPosition server{-5.0f, 5.0f};
  confirm(t, server, ToyPower{1.0f});
  check_predictions(w(), t);
  const auto& metrics = w().resource<PredictionMetrics>();
  EXPECT_EQ(metrics.rollbacks, 0u);
  EXPECT_EQ(metrics.snaps, 1u);
  EXPECT_EQ(*w().get<ToyPosition>(player_), server);
  EXPECT_EQ(*w().get<ToyPower>(player_), ToyPower{1.0f});
  EXPECT_TRUE(w().get<PredictionHistory<ToyPosition>>(player_)->empty());
}

TEST_F(Correction, NoPredictionForTheConfirmedTickIsCorrectedToo) {
  w().get_mut<PredictionHistory<ToyPosition>>(player_)->clear();
  const NetTick t = now_ - 3;
  confirm(t, ToyPosition{2.0f, 2.0f}, predicted_power(t));
  check_predictions(w(), t);
  EXPECT_EQ(w().resource<PredictionMetrics>().rollbacks, 1u);
  EXPECT_NE(w().get<PredictionHistory<ToyPosition>>(player_)->at(now_), nullptr);
}
