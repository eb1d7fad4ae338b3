#pragma once
// The compiled-in terrain of the five large arenas, in the compact forms the arena builders
// expand. One data file per arena defines its accessor; the arena generator writes those files.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {

// `count` tiles in a row-major run share one height record; count 0 is skipped.
struct HeightRun {
  std::uint16_t count = 0;
  HeightRecord record{};
};

// An arena's distinct interval lists: list i is intervals[list_starts[i] .. list_starts[i + 1]].
struct IntervalTable {
  std::span<const ColumnInterval> intervals;
  std::span<const std::uint32_t> list_starts;
};

// A buttress placement whose 128 columns (sampled 0..63, restored 64..127) are list indices into
// the arena's interval table.
struct ButtressRecord {
  TileCell cell{};
  std::int16_t base = 0;
  std::array<std::uint16_t, 128> columns{};
};

// Tile rows plus height records (Keep, Temple, Ruins).
struct HeightTerrain {
  std::span<const std::string_view> rows;
  std::span<const HeightRun> height_runs;
  std::span<const ProfileEntry> profiles;
};

// Tile rows plus open columns as runs over the interval table (Keep Lab).
struct ColumnTerrain {
  std::span<const std::string_view> rows;
  IntervalTable lists;
  std::span<const OpenColumnRun> runs;
};

// The glacier: open columns, then four buttress batches (turned 0, 2, 1, 3 quarter turns), then
// the diagonal cells.
struct GlacierTerrain {
  ColumnTerrain columns;
  std::array<std::span<const ButtressRecord>, 4> buttress_batches;
  std::span<const DiagonalCell> diagonals;
};

namespace arenas {
const HeightTerrain& keep_terrain();
const HeightTerrain& temple_terrain();
const HeightTerrain& ruins_terrain();
const ColumnTerrain& keep_lab_terrain();
const GlacierTerrain& glacier_terrain();
}  // namespace arenas

}  // namespace brindlemar::sim
