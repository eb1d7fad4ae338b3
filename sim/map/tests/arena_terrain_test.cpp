// The grid arenas' terrain data: tile counts, open areas and edge openings, lifts, the data
// forms each arena uses, and the glacier's solids.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "sim/map/arenas/terrain_data.hpp"
#include "sim/map/tests/arena_reach.hpp"

namespace brindlemar::sim {
namespace {

using test::built_arena;

char tile_char(std::uint8_t flags) {
  if ((flags & kTilePassable) == 0) return '#';
  if (flags & kTileMarkTilde) return '~';
  if (flags & kTileMarkBang) return '!';
  return '.';
}

struct Open {
  int col0, col1, row0, row1;
};

TEST(ArenaTerrain, TileCountsAndOpenAreas) {
  struct Case {
    MapId id;
    int dots, tildes, bangs;
    Open area;
  };
  const Case cases[] = {
      {MapId::VezuviroKeep, 4137, 89, 17, {9, 94, 8, 76}},
      {MapId::VezuviroKeepLab, 3387, 0, 0, {19, 104, 18, 86}},
      {MapId::VadarovoTemple, 4790, 0, 0, {0, 108, 26, 103}},
      {MapId::RorivuzeziRuins, 11279, 17, 0, {0, 118, 0, 116}},
      {MapId::DiderGlacier, 3894, 0, 0, {13, 108, 14, 118}},
  };
  for (const Case& c : cases) {
    const TileGrid& g = *built_arena(c.id).grid;
    std::map<char, int> counts;
    Open seen{g.width(), -1, g.height(), -1};
    for (int r = 0; r < g.height(); ++r)
      for (int k = 0; k < g.width(); ++k) {
        const char ch = tile_char(g.tiles()[static_cast<std::size_t>(r) * g.width() + static_cast<std::size_t>(k)]);
        ++counts[ch];
        if (ch == '#') continue;
        seen = {std::min(seen.col0, k), std::max(seen.col1, k), std::min(seen.row0, r), std::max(seen.row1, r)};
      }
    EXPECT_EQ(counts['.'], c.dots) << map_id_name(c.id);
    EXPECT_EQ(counts['~'], c.tildes) << map_id_name(c.id);
    EXPECT_EQ(counts['!'], c.bangs) << map_id_name(c.id);
    EXPECT_EQ(counts['#'], g.width() * g.height() - c.dots - c.tildes - c.bangs) << map_id_name(c.id);
    EXPECT_EQ(seen.col0, c.area.col0) << map_id_name(c.id);
    EXPECT_EQ(seen.col1, c.area.col1) << map_id_name(c.id);
    EXPECT_EQ(seen.row0, c.area.row0) << map_id_name(c.id);
    EXPECT_EQ(seen.row1, c.area.row1) << map_id_name(c.id);
  }
}

// Rows (or columns) in which the given edge column (or row) is open.
std::set<int> open_along(const TileGrid& g, bool column, int at) {
  std::set<int> out;
  const int n = column ? g.height() : g.width();
  for (int i = 0; i < n; ++i)
    if (column ? g.passable(at, i) : g.passable(i, at)) out.insert(i);
  return out;
}

std::set<int> span(int a, int b) {
  std::set<int> out;
  for (int i = a; i <= b; ++i) out.insert(i);
  return out;
}

TEST(ArenaTerrain, EdgeOpenings) {
  struct Case {
    MapId id;
    bool column;  // an edge column, open along these rows; else an edge row, open along columns
    int at;
    std::set<int> open;
  };
  const Case cases[] = {
      {MapId::VezuviroKeep, true, 94, span(44, 64)},
      {MapId::VadarovoTemple, true, 0, span(37, 47)},
      {MapId::VadarovoTemple, true, 108, span(37, 47)},
      {MapId::RorivuzeziRuins, true, 0, span(53, 76)},
      {MapId::RorivuzeziRuins, false, 0, span(41, 78)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_along(*built_arena(c.id).grid, c.column, c.at), c.open) << map_id_name(c.id) << " " << c.at;
}

TEST(ArenaTerrain, LevitatorsStandOnTheirListedTiles) {
  struct Case {
    MapId id;
    std::set<std::pair<int, int>> lifts;
  };
  const Case cases[] = {
      {MapId::VezuviroKeep, {}},
      {MapId::VezuviroKeepLab, {}},
      {MapId::VadarovoTemple, {{0, 42}, {108, 42}, {55, 102}}},
      {MapId::RorivuzeziRuins, {{58, 6}, {58, 47}, {30, 58}, {49, 62}, {50, 62}, {66, 62}, {67, 62}, {2, 66}, {55, 66},
                                {61, 66}, {87, 67}, {117, 69}, {74, 72}, {75, 72}, {24, 79}, {49, 80}, {50, 80}}},
      {MapId::DiderGlacier, {{74, 32}, {46, 33}, {60, 33}, {62, 37}, {37, 38}, {47, 40}, {80, 44}, {56, 48}, {70, 71}}},
  };
  for (const Case& c : cases) {
    const TileGrid& g = *built_arena(c.id).grid;
    std::set<std::pair<int, int>> lifts;
    for (int r = 0; r < g.height(); ++r)
      for (int k = 0; k < g.width(); ++k)
        if (g.tiles()[static_cast<std::size_t>(r) * g.width() + static_cast<std::size_t>(k)] & kTileLevitator) {
          lifts.insert({k, r});
          EXPECT_TRUE(g.passable(k, r)) << map_id_name(c.id) << " lift " << k << "," << r;
        }
    EXPECT_EQ(lifts, c.lifts) << map_id_name(c.id);
  }
}

TEST(ArenaTerrain, HeightRecordsOrOpenColumnsCoverEveryOpenTile) {
  for (MapId id : {MapId::VezuviroKeep, MapId::VadarovoTemple, MapId::RorivuzeziRuins}) {
    const TileGrid& g = *built_arena(id).grid;
    EXPECT_EQ(g.heights().size(), std::size_t{g.width()} * g.height()) << map_id_name(id);
    EXPECT_TRUE(g.open_columns().empty()) << map_id_name(id);
  }
  // The column arenas give every sub-cell of every open tile explicitly, so nothing falls back
  // to the open-sky column of a grid without heights.
  for (MapId id : {MapId::VezuviroKeepLab, MapId::DiderGlacier}) {
    const TileGrid& g = *built_arena(id).grid;
    EXPECT_TRUE(g.heights().empty()) << map_id_name(id);
    std::size_t open_tiles = 0;
    for (std::uint8_t f : g.tiles()) open_tiles += (f & kTilePassable) != 0;
    EXPECT_EQ(g.open_columns().size(), open_tiles * 64) << map_id_name(id);
  }
}

TEST(ArenaTerrain, GlacierSolids) {
  const GlacierTerrain& data = arenas::glacier_terrain();
  const std::size_t batch_sizes[4] = {28, 19, 74, 53};
  for (std::size_t b = 0; b < 4; ++b) EXPECT_EQ(data.buttress_batches[b].size(), batch_sizes[b]) << "batch " << b;

  // The built grid holds them in batch order with the batches' turns.
  const TileGrid& g = *built_arena(MapId::DiderGlacier).grid;
  ASSERT_EQ(g.glacier_buttresses().size(), 174u);
  const std::uint8_t turns[4] = {0, 2, 1, 3};
  std::size_t i = 0;
  for (std::size_t b = 0; b < 4; ++b)
    for (std::size_t k = 0; k < batch_sizes[b]; ++k, ++i) EXPECT_EQ(g.glacier_buttresses()[i].quarter_turns, turns[b]);

  std::map<int, int> kinds;
  for (const DiagonalCell& d : data.diagonals) {
    ++kinds[d.tile];
    EXPECT_TRUE(d.col >= 13 && d.col <= 108 && d.row >= 24 && d.row <= 114) << d.col << "," << d.row;
  }
  EXPECT_EQ(kinds, (std::map<int, int>{{9, 53}, {10, 60}, {11, 45}, {12, 39}}));
  EXPECT_EQ(g.glacier_diagonals().size(), 197u);
}

}  // namespace
}  // namespace brindlemar::sim
