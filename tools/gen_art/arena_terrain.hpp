#pragma once
// A grid arena's columns as the terrain mesher draws them: the rules' open intervals of every
// sub-cell, closed off by a base under the lowest floor and by drawn caps over walls and roofed
// passages, with a role for every floor (shrine, pool, water, ramp or plain floor).

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/map/map_def.hpp"
#include "tools/gen_art/terrain_mesh.hpp"

namespace brindlemar::gen_art::terrain {

struct ArenaFieldOptions {
  // A wall is drawn this many units over the highest floor within two tiles of it.
  std::int32_t margin_units = 4;
};

// The rules' open intervals of one sub-cell, 1/32 units; kSky as a top is open above.
inline constexpr std::int32_t kSky = 0x7fffffff;
struct Interval {
  std::int32_t floor, top;
};

class ArenaField {
 public:
  // The grid plus a ring of one tile around it, which stands as wall at the cap of the tile
  // inside the grid next to it.
  static constexpr int kRing = 8;

  // `adjust` may rework the segments of a sub-cell (grid sub-cell coordinates) before they are
  // stored; the keep lab hands its fixtures to their own models there.
  using Adjust = std::function<void(int sx, int sz, std::vector<Segment>& column)>;
  ArenaField(const sim::MapDef& map, const ArenaFieldOptions& options, const Adjust& adjust = {});

  const ColumnField& field() const { return field_; }
  const sim::TileGrid& grid() const { return grid_; }
  // The drawn cap of a tile (grid tile coordinates, clamped to the grid), 1/32 units.
  std::int32_t tile_cap(int col, int row) const;
  // The rules' intervals of a grid sub-cell; empty outside the grid.
  const std::vector<Interval>& intervals(int sx, int sz) const;
  // The texture origin that lines floor stones up with the tiles.
  glm::vec2 tile_origin() const { return grid_.origin(); }

 private:
  const sim::TileGrid& grid_;
  int sw_, sh_;
  std::vector<std::vector<Interval>> cells_;
  std::vector<std::int32_t> caps_;
  ColumnField field_;
};

}  // namespace brindlemar::gen_art::terrain
