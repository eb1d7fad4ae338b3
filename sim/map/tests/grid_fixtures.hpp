#pragma once
// Small grids built in the tests.
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim::test {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline TileGrid grid_from(const std::vector<std::string>& rows, float ox = 0.0f, float oz = 0.0f) {
  std::vector<std::string_view> views(rows.begin(), rows.end());
  return TileGrid::from_rows(views, ox, oz);
}

// All tiles open; (col, row) pairs listed in `solid` are '#'.
inline std::vector<std::string> open_rows(int w, int h, std::vector<TileCell> solid = {}) {
  std::vector<std::string> rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
  for (auto [c, r] : solid) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = '#';
  return rows;
}

// Height record per tile from a function of (col, row); profile 0 is flat.
inline TileGrid with_tile_heights(TileGrid grid, const std::function<HeightRecord(int, int)>& at,
                                  std::vector<ProfileEntry> profiles = {ProfileEntry{0, {}}}) {
  std::vector<HeightRecord> records;
  for (int r = 0; r < grid.height(); ++r)
    for (int c = 0; c < grid.width(); ++c) records.push_back(at(c, r));
  return std::move(grid).with_heights(std::move(records), profiles);
}

// The 64 sub-cells of one tile, each with the list chosen by (in-tile row, in-tile column).
inline std::vector<OpenColumn> tile_columns(int col, int row,
                                            const std::function<IntervalList(int, int)>& list_at) {
  std::vector<OpenColumn> out;
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) out.push_back(OpenColumn{SubCell{8 * col + k, 8 * row + r}, list_at(r, k)});
  return out;
}

inline const IntervalList kDiagonalCorridor{{416, 576}};

// Open columns a diagonal tile of the given kind must hold before its batch.
inline std::vector<OpenColumn> diagonal_sample(int col, int row, int kind) {
  return tile_columns(col, row, [kind](int r, int k) {
    const bool open = kind == 9 ? r + k > 7 : kind == 10 ? k < r : kind == 11 ? r + k < 8 : k >= r;
    return open ? kDiagonalCorridor : IntervalList{};
  });
}

// The 128 by 128 glacier frame at (-128, -128), every tile open.
inline TileGrid glacier_frame() { return grid_from(open_rows(128, 128), -128.0f, -128.0f); }

inline float glacier_centre(int i) { return static_cast<float>(2 * i - 127); }

// A glacier frame holding one diagonal of each listed kind at the given tiles.
inline TileGrid glacier_with_diagonals(const std::vector<DiagonalCell>& cells) {
  std::vector<OpenColumn> cols;
  for (const auto& c : cells) {
    auto t = diagonal_sample(c.col, c.row, c.tile);
    cols.insert(cols.end(), t.begin(), t.end());
  }
  return glacier_frame().with_open_columns(std::move(cols)).with_diagonal_batch(cells);
}

// A buttress placement whose tile holds `sampled` everywhere and gets `restored`.
inline ButtressPlacement uniform_buttress(int col, int row, std::int16_t base, const IntervalList& sampled,
                                          const IntervalList& restored) {
  ButtressPlacement p;
  p.cell = {col, row};
  p.base = base;
  for (int i = 0; i < 64; ++i) {
    p.columns[static_cast<std::size_t>(i)] = sampled;
    p.columns[static_cast<std::size_t>(64 + i)] = restored;
  }
  return p;
}

inline TileGrid glacier_with_buttress(int col, int row, std::uint8_t quarter_turns, std::int16_t base = 0) {
  const IntervalList sampled{{160, kOpenTop}};
  const IntervalList restored{{0, kOpenTop}};
  const ButtressPlacement p = uniform_buttress(col, row, base, sampled, restored);
  return glacier_frame()
      .with_open_columns(tile_columns(col, row, [&](int, int) { return sampled; }))
      .with_buttress_batch(std::span(&p, 1), quarter_turns);
}

}  // namespace brindlemar::sim::test
