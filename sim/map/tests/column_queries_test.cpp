// Column queries: nearest surfaces, clearances, free intervals around glacier solids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {
namespace {

using namespace test;

std::vector<Surface> drain(FreeIntervals free) {
  std::vector<Surface> out;
  while (auto s = free.next()) out.push_back(*s);
  return out;
}

// One tile whose sub-cell (3, 3) holds two stacked surfaces, (0, 3) and (6, +inf).
TileGrid two_level_column() {
  return grid_from({"."}).with_open_columns({{SubCell{3, 3}, {{0, 96}, {192, kOpenTop}}}});
}

TEST(ColumnQueries, NearestSurfaceTakesTheFirstOnATie) {
  const TileGrid g = two_level_column();
  const float x = 3.5f * 0.25f;
  struct Case {
    float y;
    Surface expected;
  };
  const Case cases[] = {
      {4.0f, {0.0f, 3.0f}},  // distances 1 and 2
      {4.5f, {0.0f, 3.0f}},  // 1.5 each
      {5.0f, {6.0f, kInf}},
      {-50.0f, {0.0f, 3.0f}},
      {kNaN, {0.0f, 3.0f}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.raw_surface_at(Vec3{x, c.y, x}), c.expected) << c.y;
    EXPECT_EQ(g.surface_at(Vec3{x, c.y, x}), c.expected) << c.y;
  }
  EXPECT_TRUE(g.clear_at(Vec3{x, 2.0f, x}));
  EXPECT_FALSE(g.clear_at(Vec3{x, 4.0f, x}));
}

TEST(ColumnQueries, WithoutSolidsTheFreeAnswersEqualTheRawOnes) {
  // Floors 0 and 0.5, tops 4 and +inf, one low ceiling at 0.25.
  const TileGrid g = grid_from({".."}).with_open_columns({
      {SubCell{1, 1}, {{16, kOpenTop}}},
      {SubCell{2, 1}, {{0, 128}}},
      {SubCell{12, 1}, {{64, kOpenTop}}},
      {SubCell{13, 1}, {{0, 8}}},
  });
  struct Case {
    Vec3 p;
    float r;
    std::optional<Surface> expected;
  };
  const Case cases[] = {
      {{0.5f, 1.0f, 0.3f}, 0.2f, Surface{0.5f, 4.0f}},
      {{0.3f, 1.0f, 0.3f}, 0.0f, Surface{0.5f, kInf}},
      {{3.25f, 1.0f, 0.3f}, 0.1f, Surface{2.0f, 0.25f}},  // floor above top: callers judge the room
      {{0.1f, 1.0f, 0.3f}, 0.2f, std::nullopt},           // leaves the grid
      {{3.9f, 1.0f, 0.3f}, 0.2f, std::nullopt},
      {{0.5f, 1.0f, 0.3f}, -0.1f, std::nullopt},          // negative radius: no room
      {{0.5f, 1.0f, 0.3f}, kNaN, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.raw_clearance_at(c.p, c.r), c.expected) << c.p.x << " r " << c.r;
    EXPECT_EQ(g.clearance_at(c.p, c.r), c.expected) << c.p.x << " r " << c.r;
  }
  for (float x : {0.3f, 0.6f, 3.1f, 3.4f}) EXPECT_EQ(g.surface_at(Vec3{x, 1.0f, 0.3f}), g.raw_surface_at(Vec3{x, 1.0f, 0.3f}));
}

TEST(ColumnQueries, ClearanceOverWholeTilesMatchesTheCellsUnderIt) {
  // Tiles 0 and 3 flat at 0, tile 2 flat at 0.5 throughout, tile 1 flat but for one raised sub-cell:
  // footprints over alike tiles, unlike ones and a mixed one must all give the room of their cells.
  std::vector<OpenColumn> columns{{SubCell{11, 3}, {{24, kOpenTop}}}};
  for (std::int32_t z = 0; z < 8; ++z)
    for (std::int32_t x = 16; x < 24; ++x) columns.push_back({SubCell{x, z}, {{16, 96}}});
  const TileGrid g = grid_from({"...."}).with_open_columns(std::move(columns));
  for (float r : {0.45f, 0.3f}) {
    for (float x = 0.0f; x < 8.0f; x += 0.05f) {
      const Vec3 p{x, 1.0f, 0.9f};
      std::optional<Surface> expected = Surface{-kInf, kInf};
      const auto first = [](float v) { return static_cast<std::int32_t>(std::floor(v * 4.0f)); };
      for (std::int32_t cz = first(p.z - r); cz <= first(p.z + r) && expected; ++cz) {
        for (std::int32_t cx = first(p.x - r); cx <= first(p.x + r) && expected; ++cx) {
          const auto cell = g.cached_surfaces(cx, cz);
          if (!cell || cell->size() != 1) {
            expected.reset();
            break;
          }
          expected->floor = std::max(expected->floor, (*cell)[0].floor);
          expected->top = std::min(expected->top, (*cell)[0].top);
        }
      }
      EXPECT_EQ(g.raw_clearance_at(p, r), expected) << "x " << x << " r " << r;
    }
  }
}

TEST(ColumnQueries, ClearanceIsNothingOverASolidSubCell) {
  const TileGrid g = grid_from({".#"}).with_open_columns({{SubCell{4, 4}, {}}});
  EXPECT_FALSE(g.raw_clearance_at(Vec3{1.0f, 1.0f, 1.0f}, 0.2f).has_value());
  EXPECT_TRUE(g.raw_clearance_at(Vec3{0.5f, 1.0f, 0.5f}, 0.2f).has_value());
  EXPECT_FALSE(g.raw_clearance_at(Vec3{1.9f, 1.0f, 0.5f}, 0.2f).has_value());  // reaches the '#' tile
}

// Diagonal at origin (ox, oy, oz): over the point (ox - 0.5, oz - 0.5) it occupies (oy, oy + 5).
PlacedGlacierDiagonal diagonal_at(float oy) { return {GlacierDiagonal{Vec3{0.0f, oy, 0.0f}}, 0}; }
const Vec3 kInsideDiagonal{-0.5f, 0.0f, -0.5f};

TEST(ColumnQueries, SubtractProfilesYieldsTheFreePartsInOrder) {
  struct Case {
    std::vector<PlacedGlacierDiagonal> solids;
    Surface interval;
    std::vector<Surface> expected;
  };
  const Case cases[] = {
      {{diagonal_at(2.0f)}, {0.0f, 10.0f}, {{0.0f, 2.0f}, {7.0f, 10.0f}}},
      {{diagonal_at(3.0f), diagonal_at(2.0f)}, {0.0f, 10.0f}, {{0.0f, 2.0f}, {8.0f, 10.0f}}},
      {{diagonal_at(-1.0f)}, {0.0f, 4.0f}, {}},
      {{diagonal_at(2.0f)}, {0.0f, kInf}, {{0.0f, 2.0f}, {7.0f, kInf}}},
      {{}, {5.0f, 5.0f}, {{5.0f, 5.0f}}},
      {{diagonal_at(20.0f)}, {5.0f, 5.0f}, {{5.0f, 5.0f}}},
      {{diagonal_at(3.0f)}, {5.0f, 4.0f}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drain(subtract_profiles({}, kInsideDiagonal, c.solids, c.interval.floor, c.interval.top, 0.0f)),
              c.expected);
  // Outside the diagonal's footprint nothing is taken out.
  const std::vector<PlacedGlacierDiagonal> one{diagonal_at(2.0f)};
  EXPECT_EQ(drain(subtract_profiles({}, Vec3{0.5f, 0.0f, 0.5f}, one, 0.0f, 10.0f, 0.0f)),
            (std::vector<Surface>{{0.0f, 10.0f}}));
}

TEST(GlacierSolidInterval, ButtressFollowsItsTaperAndUnderside) {
  const GlacierButtress b{Vec3{0.0f}};
  struct Case {
    float u, v, r;
    std::optional<float> lo;  // hi is always 5
  };
  const Case cases[] = {
      {0.0f, -1.5f, 0.0f, std::nullopt},
      {0.9f, -0.9f, 0.0f, 0.5f},  // 0.9 < 0.625 + 0.3375
      {0.5f, 0.9f, 0.0f, std::nullopt},  // 0.5 >= 0.625 - 0.3375
      {0.0f, -1.0f, 0.0f, std::nullopt},  // v + r <= -0.999999
      {0.0f, 1.0f, 0.0f, std::nullopt},
      {0.0f, -0.95f, 0.0f, 0.25f},
      {0.0f, -0.5f, 0.0f, (15.0f * -0.5f + 20.0f) / 7.0f},
      {0.0f, -1.5f, 0.6f, 0.0f},  // the footprint reaches v = -0.9, its lowest v is clamped to -1
  };
  for (const auto& c : cases) {
    const auto got = b.solid_interval(Vec3{c.u, 0.0f, c.v}, c.r);
    ASSERT_EQ(got.has_value(), c.lo.has_value()) << c.u << "," << c.v;
    if (!got) continue;
    EXPECT_NEAR(got->lo, *c.lo, 1e-6f) << c.u << "," << c.v;
    EXPECT_EQ(got->hi, 5.0f);
  }
  const auto raised = GlacierButtress{Vec3{10.0f, 2.0f, 10.0f}}.solid_interval(Vec3{10.0f, 0.0f, 10.3f}, 0.0f);
  ASSERT_TRUE(raised);
  EXPECT_NEAR(raised->lo, 2.0f + (15.0f * 0.3f + 20.0f) / 7.0f, 1e-5f);
  EXPECT_EQ(raised->hi, 7.0f);
}

TEST(GlacierSolidInterval, DiagonalFillsTheHalfBelowItsDiagonal) {
  struct Case {
    float x, z, r;
    bool inside;
  };
  const Case cases[] = {
      {-0.5f, -0.5f, 0.0f, true}, {0.5f, 0.5f, 0.0f, false}, {-0.5f, 0.6f, 0.0f, false},
      {0.2f, 0.3f, 0.3f, true},   // 0.5 < 0.6
      {-1.2f, -0.5f, 0.0f, false}, {-1.2f, -0.5f, 0.3f, true},
  };
  const PlacedGlacierDiagonal d = diagonal_at(0.0f);
  for (const auto& c : cases)
    EXPECT_EQ(d.solid_interval(Vec3{c.x, 0.0f, c.z}, c.r), c.inside ? std::optional(SolidInterval{0.0f, 5.0f}) : std::nullopt)
        << c.x << "," << c.z;
}

TEST(GlacierSolidInterval, QuarterTurnsRotateAboutTheOrigin) {
  // The world offset that lands on local (-0.5, -0.5), the filled half, for each turn.
  struct Case {
    std::uint8_t q;
    float dx, dz;
  };
  const Case cases[] = {{0, -0.5f, -0.5f}, {1, -0.5f, 0.5f}, {2, 0.5f, 0.5f}, {3, 0.5f, -0.5f}};
  for (const auto& c : cases) {
    const PlacedGlacierDiagonal d{GlacierDiagonal{Vec3{4.0f, 0.0f, 6.0f}}, c.q};
    EXPECT_TRUE(d.solid_interval(Vec3{4.0f + c.dx, 0.0f, 6.0f + c.dz}, 0.0f).has_value()) << int(c.q);
    EXPECT_FALSE(d.solid_interval(Vec3{4.0f - c.dx, 0.0f, 6.0f - c.dz}, 0.0f).has_value()) << int(c.q);
    // A buttress's wide foot sits at local v = -1: for q = 1 that is world dx = -1.
    const PlacedGlacierButtress b{GlacierButtress{Vec3{4.0f, 0.0f, 6.0f}}, c.q};
    const float foot_x = c.q == 1 ? -0.95f : c.q == 3 ? 0.95f : 0.0f;
    const float foot_z = c.q == 0 ? -0.95f : c.q == 2 ? 0.95f : 0.0f;
    EXPECT_NEAR(b.solid_interval(Vec3{4.0f + foot_x, 0.0f, 6.0f + foot_z}, 0.0f)->lo, 0.25f, 1e-5f) << int(c.q);
  }
}

TEST(ColumnQueries, GlacierSolidsCarveTheColumns) {
  // Diagonal kind 9 at tile (20, 30): corridor (13, 18) on the open side, solid (13, 18) on the
  // other; the buttress at tile (40, 30) stands on restored open sky from height 0.
  const DiagonalCell cell{20, 30, 9};
  const IntervalList sampled{{160, kOpenTop}};
  const ButtressPlacement b = uniform_buttress(40, 30, 0, sampled, {{0, kOpenTop}});
  auto cols = diagonal_sample(20, 30, 9);
  const auto bcols = tile_columns(40, 30, [&](int, int) { return sampled; });
  cols.insert(cols.end(), bcols.begin(), bcols.end());
  const TileGrid g =
      glacier_frame().with_open_columns(cols).with_buttress_batch(std::span(&b, 1), 0).with_diagonal_batch(std::span(&cell, 1));
  const float dx = glacier_centre(20);
  const float dz = glacier_centre(30);
  EXPECT_EQ(g.surface_at(Vec3{dx + 0.5f, 15.0f, dz + 0.5f}), (Surface{13.0f, 18.0f}));
  EXPECT_FALSE(g.surface_at(Vec3{dx - 0.5f, 15.0f, dz - 0.5f}).has_value());
  EXPECT_EQ(g.raw_surface_at(Vec3{dx - 0.5f, 15.0f, dz - 0.5f}), (Surface{13.0f, 18.0f}));

  const float bx = glacier_centre(40);
  const float bz = glacier_centre(30);
  const Vec3 under{bx, 0.0f, bz};  // local v = 0: underside (15*0 + 20) / 7
  EXPECT_EQ(g.column_intervals(under), (std::vector<Surface>{{0.0f, 20.0f / 7.0f}, {5.0f, kInf}}));
  EXPECT_EQ(g.surface_at(Vec3{bx, 6.0f, bz}), (Surface{5.0f, kInf}));
  EXPECT_EQ(g.tile_center(40, 30), Vec3(bx, 1.0f, bz));
  EXPECT_EQ(g.raw_clearance_at(Vec3{bx, 1.0f, bz}, 0.45f), (Surface{0.0f, kInf}));
  const auto room = g.clearance_at(Vec3{bx, 1.0f, bz}, 0.45f);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->floor, 0.0f);
  EXPECT_LT(room->top, 20.0f / 7.0f);
}

TEST(ColumnQueries, TileCentresAndPassability) {
  const TileGrid g = with_tile_heights(grid_from({".#"}, -2.0f, 0.0f),
                                       [](int, int) -> HeightRecord { return {80, kOpenTop, 0}; });
  EXPECT_EQ(g.tile_center(0, 0), Vec3(-1.0f, 3.5f, 1.0f));
  EXPECT_EQ(g.tile_center(1, 0), Vec3(1.0f, 1.0f, 1.0f));    // solid: no interval
  EXPECT_EQ(g.tile_center(-5, 9), Vec3(-11.0f, 1.0f, 19.0f));  // outside
  EXPECT_TRUE(g.passable(0, 0));
  for (const TileCell c : {TileCell{1, 0}, TileCell{-1, 0}, TileCell{2, 0}, TileCell{0, 1}})
    EXPECT_FALSE(g.passable(c[0], c[1]));
  EXPECT_TRUE(g.raw_surfaces_at(5.0f, 0.5f).empty());
  EXPECT_TRUE(g.raw_surfaces_at(kNaN, 0.5f).empty());
}

TEST(ColumnQueries, TileCentresStepIntoTheOpenHalfOfADiagonal) {
  const TileGrid g = glacier_with_diagonals({{20, 30, 12}});  // kind 12: one quarter turn
  const TileStanding s = g.tile_centers(20, 30);
  EXPECT_EQ(s.position, Vec3(glacier_centre(20) + 0.5f, 0.0f, glacier_centre(30) - 0.5f));
  EXPECT_EQ(s.intervals, (std::vector<Surface>{{13.0f, 18.0f}}));
  EXPECT_EQ(g.tile_centers(21, 30).position, Vec3(glacier_centre(21), 0.0f, glacier_centre(30)));
}

TEST(ColumnQueries, ShapesAlongNarrowsToOneTileOnlyForSmallBoxes) {
  const TileGrid g = glacier_with_diagonals({{20, 30, 9}, {60, 30, 9}});
  const float x = glacier_centre(20);
  const float z = glacier_centre(30);
  struct Case {
    float fx, fz, tx, tz, r;
    std::size_t count;
  };
  const Case cases[] = {
      {x, z, x, z, 0.45f, 1},
      {x + 30.0f, z, x + 30.0f, z, 0.45f, 0},
      {x, z, x + 2.5f, z, 0.0f, 1},          // within the next tile widened by one unit
      {x, z, x + 4.5f, z, 0.0f, 2},          // wider than any tile widened by one unit
      {x, z, x, z, 2.5f, 2},
      {x, z, x, z, -1.0f, 2},                // a negative radius keeps the full lists
      {-500.0f, z, -500.0f, z, 0.0f, 2},     // centred outside the grid
      {kNaN, z, x, z, 0.0f, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(g.shapes_along(c.fx, c.fz, c.tx, c.tz, c.r).diagonals.size(), c.count) << c.fx << " " << c.r;
  EXPECT_TRUE(grid_from({"."}).shapes_along(0.0f, 0.0f, 0.0f, 0.0f, 0.0f).empty());
}

}  // namespace
}  // namespace brindlemar::sim
