// Steering: planning and its budget, keeping a route, passing waypoints, braking for corners, lifts.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "sim/bots/steer.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::bots;
namespace fixtures = brindlemar::sim::test;

namespace {

constexpr float kDt = 1.0f / 60.0f;

TileGrid flat(int w, int h) { return fixtures::grid_from(fixtures::open_rows(w, h)); }
Vec3 centre(int col, int row, float floor = 0.0f) {
  return {2.0f * static_cast<float>(col) + 1.0f, floor + 1.0f, 2.0f * static_cast<float>(row) + 1.0f};
}
MoverSpeeds walker() { return MoverSpeeds{5.46875f, 7.8125f, 3.4375f, 3.4375f * 192.0f / 110.0f}; }

struct Steering {
  const TileGrid* grid;
  BotNav nav;
  std::optional<NavGraph> graph;
  WallGeometry walls;
  std::uint32_t budget = kReplanBudget;
  Vec3 operator()(Vec3 at, Vec3 goal, Vec3 velocity = Vec3(0.0f)) {
    return steer(nav, graph, grid, at, goal, velocity, walls, kDt, walker(), budget);
  }
};

}  // namespace

TEST(BotSteer, WithoutAGridStraightToTheGoal) {
  Steering s{nullptr};
  EXPECT_EQ(s(Vec3(0, 1, 0), Vec3(3, 5, 4)), Vec3(0.6f, 0, 0.8f));
  EXPECT_EQ(s(Vec3(3, 1, 4), Vec3(3, 5, 4)), Vec3(0.0f));
  EXPECT_EQ(s.budget, kReplanBudget);
  EXPECT_EQ(s.nav, BotNav{});
}

TEST(BotSteer, PlanningAndBudget) {
  const TileGrid grid = flat(8, 8);
  // A never-planned bot needs budget: without it, it stands and stays unplanned.
  Steering s{&grid};
  s.budget = 0;
  EXPECT_EQ(s(centre(0, 0), centre(6, 6)), Vec3(0.0f));
  EXPECT_EQ(s.nav, BotNav{});
  s.budget = 1;
  EXPECT_NE(s(centre(0, 0), centre(6, 6)), Vec3(0.0f));
  EXPECT_EQ(s.budget, 0u);
  EXPECT_EQ(s.nav.goal, centre(6, 6));
  EXPECT_EQ(s.nav.replan_timer, 1.0f);

  struct Case {
    const char* name;
    Vec3 goal_shift;
    std::uint64_t revision;
    std::uint32_t budget;
    bool replanned;
    std::uint32_t budget_after;
  };
  const Case cases[] = {
      {"same goal", Vec3(0.0f), 0, 2, false, 2},
      {"a goal moved by exactly 2 keeps the route", Vec3(2, 0, 0), 0, 2, false, 2},
      {"moved a little more re-plans, free", Vec3(2.01f, 0, 0), 0, 2, true, 2},
      {"changed walls re-plan for one unit", Vec3(0.0f), 1, 2, true, 1},
      {"changed walls without budget keep the old route", Vec3(0.0f), 1, 0, false, 0},
  };
  for (const Case& c : cases) {
    Steering t{&grid};
    t(centre(0, 0), centre(5, 5));
    t.budget = c.budget;
    t.walls.revision = c.revision;
    t(centre(0, 0), centre(5, 5) + c.goal_shift);
    EXPECT_EQ(t.nav.replan_timer == 1.0f, c.replanned) << c.name;
    EXPECT_EQ(t.budget, c.budget_after) << c.name;
  }

  // The timer runs out after a second of steps.
  Steering t{&grid};
  t(centre(0, 0), centre(5, 5));
  int kept = 0;
  for (; kept < 70; ++kept) {
    t(centre(0, 0), centre(5, 5));
    if (t.nav.replan_timer == 1.0f) break;
  }
  EXPECT_GE(kept, 59);
  EXPECT_LE(kept, 61);
}

TEST(BotSteer, SharpCornersBrake) {
  // A route turning 90 degrees at w; the bot runs at w along +x.
  const TileGrid grid = flat(10, 10);
  const Vec3 w = centre(5, 2);
  const Vec3 after = centre(5, 6);
  struct Case {
    const char* name;
    float distance;  // to w, along -x
    float speed;
    bool brakes;
  };
  // Stopping distance at walking speed: 3.4375^2 / (2 * 7.8125) + 0.6 = 1.356.
  const Case cases[] = {
      {"far from the corner", 3.0f, 5.0f, false},
      {"within the stopping distance", 1.3f, 5.0f, true},
      {"slow enough to turn anyway", 1.3f, 0.4f, false},
  };
  for (const Case& c : cases) {
    Steering s{&grid};
    s.nav.route = {w, after};
    s.nav.goal = after;
    s.nav.replan_timer = 1.0f;
    const Vec3 at = w - Vec3(c.distance, 0, 0);
    const Vec3 wish = s(at, after, Vec3(c.speed, 0, 0));
    EXPECT_EQ(wish == Vec3(0.0f), c.brakes) << c.name;
    if (!c.brakes) {
      EXPECT_NEAR(wish.x, 1.0f, 1e-5f) << c.name;
    }
  }
}

TEST(BotSteer, Waypoints) {
  // Waypoints within 0.6 are passed when the next leg is open; the goal follows the last.
  const TileGrid grid = flat(10, 10);
  Steering s{&grid};
  s.nav.route = {centre(2, 0), centre(4, 0)};
  s.nav.goal = centre(6, 0);
  s.nav.replan_timer = 1.0f;
  EXPECT_EQ(s(centre(2, 0) + Vec3(0.5f, 0, 0), centre(6, 0)), Vec3(1, 0, 0));
  EXPECT_EQ(s.nav.next, 1u);
  EXPECT_EQ(s(centre(4, 0), centre(6, 0)), Vec3(1, 0, 0));
  EXPECT_EQ(s.nav.next, 2u);
}

TEST(BotSteer, LiftWaypoints) {
  // Column 1 is a lift; its exit waypoint is passed only when the rider is slow and at most a step
  // below it.
  const TileGrid grid = flat(4, 1).with_levitators(std::vector<TileCell>{{1, 0}});
  struct Case {
    const char* name;
    float below;  // the waypoint's height above the rider
    float vertical_speed;
    bool passed;
  };
  const Case cases[] = {
      {"level with it", 0.0f, 0.0f, true},
      {"a step below", 1.1875f, 0.3f, true},
      {"rising too fast", 0.5f, 0.31f, false},
      {"too far below", 1.2f, 0.0f, false},
      {"above it", -0.1f, 0.0f, false},
  };
  for (const Case& c : cases) {
    Steering s{&grid};
    const Vec3 w = centre(1, 0, 2.0f);
    s.nav.route = {w, centre(2, 0)};
    s.nav.goal = centre(3, 0);
    s.nav.replan_timer = 1.0f;
    s(w - Vec3(0, c.below, 0), centre(3, 0), Vec3(0, c.vertical_speed, 0));
    EXPECT_EQ(s.nav.next >= 1, c.passed) << c.name;
  }
  // In the lift below the waypoint: rise; well above it: sink; near its height: hold.
  struct Ride {
    float rider_y;
    float want;
  };
  for (const Ride r : {Ride{1.0f, 1.0f}, Ride{6.0f, -1.0f}, Ride{2.45f, 0.0f}}) {
    Steering s{&grid};
    s.nav.route = {centre(1, 0, 2.0f)};
    s.nav.goal = centre(3, 0);
    s.nav.replan_timer = 1.0f;
    const Vec3 wish = s(Vec3(3, r.rider_y, 1), centre(3, 0), Vec3(0.0f));
    EXPECT_EQ(wish.y, r.want) << r.rider_y;
  }
}

TEST(BotSteer, InertialTurn) {
  // Open ground supports any turn; a turn that would carry the bot over a pit does not.
  const TileGrid open = flat(10, 10);
  const TileGrid pit = fixtures::with_tile_heights(flat(10, 10), [](int c, int r) {
    const bool in_pit = c >= 6 && c <= 7 && r >= 4 && r <= 5;
    return HeightRecord{in_pit ? std::int16_t{-96} : std::int16_t{0}, kOpenTop, 0};
  });
  const std::vector<WallShape> none;
  const MoverSpeeds m = walker();
  EXPECT_TRUE(inertial_turn_supported(open, none, centre(5, 5), Vec3(0, 0, 1), Vec3(6, 0, 0),
                                      m.ground_acceleration, m.run, m.walk));
  EXPECT_FALSE(inertial_turn_supported(pit, none, Vec3(11.9f, 1, 11), Vec3(0, 0, -1), Vec3(6, 0, 0),
                                       m.ground_acceleration, m.run, m.walk));
  // No floor under the bot.
  EXPECT_FALSE(inertial_turn_supported(open, none, Vec3(-5, 1, -5), Vec3(0, 0, 1), Vec3(0.0f),
                                       m.ground_acceleration, m.run, m.walk));
}
