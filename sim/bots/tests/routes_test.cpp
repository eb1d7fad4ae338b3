// Line of fire, the wall box test, corner cutting and planning from where the bot stands.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sim/bots/routes.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::bots;
namespace fixtures = brindlemar::sim::test;

namespace {

TileGrid flat(int w, int h, std::vector<TileCell> closed = {}) {
  return fixtures::grid_from(fixtures::open_rows(w, h, std::move(closed)));
}
// Tiles are 2 units wide and a standing position is 1 above its floor: centre(3, 0) is (7, 1, 1),
// and on a floor of 1.5 its height becomes 2.5.
Vec3 centre(int col, int row, float floor = 0.0f) {
  return {2.0f * static_cast<float>(col) + 1.0f, floor + 1.0f, 2.0f * static_cast<float>(row) + 1.0f};
}
// A wall of 2 high, `half_length` either side of (x, z), running along x.
WallShape wall(float x, float z, float half_length = 2.0f, float yaw = 0.0f) {
  WallShape w;
  w.entity = Entity{50, 0};
  w.position = Vec3(x, 0, z);
  w.yaw = yaw;
  w.half_extents = Vec3(half_length, 1.0f, 0.2f);
  return w;
}
std::string show(const std::vector<Vec3>& r) {
  std::string s = "[";
  for (const Vec3& p : r) s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ") ";
  return s + "]";
}

}  // namespace

TEST(BotShotVisibility, Grades) {
  const TileGrid open = flat(8, 8);
  // The solid tile (3, 3) covers x and z from 6 to 8, so a shot along z = 7 from x = 1 to 13 runs
  // into it at x = 6.
  const TileGrid pillar = flat(8, 8, {{3, 3}});
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    const TileGrid* grid;
    std::vector<WallShape> walls;
    Vec3 from, to;
    std::uint8_t want;
  };
  // In the precedence case the quarter turn lays the wall along z, from 5 to 9 at x = 4. The shot
  // meets it before the pillar at x = 6, yet the grade must be blocked and not walled. Coordinates
  // that are not finite must also grade as blocked, while two points almost on top of each other
  // are clear even inside a solid tile.
  const Case cases[] = {
      {"open ground", &open, {}, {1, 1, 1}, {13, 1, 13}, kShotClear},
      {"no grid, no walls", nullptr, {}, {1, 1, 1}, {100, 1, 1}, kShotClear},
      {"a solid tile in the line", &pillar, {}, {1, 1, 7}, {13, 1, 7}, kShotBlocked},
      {"terrain wins over a wall", &pillar, {wall(4, 7, 2, 1.5707964f)}, {1, 1, 7}, {13, 1, 7}, kShotBlocked},
      {"a conjured wall in the line", &open, {wall(7, 5)}, {7, 1, 1}, {7, 1, 9}, kShotWalled},
      {"a wall beyond the target", &open, {wall(7, 12)}, {7, 1, 1}, {7, 1, 9}, kShotClear},
      {"a low wall under the line", &open, {[] {
         // Only the half height changes, from 1.0 to 0.6. The ends are those of the walled case
         // above, so height alone turns the grade to clear.
         WallShape w = wall(7, 5);
         w.half_extents.y = 0.6f;
         return w;
       }()},
       {7, 1, 1}, {7, 1, 9}, kShotClear},
      {"0.001 apart inside a solid tile", &pillar, {wall(7, 7)}, {7, 1, 7}, {7.001f, 1, 7}, kShotClear},
      {"not finite", &open, {}, {1, fixtures::kNaN, 1}, {3, 1, 3}, kShotBlocked},
      {"too far to measure", &open, {}, {-inf, 1, 1}, {3, 1, 3}, kShotBlocked},
  };
  for (const Case& c : cases) EXPECT_EQ(bot_shot_visibility(c.grid, c.walls, c.from, c.to), c.want) << c.name;
}

TEST(BotRoutes, WallBoxTest) {
  const std::vector<WallShape> walls{wall(5, 5)};
  struct Case {
    const char* name;
    Vec3 s, c;
    bool blocks;
  };
  // The bare wall covers x 3 to 7 and z 4.8 to 5.2. A leg ending at z = 4.5 is blocked and one
  // ending at 4.3 is not, so the box is grown by at least 0.3 but less than 0.5 on that side.
  // Starting close to the face and walking away must stay allowed, or a bot touching a wall could
  // not leave it.
  const Case cases[] = {
      {"through it", {5, 1, 2}, {5, 1, 8}, true},
      {"ends inside the grown box", {5, 1, 2}, {5, 1, 4.5f}, true},
      {"stops short of it", {5, 1, 2}, {5, 1, 4.3f}, false},
      {"passes beside it", {8, 1, 2}, {8, 1, 8}, false},
      {"leaves its face", {5, 1, 4.35f}, {5, 1, 2}, false},
      {"over its top", {5, 3.1f, 2}, {5, 3.1f, 8}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(wall_box_blocks(walls, c.s, c.c), c.blocks) << c.name;
  EXPECT_FALSE(wall_box_blocks({}, {5, 1, 2}, {5, 1, 8}));
}

TEST(BotRoutes, Simplify) {
  // A 12-tile corridor along x, with a lift at column 6 and a raised floor from column 9.
  const TileGrid corridor = flat(12, 1);
  const TileGrid with_lift = flat(12, 1).with_levitators(std::vector<TileCell>{{6, 0}});
  // Tile heights count 32 to the unit: 48 is the floor of 1.5 that the step case gives its
  // waypoints from column 9 on.
  const TileGrid with_step = fixtures::with_tile_heights(flat(12, 1), [](int c, int) {
    return HeightRecord{c >= 9 ? std::int16_t{48} : std::int16_t{0}, kOpenTop, 0};
  });
  // Both column ends are included. The default step_at of 99 lies beyond the 12 columns, so a
  // route stays at floor 0 unless a case passes a step.
  auto line = [](int from, int to, float floor_from = 99.0f, int step_at = 99) {
    std::vector<Vec3> r;
    for (int c = from; c <= to; ++c) r.push_back(centre(c, 0, c >= step_at ? floor_from : 0.0f));
    return r;
  };
  struct Case {
    const char* name;
    const TileGrid* grid;
    std::vector<WallShape> walls;
    std::vector<Vec3> route;
    std::vector<Vec3> want;
  };
  // Walking starts at column 0, which is not part of the route. With 11 waypoints the first leg
  // can reach no further than the eighth, column 8, and the second then reaches column 11. In the
  // lift case columns 1 to 4 and 8 are dropped, while 5, 6 and 7 stay because they touch the lift.
  const Case cases[] = {
      {"a straight walk skips all but the last", &corridor, {}, line(1, 5), {centre(5, 0)}},
      {"at most 8 ahead", &corridor, {}, line(1, 11), {centre(8, 0), centre(11, 0)}},
      {"lift waypoints stay, with their neighbours", &with_lift, {}, line(1, 9),
       {centre(5, 0), centre(6, 0), centre(7, 0), centre(9, 0)}},
      {"a step of 1.5 keeps the waypoints on either side", &with_step, {}, line(6, 10, 1.5f, 9),
       {centre(8, 0), centre(9, 0, 1.5f), centre(10, 0, 1.5f)}},
      {"a conjured wall keeps the corner before it", &corridor, {wall(7, 1, 0.3f, 1.5707964f)}, line(1, 5), {}},
  };
  for (const Case& c : cases) {
    const auto got = simplify_ground_route(*c.grid, c.walls, centre(0, 0), c.route);
    // An empty want does not mean an empty route. It marks the wall case, where the exact corners
    // are left open and only the end point and the need for more than one leg are checked. The
    // wall stands at x = 7, the centre of column 3, across the corridor.
    if (c.want.empty()) {
      // Nothing past the wall is reached in one straight leg.
      ASSERT_FALSE(got.empty()) << c.name;
      EXPECT_EQ(got.back(), c.route.back()) << c.name;
      EXPECT_GT(got.size(), 1u) << c.name << ": " << show(got);
    } else {
      EXPECT_EQ(got, c.want) << c.name << ": " << show(got);
    }
  }
  // The step case really is higher than a step.
  ASSERT_FALSE(with_step.walk_edge(centre(8, 0), centre(9, 0, 1.5f)));
}

TEST(BotRoutes, FromWhereTheBotStands) {
  // Low ground at floor 0 and a plateau at floor 3 on columns 0 to 2 of a 6 by 4 grid.
  const TileGrid terraced = fixtures::with_tile_heights(flat(6, 4), [](int c, int) {
    return HeightRecord{c <= 2 ? std::int16_t{96} : std::int16_t{0}, kOpenTop, 0};
  });
  // Two halves split by a solid column.
  const TileGrid split = flat(6, 4, {{3, 0}, {3, 1}, {3, 2}, {3, 3}});
  struct Case {
    const char* name;
    const TileGrid* grid;
    Vec3 from, goal;
    bool routed;
  };
  const Case cases[] = {
      {"across open ground", &terraced, centre(3, 0), centre(5, 3), true},
      {"down off the plateau", &terraced, centre(2, 1, 3.0f), centre(5, 1), true},
      {"to the other half", &split, centre(0, 0), centre(5, 3), false},
  };
  // The graph is built from the case's own grid, so no planning state passes from one case to the
  // next.
  for (const Case& c : cases) {
    NavGraph graph(*c.grid);
    const auto route = route_from_actual(*c.grid, graph, WallGeometry{}, c.from, c.goal);
    // An unreachable goal gives an empty route, so the case must end here: back() on an empty
    // vector is undefined.
    if (!c.routed) {
      EXPECT_TRUE(route.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(route.empty()) << c.name;
    EXPECT_EQ(route.back(), c.goal) << c.name << ": " << show(route);
  }
}

TEST(BotRoutes, WalkingLegClear) {
  const TileGrid grid = flat(6, 1, {{3, 0}});
  // The wall crosses the centre of column 1 at x = 3. The leg from column 0 to 2 is clear without
  // it and blocked with it, while the leg to column 5 fails on the solid tile alone.
  const std::vector<WallShape> walls{wall(3, 1, 0.3f, 1.5707964f)};
  EXPECT_TRUE(walking_leg_clear(grid, {}, centre(0, 0), centre(2, 0)));
  EXPECT_FALSE(walking_leg_clear(grid, walls, centre(0, 0), centre(2, 0)));
  EXPECT_FALSE(walking_leg_clear(grid, {}, centre(0, 0), centre(5, 0)));
}
