// Rays, the flat arena, reflection, straight walks and lift exits.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {
namespace {

using namespace test;

RayHit axis(Vec3 n, float t) { return {TerrainSurface::axis_face(n), t}; }

// 4 x 1 tiles at the origin, floor 0; tile (2, 0) solid.
TileGrid corridor() { return grid_from({"..#."}); }

TEST(GridRay, WalksToTheFirstFloorWallOrEdge) {
  const TileGrid g = corridor();
  struct Case {
    Vec3 o, d;
    float T;
    std::optional<RayHit> expected;
  };
  const Case cases[] = {
      {{1.0f, 3.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, 10.0f, axis({0.0f, 1.0f, 0.0f}, 3.0f)},
      {{1.0f, 3.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, 2.0f, std::nullopt},  // ends in free space
      {{1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 10.0f, axis({-1.0f, 0.0f, 0.0f}, 3.0f)},  // into the solid tile
      {{1.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, 10.0f, axis({0.0f, 0.0f, 0.0f}, 1.0f)},  // leaves the grid
      {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 10.0f, axis({0.0f, 0.0f, 0.0f}, 1.0f)},
      {{1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 2.0f, std::nullopt},
      {{1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 3.0f, axis({-1.0f, 0.0f, 0.0f}, 3.0f)},  // end point inside the wall
      {{5.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 10.0f, axis({0.0f, 0.0f, 0.0f}, 0.0f)},  // starts inside the wall
      {{1.0f, -1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 10.0f, axis({0.0f, 0.0f, 0.0f}, 0.0f)}, // starts under the floor
      {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 10.0f, std::nullopt},                     // zero direction
      {{1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0.0f, std::nullopt},                      // zero distance
      {{1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, kNaN, std::nullopt},                      // NaN distance: 0
      {{1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, kInf, std::nullopt},                      // up into open sky
      {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, kInf, std::nullopt},
      {{1.0f, 3.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, kInf, axis({0.0f, 1.0f, 0.0f}, 3.0f)},
      {{1.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, kInf, axis({0.0f, 0.0f, 0.0f}, 1.0f)},   // to the grid's edge
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.ray_impact(c.o, c.d, c.T), c.expected) << c.o.x << " d " << c.d.x << "," << c.d.y << "," << c.d.z
                                                       << " T " << c.T;
    EXPECT_EQ(g.ray_hit(c.o, c.d, c.T), c.expected.has_value());
  }
}

TEST(GridRay, MeetsCeilingsAndRaisedFloorsOnTheWay) {
  // Tile 1 has a ceiling at 3, tile 2 a floor at 2.
  const TileGrid g = with_tile_heights(grid_from({"...."}), [](int c, int) -> HeightRecord {
    if (c == 1) return {0, 96, 0};
    if (c == 2) return {64, kOpenTop, 0};
    return {0, kOpenTop, 0};
  });
  const float s = 1.0f / std::sqrt(2.0f);
  // Rising at 45 degrees from (1, 1): enters tile 1 at height 2, meets its ceiling at x = 3.
  const auto up = g.ray_impact(Vec3{1.0f, 1.0f, 1.0f}, Vec3{s, s, 0.0f}, 10.0f);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->surface.normal, Vec3(0.0f, -1.0f, 0.0f));
  EXPECT_NEAR(up->distance, 2.0f / s, 1e-5f);
  // Rising faster: already above the ceiling when it crosses into tile 1.
  const auto steep = g.ray_impact(Vec3{1.0f, 1.0f, 1.0f}, Vec3{0.3f, 0.9539392f, 0.0f}, 10.0f);
  ASSERT_TRUE(steep);
  EXPECT_EQ(steep->surface.normal, Vec3(-1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(steep->distance, 1.0f / 0.3f, 1e-5f);
  const auto low = g.ray_impact(Vec3{1.0f, 1.0f, 1.0f}, Vec3{1.0f, 0.0f, 0.0f}, 10.0f);
  EXPECT_EQ(low, axis({-1.0f, 0.0f, 0.0f}, 3.0f));  // the raised floor's side
  const auto under = g.ray_impact(Vec3{2.5f, 1.0f, 1.0f}, Vec3{0.0f, 1.0f, 0.0f}, 10.0f);
  EXPECT_EQ(under, axis({0.0f, -1.0f, 0.0f}, 2.0f));
}

TEST(GridRay, TheNearerOfTerrainAndSolidWins) {
  // Diagonal kind 9 at tile (20, 30): a corridor from 13 to 18, its closed half filled by ice.
  const TileGrid g = glacier_with_diagonals({{20, 30, 9}});
  const float cx = glacier_centre(20);
  const float cz = glacier_centre(30);
  const float s = 1.0f / std::sqrt(2.0f);
  // Across the corridor into the ice face u + v = 0.
  const auto face = g.ray_impact(Vec3{cx + 0.5f, 15.0f, cz + 0.5f}, Vec3{-s, 0.0f, -s}, 3.0f);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->surface.kind, TerrainSurface::Kind::Plane);
  EXPECT_NEAR(face->surface.normal.x, s, 1e-6f);
  EXPECT_NEAR(face->distance, s, 1e-5f);
  // Down onto the corridor floor on the open side.
  EXPECT_EQ(g.ray_impact(Vec3{cx + 0.5f, 17.0f, cz + 0.5f}, Vec3{0.0f, -1.0f, 0.0f}, 10.0f),
            axis({0.0f, 1.0f, 0.0f}, 4.0f));
  // Starting inside the ice: the solid's contact at 0 beats the floor 4 units down.
  const auto inside = g.ray_impact(Vec3{cx - 0.5f, 17.0f, cz - 0.5f}, Vec3{0.0f, -1.0f, 0.0f}, 10.0f);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->surface, TerrainSurface::plane(Vec3{0.0f}));
  EXPECT_EQ(inside->distance, 0.0f);
}

TEST(FlatArenaRay, FloorAndWalls) {
  struct Case {
    Vec3 o, d;
    float T;
    std::optional<RayHit> expected;
  };
  const Case cases[] = {
      {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 100.0f, axis({-1.0f, 0.0f, 0.0f}, 29.5f)},
      {{0.0f, 7.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 100.0f, std::nullopt},  // passes over the wall
      {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 20.0f, std::nullopt},
      {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, 100.0f, axis({0.0f, 0.0f, 1.0f}, 29.5f)},
      {{0.0f, 3.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 100.0f, axis({0.0f, 1.0f, 0.0f}, 3.0f)},
      {{0.0f, 3.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 100.0f, std::nullopt},  // the floor is met only going down
      {{0.0f, -2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 100.0f, axis({0.0f, 1.0f, 0.0f}, 0.0f)},
      // Aimed at the line where the floor meets the wall (a direction of any length): both normals.
      {{25.5f, 4.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, 100.0f, axis({-1.0f, 1.0f, 0.0f}, 4.0f)},
      {{0.0f, 1.0f, 25.5f}, {0.0f, 0.0f, 1.0f}, 100.0f, axis({0.0f, 0.0f, -1.0f}, 4.0f)},
  };
  for (const auto& c : cases) {
    const auto got = flat_arena_ray_impact(c.o, c.d, c.T);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.o.y << " d " << c.d.x << "," << c.d.y;
    if (!got) continue;
    EXPECT_EQ(got->surface, c.expected->surface);
    EXPECT_NEAR(got->distance, c.expected->distance, 1e-4f);
  }
}

TEST(TerrainSurfaceReflect, MirrorsOnAxisFacesAndPlanes) {
  const Vec3 v{1.0f, -2.0f, 3.0f};
  EXPECT_EQ(TerrainSurface::axis_face({0.0f, 1.0f, 0.0f}).reflect(v), Vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(TerrainSurface::plane({0.0f, 1.0f, 0.0f}).reflect(v), Vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(TerrainSurface::axis_face({-1.0f, 1.0f, 0.0f}).reflect(v), Vec3(-1.0f, 2.0f, 3.0f));
  EXPECT_EQ(TerrainSurface::axis_face({0.0f, 0.0f, 0.0f}).reflect(v), v);
  const float s = 1.0f / std::sqrt(2.0f);
  const Vec3 r = TerrainSurface::plane({s, 0.0f, s}).reflect(Vec3{-1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(r.x, 0.0f, 1e-6f);
  EXPECT_NEAR(r.z, 1.0f, 1e-6f);
  EXPECT_TRUE(TerrainSurface::axis_face({0.0f, 1.0f, 0.0f}).is_up());
  EXPECT_FALSE(TerrainSurface::axis_face({-1.0f, 1.0f, 0.0f}).is_up());
}

// Tile 1 a step of `step` units; tile 2 under a ceiling `room` above the floor; tile 3 carries
// a bridge at 4 over the floor at 0.
TileGrid steps(float step, float room) {
  const auto h = [](float u) { return static_cast<std::int16_t>(std::lround(u * 32.0f)); };
  TileGrid g = with_tile_heights(grid_from({"....", "...."}), [&](int c, int r) -> HeightRecord {
    if (r == 0 && c == 1) return {h(step), kOpenTop, 0};
    if (r == 0 && c == 2) return {0, h(room), 0};
    return {0, kOpenTop, 0};
  });
  std::vector<OpenColumn> bridge = tile_columns(3, 1, [](int, int) { return IntervalList{{0, 64}, {128, kOpenTop}}; });
  return std::move(g).with_open_columns(bridge);
}

TEST(WalkEdge, StepsHeadroomAndTheNamedSurface) {
  struct Case {
    float step, room;
    Vec3 from, to;
    bool ok;
  };
  const Case cases[] = {
      {1.1875f, 10.0f, {1.0f, 1.0f, 1.0f}, {3.0f, 2.1875f, 1.0f}, true},
      {1.25f, 10.0f, {1.0f, 1.0f, 1.0f}, {3.0f, 2.25f, 1.0f}, false},
      {1.25f, 10.0f, {3.0f, 2.25f, 1.0f}, {1.0f, 1.0f, 1.0f}, true},  // any drop is fine
      {0.0f, 1.96875f, {1.0f, 1.0f, 1.0f}, {5.0f, 1.0f, 1.0f}, false},
      {0.0f, 2.0f, {1.0f, 1.0f, 1.0f}, {5.0f, 1.0f, 1.0f}, true},
      {0.0f, 10.0f, {1.0f, 1.0f, 3.0f}, {7.0f, 1.0f, 3.0f}, true},   // stays under the bridge
      {0.0f, 10.0f, {1.0f, 1.0f, 3.0f}, {7.0f, 5.0f, 3.0f}, false},  // `to` names the bridge deck
      {0.0f, 10.0f, {1.0f, 1.0f, 1.0f}, {9.0f, 1.0f, 1.0f}, false},  // leaves the grid
  };
  for (const auto& c : cases)
    EXPECT_EQ(steps(c.step, c.room).walk_edge(c.from, c.to), c.ok) << c.step << " " << c.room << " to " << c.to.x;
}

TEST(LiftExit, LeavesTheShaftAtTheLedgeHeight) {
  // A lift at tile (0, 0) beside a ledge at height 5 on tile (1, 0).
  const std::vector<TileCell> lift{{0, 0}};
  const TileGrid g = with_tile_heights(grid_from({".."}), [](int c, int) -> HeightRecord {
                       return {std::int16_t(c == 1 ? 160 : 0), kOpenTop, 0};
                     }).with_levitators(lift);
  EXPECT_EQ(g.lift_exit(Vec3{1.0f, 1.0f, 1.0f}, Vec3{3.0f, 6.0f, 1.0f}), Vec3(1.0f, 6.0f, 1.0f));
  EXPECT_FALSE(g.lift_exit(Vec3{3.0f, 6.0f, 1.0f}, Vec3{1.0f, 1.0f, 1.0f}));  // no lift there
  EXPECT_FALSE(g.lift_exit(Vec3{1.0f, 1.0f, 1.0f}, Vec3{9.0f, 6.0f, 1.0f}));  // target off the grid
}

// Every query ends and gives its documented answer for every kind of bad number.
TEST(Termination, EveryQueryEndsOnAnyInput) {
  const TileGrid g = [] {
    const ButtressPlacement b = uniform_buttress(40, 30, 0, {{160, kOpenTop}}, {{0, kOpenTop}});
    auto cols = diagonal_sample(20, 30, 9);
    const auto bc = tile_columns(40, 30, [](int, int) { return IntervalList{{160, kOpenTop}}; });
    cols.insert(cols.end(), bc.begin(), bc.end());
    const DiagonalCell cell{20, 30, 9};
    const std::vector<TileCell> lift{{20, 31}};
    return glacier_frame()
        .with_open_columns(cols)
        .with_buttress_batch(std::span(&b, 1), 1)
        .with_diagonal_batch(std::span(&cell, 1))
        .with_levitators(lift);
  }();
  const TileGrid plain = grid_from(open_rows(4, 4));
  const float bad[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3.4e38f, -3.4e38f, 0.0f, -0.0f};
  const Vec3 base{glacier_centre(20), 14.0f, glacier_centre(30)};
  const Vec3 dir{0.6f, -0.0f, 0.8f};
  for (float v : bad) {
    for (int axis_i = 0; axis_i < 3; ++axis_i) {
      Vec3 p = base;
      p[axis_i] = v;
      Vec3 d = dir;
      d[axis_i] = v;
      const bool p_finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
      const bool d_finite = std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z);
      for (const TileGrid* grid : {&g, &plain}) {
        const auto r1 = grid->ray_impact(p, dir, 50.0f);
        const auto r2 = grid->ray_impact(base, d, 50.0f);
        if (!p_finite) {
          EXPECT_EQ(r1, axis({0.0f, 0.0f, 0.0f}, 0.0f));
        }
        if (!d_finite) {
          EXPECT_EQ(r2, axis({0.0f, 0.0f, 0.0f}, 0.0f));
        }
        (void)grid->ray_impact(base, dir, v);
        (void)grid->analytic_ray_impact(p, d, v);
        (void)grid->surface_at(p);
        (void)grid->raw_surface_at(p);
        (void)grid->column_intervals(p);
        (void)grid->clear_at(p);
        (void)grid->clearance_at(p, 0.45f);
        (void)grid->clearance_at(base, v);
        (void)grid->raw_clearance_at(base, v);
        (void)grid->shapes_along(p.x, p.z, base.x, base.z, v);
        (void)grid->walk_edge(base, p);
        (void)grid->walk_edge(p, base);
        (void)grid->lift_exit(Vec3{glacier_centre(20), 1.0f, glacier_centre(31)}, p);
        (void)grid->lift_exit(p, base);
        (void)grid->in_levitator(p);
        (void)grid->tile_center(std::int32_t(axis_i * 1000000), -7);
        const bool overlap = grid->analytic_overlap(p, 0.45f, 1.0f);
        const bool moved = grid->analytic_motion_clear(base, p, 0.45f, 1.0f);
        const bool actor = grid->analytic_actor_motion_clear(p, base);
        (void)grid->analytic_overlap(base, v, v);
        (void)grid->analytic_motion_clear(base, base, v, v);
        if (grid == &g && std::isnan(v)) {
          // Next to solids, a NaN position counts as blocked.
          EXPECT_TRUE(overlap);
          EXPECT_FALSE(moved);
          EXPECT_FALSE(actor);
        }
        if (grid == &plain) {
          EXPECT_FALSE(overlap);
          EXPECT_TRUE(moved);
          EXPECT_TRUE(actor);
        }
      }
      const auto flat = flat_arena_ray_impact(p, d, v);
      if (!p_finite || !d_finite) {
        EXPECT_EQ(flat, axis({0.0f, 0.0f, 0.0f}, 0.0f));
      }
    }
  }
}

}  // namespace
}  // namespace brindlemar::sim
