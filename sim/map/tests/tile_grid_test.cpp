// Grid construction: tile rows, height records, open columns, levitators, glacier batches, caches.
#include <gtest/gtest.h>

#include <thread>

#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {
namespace {

using namespace test;

TEST(TileGridRows, DecodesFlagsRowMajor) {
  const TileGrid g = grid_from({"#.", "~!"}, 3.0f, -4.0f);
  EXPECT_EQ(g.width(), 2);
  EXPECT_EQ(g.height(), 2);
  EXPECT_EQ(g.origin(), engine::Vec2(3.0f, -4.0f));
  EXPECT_EQ(std::vector<std::uint8_t>(g.tiles().begin(), g.tiles().end()),
            (std::vector<std::uint8_t>{0, 1, 3, 5}));
}

TEST(TileGridRowsDeathTest, RefusesBrokenRows) {
  struct Case {
    std::vector<std::string> rows;
    const char* message;
  };
  const Case cases[] = {
      {{".x."}, "unknown tile char 'x'"},
      {{"...", "...."}, "TileGrid rows must be equal length"},
      {{}, "TileGrid needs at least one row"},
  };
  for (const auto& c : cases) EXPECT_DEATH((void)grid_from(c.rows), c.message) << c.message;
}

TEST(TileGridSurfaces, FollowTheSubCellRule) {
  // Tile (0,0) flat; tile (1,0) floor 64 raised by a profile; tile (2,0) solid; tile (3,0)
  // with a ceiling lowered by a profile.
  Profile raise{};
  raise[3 * 8 + 5] = 16;  // in-tile row 3, column 5
  Profile lower{};
  lower[64 + 0] = 32;
  const TileGrid g = with_tile_heights(grid_from({"..#."}),
                                       [](int c, int) -> HeightRecord {
                                         if (c == 1) return {64, kOpenTop, 5};
                                         if (c == 3) return {0, 320, 7};
                                         return {0, kOpenTop, 0};
                                       },
                                       {{0, {}}, {5, raise}, {7, lower}});
  struct Case {
    int x, z;
    std::vector<Surface> expected;
  };
  const Case cases[] = {
      {0, 0, {{0.0f, kInf}}},
      {8 + 5, 3, {{2.5f, kInf}}},  // (64 + 16) / 32
      {8 + 4, 3, {{2.0f, kInf}}},
      {16, 0, {}},                 // solid tile
      {24, 0, {{0.0f, 9.0f}}},     // (320 - 32) / 32
      {25, 0, {{0.0f, 10.0f}}},
  };
  for (const auto& c : cases) {
    const auto got = g.cached_surfaces(c.x, c.z);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::vector<Surface>(got->begin(), got->end()), c.expected) << c.x << "," << c.z;
  }
  EXPECT_FALSE(g.cached_surfaces(-1, 0).has_value());
  EXPECT_FALSE(g.cached_surfaces(32, 0).has_value());
  EXPECT_FALSE(g.cached_surfaces(0, 8).has_value());
}

TEST(TileGridSurfaces, WithoutHeightsEveryPassableSubCellIsOpenSky) {
  const TileGrid g = grid_from({".~", "!#"});
  for (int z = 0; z < 16; ++z) {
    for (int x = 0; x < 16; ++x) {
      const auto got = g.cached_surfaces(x, z);
      const bool solid = x >= 8 && z >= 8;
      ASSERT_EQ(got->size(), solid ? 0u : 1u);
      if (!solid) {
        EXPECT_EQ((*got)[0], (Surface{0.0f, kInf}));
      }
    }
  }
}

TEST(TileGridSurfaces, LaterProfileWithTheSameIdWins) {
  Profile first{};
  first[0] = 32;
  Profile second{};
  second[0] = 64;
  const TileGrid g = with_tile_heights(grid_from({"."}), [](int, int) -> HeightRecord { return {0, kOpenTop, 1}; },
                                       {{1, first}, {0, {}}, {1, second}});
  EXPECT_EQ((*g.cached_surfaces(0, 0))[0].floor, 2.0f);
}

TEST(TileGridSurfaces, EmptyOpenColumnMakesASolidSubCell) {
  const TileGrid g = with_tile_heights(grid_from({"."}), [](int, int) -> HeightRecord { return {0, kOpenTop, 0}; })
                         .with_open_columns({{SubCell{2, 3}, {}}, {SubCell{4, 4}, {{0, 32}, {64, kOpenTop}}}});
  EXPECT_TRUE(g.cached_surfaces(2, 3)->empty());
  EXPECT_EQ(std::vector<Surface>(g.cached_surfaces(4, 4)->begin(), g.cached_surfaces(4, 4)->end()),
            (std::vector<Surface>{{0.0f, 1.0f}, {2.0f, kInf}}));
  EXPECT_EQ(g.cached_surfaces(2, 4)->size(), 1u);
}

TEST(TileGridHeightsDeathTest, RefusesBrokenRecords) {
  // The missing profile is named by the record of a solid tile.
  EXPECT_DEATH((void)with_tile_heights(grid_from({".#"}),
                                       [](int c, int) -> HeightRecord { return {0, kOpenTop, std::int16_t(c == 1 ? 9 : 0)}; }),
               "every height record names a profile");
  EXPECT_DEATH((void)grid_from({".."}).with_heights({{0, kOpenTop, 0}}, std::vector<ProfileEntry>{{0, {}}}),
               "height records cover every tile");
}

TEST(TileGridLevitators, SetOnlyOnOpenTiles) {
  const std::vector<TileCell> cells{{1, 0}, {0, 1}};
  const TileGrid g = grid_from({"#~", "!."}).with_levitators(cells);
  EXPECT_EQ(std::vector<std::uint8_t>(g.tiles().begin(), g.tiles().end()),
            (std::vector<std::uint8_t>{0, 3 | 8, 5 | 8, 1}));
  EXPECT_TRUE(g.in_levitator(Vec3{3.0f, 0.0f, 1.0f}));
  EXPECT_FALSE(g.in_levitator(Vec3{3.0f, 0.0f, 3.0f}));
  EXPECT_FALSE(g.in_levitator(Vec3{-1.0f, 0.0f, 1.0f}));

  for (const TileCell bad : {TileCell{0, 0}, TileCell{2, 0}, TileCell{0, -1}})
    EXPECT_DEATH((void)grid_from({"#~", "!."}).with_levitators(std::span(&bad, 1)),
                 "levitator must be inside open terrain");
}

TEST(TileGridOpenColumnsDeathTest, RefusesBrokenColumns) {
  struct Case {
    std::vector<OpenColumn> columns;
    const char* message;
  };
  const Case cases[] = {
      {{{SubCell{0, 0}, {{10, 10}}}}, "floor < top"},
      {{{SubCell{0, 0}, {{0, 32}, {32, 64}}}}, "ascend with a gap"},
      {{{SubCell{0, 0}, {{0, 32}, {16, 64}}}}, "ascend with a gap"},
      {{{SubCell{1, 1}, {}}, {SubCell{1, 1}, {}}}, "not given twice"},
      {{{SubCell{8, 0}, {}}}, "passable tile"},
      {{{SubCell{16, 0}, {}}}, "inside the grid"},
      {{{SubCell{0, -1}, {}}}, "inside the grid"},
  };
  for (const auto& c : cases) EXPECT_DEATH((void)grid_from({".#"}).with_open_columns(c.columns), c.message);
}

TEST(TileGridTable, SharesIdenticalListsInOrderOfFirstAppearance) {
  const TileGrid flat = grid_from(open_rows(3, 2));
  const SurfaceTable& one = flat.surface_table();
  EXPECT_EQ(one.list_starts, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(one.cell_lists.size(), 3u * 8 * 2 * 8);

  // Row-major walk: sub-cell (1, 0) is met first, then the solid tile at x = 8.
  const TileGrid mixed = grid_from({".#"}).with_open_columns({{SubCell{1, 0}, {{0, 32}}}, {SubCell{0, 5}, {{0, 32}}}});
  const SurfaceTable& t = mixed.surface_table();
  EXPECT_EQ(t.list_starts, (std::vector<std::uint32_t>{0, 1, 2, 2}));
  EXPECT_EQ(t.surfaces, (std::vector<Surface>{{0.0f, kInf}, {0.0f, 1.0f}}));
  EXPECT_EQ(t.cell_lists[0], 0u);
  EXPECT_EQ(t.cell_lists[1], 1u);
  EXPECT_EQ(t.cell_lists[8], 2u);
  EXPECT_EQ(t.cell_lists[5 * 16], 1u);
}

TEST(TileGridRuns, DecodePackedSubCellsAcrossRows) {
  const std::vector<IntervalList> lists{{}, {{0, 32}}};
  const OpenColumnRun runs[] = {{1022, 3, 1}, {5 + 1024 * 7, 1, 0}};
  const auto cols = open_column_runs(runs, lists);
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[0].cell, (SubCell{1022, 0}));
  EXPECT_EQ(cols[1].cell, (SubCell{1023, 0}));
  EXPECT_EQ(cols[2].cell, (SubCell{0, 1}));
  EXPECT_EQ(cols[2].intervals, lists[1]);
  EXPECT_EQ(cols[3].cell, (SubCell{5, 7}));
  EXPECT_TRUE(cols[3].intervals.empty());
}

TEST(TileGridButtress, RestoresColumnsAndPlacesTheSolid) {
  const TileGrid g = glacier_with_buttress(10, 20, 2, 64);
  ASSERT_EQ(g.glacier_buttresses().size(), 1u);
  const auto& b = g.glacier_buttresses()[0];
  EXPECT_EQ(b.shape.origin, Vec3(glacier_centre(10), 2.0f, glacier_centre(20)));
  EXPECT_EQ(b.quarter_turns, 2);
  EXPECT_EQ(g.open_columns().at(SubCell{80 + 7, 160 + 7}), (IntervalList{{0, kOpenTop}}));
}

TEST(TileGridButtressDeathTest, ChecksTheWholeBatchFirst) {
  const IntervalList sampled{{16, 48}};
  const auto sampled_tile = [&](int col, int row) { return tile_columns(col, row, [&](int, int) { return sampled; }); };
  auto prepared = [&] {
    auto cols = sampled_tile(3, 4);
    auto more = sampled_tile(5, 4);
    cols.insert(cols.end(), more.begin(), more.end());
    return glacier_frame().with_open_columns(cols);
  };
  const auto covering = uniform_buttress(3, 4, 0, sampled, {{0, 64}});
  EXPECT_EQ(prepared().with_buttress_batch(std::span(&covering, 1), 0).glacier_buttresses().size(), 1u);

  struct Case {
    std::vector<ButtressPlacement> batch;
    const char* message;
  };
  const Case cases[] = {
      {{uniform_buttress(3, 4, 0, sampled, {{0, 40}})}, "restored column covers"},
      {{uniform_buttress(5, 4, 0, sampled, {{0, 64}}), uniform_buttress(3, 4, 0, sampled, {{0, 64}})},
       "strictly increase by row, then column"},
      {{uniform_buttress(4, 4, 0, sampled, {{0, 64}})}, "TILE51 column missing"},
      {{uniform_buttress(3, 4, 0, {{16, 50}}, {{0, 64}})},
       "TILE51 sampled column or another contributor changed at \\(24, 32\\)"},
      {{uniform_buttress(3, 128, 0, sampled, {{0, 64}})}, "inside open terrain"},
  };
  for (const auto& c : cases) EXPECT_DEATH((void)prepared().with_buttress_batch(c.batch, 0), c.message);

  // Not the glacier frame: refused before anything else is looked at.
  const TileGrid small = grid_from(open_rows(4, 4));
  EXPECT_DEATH((void)TileGrid(small).with_buttress_batch(std::span(&covering, 1), 0), "128 by 128");
  // The same tile restored twice.
  EXPECT_DEATH((void)glacier_with_buttress(3, 4, 0).with_open_columns(sampled_tile(3, 4)),
               "not given twice");
  EXPECT_DEATH(
      {
        auto g = prepared().with_buttress_batch(std::span(&covering, 1), 0);
        auto again = uniform_buttress(3, 4, 0, {{0, 64}}, {{0, 64}});
        (void)std::move(g).with_buttress_batch(std::span(&again, 1), 1);
      },
      "buttress cell already restored");
}

TEST(TileGridDiagonal, OpensTheTileAndPlacesTheSolid) {
  const TileGrid g = glacier_with_diagonals({{20, 30, 9}, {21, 30, 10}, {20, 31, 11}, {21, 31, 12}});
  ASSERT_EQ(g.glacier_diagonals().size(), 4u);
  const std::uint8_t turns[] = {0, 3, 2, 1};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g.glacier_diagonals()[i].quarter_turns, turns[i]);
  EXPECT_EQ(g.glacier_diagonals()[0].shape.origin, Vec3(glacier_centre(20), 13.0f, glacier_centre(30)));
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) EXPECT_EQ(g.open_columns().at(SubCell{160 + k, 240 + r}), kDiagonalCorridor);
}

TEST(TileGridDiagonalDeathTest, ExpectsTheSampledOpenSide) {
  // Kind 9 is open where r + k > 7: (416, 576) at row 7, column 1 and nothing at row 0, column 0.
  auto sample = diagonal_sample(10, 40, 9);
  EXPECT_EQ(sample[7 * 8 + 1].intervals, kDiagonalCorridor);
  EXPECT_TRUE(sample[0].intervals.empty());
  const DiagonalCell cell{10, 40, 9};
  auto broken = sample;
  broken[7 * 8 + 1].intervals = {};
  EXPECT_DEATH((void)glacier_frame().with_open_columns(broken).with_diagonal_batch(std::span(&cell, 1)),
               "TILE9 sampled column or another contributor changed at \\(81, 327\\)");
  const DiagonalCell unordered[] = {{11, 40, 9}, {10, 40, 9}};
  EXPECT_DEATH((void)glacier_frame().with_diagonal_batch(unordered), "duplicate or unordered diagonal cells");
  const DiagonalCell wrong_kind{10, 40, 8};
  EXPECT_DEATH((void)glacier_frame().with_open_columns(sample).with_diagonal_batch(std::span(&wrong_kind, 1)),
               "9 to 12");
  EXPECT_DEATH((void)glacier_with_diagonals({cell}).with_diagonal_batch({}), "diagonal batch already restored");
  EXPECT_DEATH((void)glacier_with_buttress(10, 40, 0).with_diagonal_batch(std::span(&cell, 1)),
               "diagonal overlaps restored buttress cell");
}

TEST(TileGridCache, BuiltOnceSharedByCopiesAndDroppedByBuilderSteps) {
  TileGrid g = glacier_with_buttress(3, 4, 0);
  EXPECT_FALSE(g.prepared());
  const TileGrid cold_copy = g;

  // Many first readers at once: one table, the same for all.
  std::vector<const SurfaceTable*> seen(8, nullptr);
  {
    std::vector<std::jthread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i)
      readers.emplace_back([&, i] {
        (void)g.clearance_at(Vec3{-120.0f, 0.0f, -120.0f}, 0.45f);
        seen[i] = &g.surface_table();
      });
  }
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  g.prepare();
  EXPECT_TRUE(g.prepared());

  const TileGrid warm_copy = g;
  EXPECT_TRUE(warm_copy.prepared());
  EXPECT_EQ(&warm_copy.surface_table(), &g.surface_table());
  EXPECT_FALSE(cold_copy.prepared());
  EXPECT_EQ(cold_copy, g);

  const std::vector<TileCell> lift{{0, 0}};
  const TileGrid lifted = TileGrid(g).with_levitators(lift);
  EXPECT_TRUE(lifted.prepared());
  const TileGrid changed = TileGrid(g).with_open_columns({{SubCell{0, 0}, {}}});
  EXPECT_FALSE(changed.prepared());
  EXPECT_TRUE(changed.cached_surfaces(0, 0)->empty());
  EXPECT_EQ(g.cached_surfaces(0, 0)->size(), 1u);
}

}  // namespace
}  // namespace brindlemar::sim
