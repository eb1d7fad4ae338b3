// Steering the timelines, the server clock estimate and the tick pacing condition.
#include <gtest/gtest.h>

#include "engine/netcode/plugin.hpp"

using namespace engine;
using namespace engine::netcode;

TEST(Timeline, SteeringTowardsTheTarget) {
  const SyncConfig config;  // margin 1 tick, snap beyond 10, factor 1.05
  struct Case {
    double current, target;
    SyncAction action;
  };
  const Case cases[] = {
      {100.0, 100.0, SyncAction::Hold},     {100.0, 101.0, SyncAction::Hold},
      {100.0, 99.0, SyncAction::Hold},      {100.0, 101.5, SyncAction::SpeedUp},
      {100.0, 98.5, SyncAction::SlowDown},  {100.0, 110.0, SyncAction::SpeedUp},
      {100.0, 110.5, SyncAction::Snap},     {100.0, 89.5, SyncAction::Snap},
      {100.0, std::nan(""), SyncAction::Snap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(sync_action(c.current, c.target, config), c.action);
  }
  EXPECT_DOUBLE_EQ(sync_speed(SyncAction::SpeedUp, config), 1.05);
  EXPECT_DOUBLE_EQ(sync_speed(SyncAction::SlowDown, config), 1.0 / 1.05);
  EXPECT_DOUBLE_EQ(sync_speed(SyncAction::Hold, config), 1.0);
  EXPECT_DOUBLE_EQ(sync_speed(SyncAction::Snap, config), 1.0);
}

TEST(Timeline, InterpolationDelayIsTheLargerOfTheMinimumAndTheSendInterval) {
  struct Case {
    Nanos send_interval;
    Nanos delay;
  };
  const Case cases[] = {
      {kTick, std::chrono::milliseconds(100)},
      {std::chrono::milliseconds(100), std::chrono::milliseconds(120)},
  };
  for (const Case& c : cases) {
    InterpolationTimelineConfig config;
    config.send_interval = c.send_interval;
    EXPECT_EQ(config.delay(), c.delay);
  }
}

TEST(Timeline, ServerClockEstimateFollowsArrivalsAndSmoothsTheirJitter) {
  ServerClockEstimate e;
  EXPECT_FALSE(e.has_sample());
  // Tick 500 (a quarter tick into it) arrives at our 10 s.
  const Nanos t0 = std::chrono::seconds(10);
  e.sample(500, 0.25, t0);
  EXPECT_NEAR(e.arriving_tick(t0), 500.25, 1e-9);
  EXPECT_NEAR(e.arriving_tick(t0 + 6 * kTick), 506.25, 1e-6);
  // One late arrival moves the estimate by an eighth of its lateness.
  e.sample(506, 0.25, t0 + 6 * kTick + 4 * kTick);
  EXPECT_NEAR(e.arriving_tick(t0 + 10 * kTick), 510.25 - 0.5, 1e-6);
  EXPECT_EQ(e.newest_tick(), 506u);
  e.sample(505, 0.0, t0 + 10 * kTick);  // reordered: the newest stays
  EXPECT_EQ(e.newest_tick(), 506u);
}

namespace {
struct Runs {
  int paced = 0;
  int unpaced = 0;
};
void count_paced(ecs::ResMut<Runs> r) { ++r->paced; }
void count_unpaced(ecs::ResMut<Runs> r) { ++r->unpaced; }
struct PacedSet : app::SystemSet {};
}  // namespace

TEST(Timeline, TickRanIsTrueFirstAndThenOnlyAfterTheTickMoved) {
  app::App a;
  a.insert_resource(LocalTimeline{});
  a.init_resource<Runs>();
  a.configure_sets(app::Update, app::set(PacedSet{}).run_if(tick_ran()));
  a.add_systems(app::Update, app::system(count_paced).in_set(PacedSet{}));
  a.add_systems(app::Update, app::system(count_unpaced).run_if(tick_ran()));
  auto& tick = a.world().resource<LocalTimeline>().tick;
  a.update();  // tick 0: the first evaluation passes
  a.update();  // still 0
  tick = 7;
  a.update();
  a.update();
  tick = 8;
  a.update();
  EXPECT_EQ(a.world().resource<Runs>().paced, 3);
  EXPECT_EQ(a.world().resource<Runs>().unpaced, 3);

  // Without the timeline it never passes, and the engine names what is missing.
  app::App bare;
  bare.init_resource<Runs>();
  bare.add_systems(app::Update, app::system(count_paced).run_if(tick_ran()));
  std::string reported;
  ecs::set_param_error_handler([&](std::string_view, std::string_view reason) { reported = reason; });
  bare.update();
  ecs::set_param_error_handler(nullptr);
  EXPECT_EQ(bare.world().resource<Runs>().paced, 0);
  EXPECT_NE(reported.find("LocalTimeline"), std::string::npos) << reported;
}
