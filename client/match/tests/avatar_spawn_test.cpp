// Placement at match start on a small synthetic arena: the wish when it passes, the nearest passing
// spot around the spawn site otherwise, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "client/match/avatar_spawn.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

namespace brindlemar::client {
namespace {

using avatar_spawn::grounded;
using avatar_spawn::place_avatar;
using engine::Vec3;
using sim::HeightRecord;
using sim::Team;

constexpr std::int16_t kOpen = sim::kOpenTop;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 20 by 20 tiles from (0, 0) to (40, 40), closed at the border; red spawns at tile (5, 10), (11, 1, 21).
// Tiles (12..14, 9..11) are a pit 10 deep; column 8 holds a wall from row 12 to row 19.
sim::MapDef arena() {
  std::vector<sim::TileCell> solid;
  for (int i = 0; i < 20; ++i)
    for (const sim::TileCell c : {sim::TileCell{i, 0}, {i, 19}, {0, i}, {19, i}}) solid.push_back(c);
  for (int r = 12; r < 19; ++r) solid.push_back({8, r});
  sim::MapDef map;
  map.id = sim::MapId::VezuviroKeep;
  map.grid = sim::test::with_tile_heights(sim::test::grid_from(sim::test::open_rows(20, 20, solid)), [](int c, int r) {
    const bool pit = c >= 12 && c <= 14 && r >= 9 && r <= 11;
    return HeightRecord{static_cast<std::int16_t>(pit ? -320 : 0), kOpen, 0};
  });
  map.grid->prepare();
  map.spawns[0] = Vec3(11, 1, 21);
  return map;
}

TEST(AvatarSpawn, FlatArenasTakeTheWishOrNothing) {
  const sim::MapDef flat;  // the demo arena has no grid
  struct Case {
    const char* name;
    Vec3 desired;
    std::vector<Vec3> placed;
    bool placed_there;
  };
  const Case cases[] = {
      {"alone", Vec3(3, 1, 3), {}, true},
      {"exactly 4 apart", Vec3(4, 1, 0), {Vec3(0, 1, 0)}, true},
      {"3.99 apart: refused, no search", Vec3(3.99f, 1, 0), {Vec3(0, 1, 0)}, false},
      {"height does not count", Vec3(0, 9, 4), {Vec3(0, 1, 0)}, true},
      {"a wish that is not finite", Vec3(kNaN, 1, 0), {}, false},
      {"a placed player that is not finite", Vec3(8, 1, 0), {Vec3(0, kNaN, 0)}, false},
  };
  for (const Case& c : cases) {
    const auto got = place_avatar(flat, Team::Red, c.desired, c.placed);
    if (c.placed_there) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, c.desired) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
}

TEST(AvatarSpawn, GridArenasTakeTheWishOrTheNearestPassingSpot) {
  const sim::MapDef map = arena();
  const Vec3 site = map.spawns[0];
  struct Case {
    const char* name;
    Vec3 desired;
    std::vector<Vec3> placed;
    Vec3 want;
  };
  const Case cases[] = {
      {"the spawn site itself, first of all", site, {}, site},
      {"a wish above the floor is set down on it", Vec3(15, 1.5f, 21), {site}, Vec3(15, 1, 21)},
      // The four spots exactly 4 from the wish tie; the smallest x wins.
      {"too near someone: ties go to the smaller x", Vec3(11, 1, 15), {Vec3(11, 1, 15)}, Vec3(7, 1, 15)},
      // The border wall takes away the smaller x; of the two left at x 5, the smaller z wins.
      {"then to the smaller z", Vec3(5, 1, 21), {Vec3(5, 1, 21)}, Vec3(5, 1, 17)},
  };
  for (const Case& c : cases) {
    const auto got = place_avatar(map, Team::Red, c.desired, c.placed);
    ASSERT_TRUE(got) << c.name;
    EXPECT_NEAR(got->x, c.want.x, 1e-5f) << c.name;
    EXPECT_NEAR(got->y, c.want.y, 1e-5f) << c.name;
    EXPECT_NEAR(got->z, c.want.z, 1e-5f) << c.name;
  }
}

TEST(AvatarSpawn, FallsBackAroundTheSiteFromPitsAndWalls) {
  const sim::MapDef map = arena();
  // Over the pit, whose floor is far below the site: the nearest spot on the site's floor.
  const auto from_pit = place_avatar(map, Team::Red, Vec3(27, 1, 21), {});
  ASSERT_TRUE(from_pit);
  EXPECT_FLOAT_EQ(from_pit->y, 1.0f);
  EXPECT_LT(from_pit->x, 24.0f) << "short of the pit";
  EXPECT_GT(from_pit->x, 22.5f) << "at its edge, not back at the site";
  // Behind the wall the straight walk from the site fails, however near: the spot is on this side.
  const auto from_behind = place_avatar(map, Team::Red, Vec3(18.5f, 1, 30), {});
  ASSERT_TRUE(from_behind);
  EXPECT_LE(from_behind->x + 0.45f, 16.0f) << "on the site's side of the wall";
  EXPECT_GT(from_behind->x, 15.0f) << "right against it";
  EXPECT_FLOAT_EQ(from_behind->z, 30.0f);
}

TEST(AvatarSpawn, RefusesWhatCannotHoldAnActor) {
  sim::MapDef map = arena();
  map.spawns[0].y = 2.25f;  // recorded 1.25 above the floor the site really has
  EXPECT_FALSE(place_avatar(map, Team::Red, Vec3(11, 1, 21), {})) << "a site off its floor fails everyone";
  map = arena();
  map.spawns[1] = Vec3(-5, 1, 21);  // outside the grid
  EXPECT_FALSE(place_avatar(map, Team::Blue, Vec3(11, 1, 21), {}));
  map.spawns[1] = Vec3(11, 1, kNaN);
  EXPECT_FALSE(place_avatar(map, Team::Blue, Vec3(11, 1, 21), {}));
}

TEST(AvatarSpawn, HeadroomOfTwoIsEnough) {
  struct Case {
    std::int16_t ceiling;  // 1/32 units above a floor at 0
    bool stands;
  };
  const Case cases[] = {{64, true}, {63, false}, {kOpen, true}};
  for (const Case& c : cases) {
    const sim::TileGrid grid = sim::test::with_tile_heights(
        sim::test::grid_from(sim::test::open_rows(3, 3)), [&](int, int) { return HeightRecord{0, c.ceiling, 0}; });
    const auto got = grounded(grid, Vec3(3, 0.5f, 3));
    EXPECT_EQ(got.has_value(), c.stands) << c.ceiling;
    if (got) {
      EXPECT_EQ(*got, Vec3(3, 1, 3));
    }
  }
}

}  // namespace
}  // namespace brindlemar::client
