// Vertical questions of a TileGrid: surfaces, free intervals, clearances, tile centres.
#include <cmath>
#include <cstdint>

#include "core/num.hpp"
#include "sim/map/detail/column.hpp"
#include "sim/map/detail/num.hpp"
#include "sim/map/detail/odd_input.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {

using namespace map_detail;

namespace {

// The room over the sub-cells [x0, x1] x [z0, z1] when every tile under them is one surface throughout:
// the highest of their floors and the lowest of their tops. Those values hold neither NaN nor a
// negative zero, so taken tile by tile they give the same bits as taken cell by cell.
std::optional<Surface> whole_tiles_room(const SurfaceTable& table, std::int64_t width, std::int64_t x0,
                                        std::int64_t z0, std::int64_t x1, std::int64_t z1) {
  float floor = -kInf;
  float top = kInf;
  for (std::int64_t r = z0 >> 3; r <= z1 >> 3; ++r) {
    for (std::int64_t c = x0 >> 3; c <= x1 >> 3; ++c) {
      const Surface& t = table.tile_sole[static_cast<std::size_t>(r * width + c)];
      if (std::isnan(t.floor)) return std::nullopt;
      floor = core::max_num(floor, t.floor);
      top = core::min_num(top, t.top);
    }
  }
  return Surface{floor, top};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free intervals

FreeIntervals::FreeIntervals(std::span<const PlacedGlacierButtress> buttresses, Vec3 centre,
                             std::span<const PlacedGlacierDiagonal> diagonals, float floor, float top,
                             float radius)
    : cursor_(floor), top_(top), degenerate_(floor >= top) {
  collect_solids(solids_, buttresses, diagonals, centre, radius);
}

std::optional<Surface> FreeIntervals::next() {
  if (done_) return std::nullopt;
  SubtractCursor c{solids_.view(), cursor_, top_, degenerate_, done_};
  auto out = c.next();
  cursor_ = c.cursor;
  done_ = c.done;
  return out;
}

FreeIntervals subtract_profiles(std::span<const PlacedGlacierButtress> buttresses, Vec3 centre,
                                std::span<const PlacedGlacierDiagonal> diagonals, float floor, float top,
                                float radius) {
  return FreeIntervals(buttresses, centre, diagonals, floor, top, radius);
}

// ---------------------------------------------------------------------------------------------
// Tiles and sub-cells

bool TileGrid::passable(std::int32_t col, std::int32_t row) const {
  return tile_inside(col, row) && (tile_flags(col, row) & kTilePassable) != 0;
}

bool TileGrid::in_levitator(Vec3 p) const {
  const std::int32_t col = cell_index((p.x - origin_.x) * 0.5f);
  const std::int32_t row = cell_index((p.z - origin_.y) * 0.5f);
  return tile_inside(col, row) && (tile_flags(col, row) & kTileLevitator) != 0;
}

std::span<const Surface> TileGrid::cell_surfaces(const SurfaceTable& table, std::int64_t x,
                                                 std::int64_t z) const {
  const std::int64_t w8 = std::int64_t{width_} * 8;
  if (x < 0 || z < 0 || x >= w8 || z >= std::int64_t{height_} * 8) return {};
  return table.list(table.cell_lists[static_cast<std::size_t>(z * w8 + x)]);
}

std::optional<std::span<const Surface>> TileGrid::cached_surfaces(std::int32_t x, std::int32_t z) const {
  if (x < 0 || z < 0 || x >= std::int32_t{width_} * 8 || z >= std::int32_t{height_} * 8) return std::nullopt;
  return cell_surfaces(surface_table(), x, z);
}

std::span<const Surface> TileGrid::raw_surfaces_at(float x, float z) const {
  return cell_surfaces(surface_table(), cell_index((x - origin_.x) * 4.0f), cell_index((z - origin_.y) * 4.0f));
}

std::optional<Surface> TileGrid::raw_surface_at(Vec3 p) const {
  if (const Surface* s = nearest_surface(raw_surfaces_at(p.x, p.z), p.y)) return *s;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Columns with the glacier solids taken out

template <typename F>
void TileGrid::for_each_column_interval(Vec3 p, F&& visit) const {
  const ShapeLists shapes = shapes_along(p.x, p.z, p.x, p.z, 0.0f);
  const std::span<const Surface> raw = raw_surfaces_at(p.x, p.z);
  if (shapes.empty()) {
    // Without solids every raw surface passes whole.
    for (const Surface& s : raw)
      if (!visit(s)) return;
    return;
  }
  SmallVec<SolidInterval, 24> solids;
  collect_solids(solids, shapes.buttresses, shapes.diagonals, p, 0.0f);
  for (const Surface& s : raw) {
    SubtractCursor c{solids.view(), s.floor, s.top, s.floor >= s.top, false};
    while (auto free = c.next())
      if (!visit(*free)) return;
  }
}

std::vector<Surface> TileGrid::column_intervals(Vec3 p) const {
  std::vector<Surface> out;
  for_each_column_interval(p, [&](Surface s) {
    out.push_back(s);
    return true;
  });
  return out;
}

std::optional<Surface> TileGrid::surface_at(Vec3 p) const {
  NearestSurface best(p.y);
  for_each_column_interval(p, [&](Surface s) {
    best.offer(s);
    return true;
  });
  return best.result();
}

bool TileGrid::clear_at(Vec3 p) const {
  const auto s = surface_at(p);
  return s && s->floor <= p.y && p.y <= s->top;
}

std::optional<Surface> TileGrid::raw_clearance_at(Vec3 p, float r) const {
  if (!(r >= 0.0f)) {
    note_odd_input(OddInput::Radius);
    return std::nullopt;
  }
  const SurfaceTable& table = surface_table();
  const std::int64_t z0 = cell_index((p.z - r - origin_.y) * 4.0f);
  const std::int64_t z1 = cell_index((p.z + r - origin_.y) * 4.0f);
  const std::int64_t x0 = cell_index((p.x - r - origin_.x) * 4.0f);
  const std::int64_t x1 = cell_index((p.x + r - origin_.x) * 4.0f);
  float floor = -kInf;
  float top = kInf;
  const std::int64_t w8 = std::int64_t{width_} * 8;
  if (x0 >= 0 && z0 >= 0 && x1 < w8 && z1 < std::int64_t{height_} * 8) {
    // The footprint lies inside the grid, so no cell can end the query early; the order of the
    // cells cannot change a maximum or a minimum.
    if (const auto room = whole_tiles_room(table, width_, x0, z0, x1, z1)) return room;
    for (std::int64_t z = z0; z <= z1; ++z) {
      const Surface* row = table.sole.data() + z * w8;
      for (std::int64_t x = x0; x <= x1; ++x) {
        const Surface* s = &row[x];
        if (std::isnan(s->floor)) {
          s = nearest_surface(table.list(table.cell_lists[static_cast<std::size_t>(z * w8 + x)]), p.y);
          if (!s) return std::nullopt;
        }
        floor = core::max_num(floor, s->floor);
        top = core::min_num(top, s->top);
      }
    }
    return Surface{floor, top};
  }
  // Every visited sub-cell lies inside the grid (the first outside one ends the query), so a
  // huge footprint costs at most one pass over the grid.
  for (std::int64_t z = z0; z <= z1; ++z) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      const Surface* s = nearest_surface(cell_surfaces(table, x, z), p.y);
      if (!s) return std::nullopt;
      floor = core::max_num(floor, s->floor);
      top = core::min_num(top, s->top);
    }
  }
  return Surface{floor, top};
}

std::optional<Surface> TileGrid::clearance_at(Vec3 p, float r) const {
  const auto raw = raw_clearance_at(p, r);
  if (!raw) return std::nullopt;
  const ShapeLists shapes = shapes_along(p.x, p.z, p.x, p.z, r);
  if (shapes.empty()) return raw;
  SmallVec<SolidInterval, 24> solids;
  collect_solids(solids, shapes.buttresses, shapes.diagonals, p, r);
  SubtractCursor c{solids.view(), raw->floor, raw->top, raw->floor >= raw->top, false};
  NearestSurface best(p.y);
  while (auto free = c.next()) best.offer(*free);
  return best.result();
}

ShapeLists TileGrid::shapes_along(float fx, float fz, float tx, float tz, float r) const {
  const ShapeLists all{buttresses_, diagonals_};
  if (all.empty()) return all;
  // A negative radius, like a NaN anywhere, keeps the full lists.
  if (!(r >= 0.0f) || std::isnan(fx) || std::isnan(fz) || std::isnan(tx) || std::isnan(tz)) return all;
  const float min_x = core::min_num(fx, tx) - r;
  const float max_x = core::max_num(fx, tx) + r;
  const float min_z = core::min_num(fz, tz) - r;
  const float max_z = core::max_num(fz, tz) + r;
  const std::int32_t col = cell_index(((min_x + max_x) * 0.5f - origin_.x) * 0.5f);
  const std::int32_t row = cell_index(((min_z + max_z) * 0.5f - origin_.y) * 0.5f);
  if (!tile_inside(col, row)) return all;
  const float cx = origin_.x + 2.0f * static_cast<float>(col);
  const float cz = origin_.y + 2.0f * static_cast<float>(row);
  if (!(min_x >= cx - 1.0f && max_x <= cx + 3.0f && min_z >= cz - 1.0f && max_z <= cz + 3.0f)) return all;
  const TileShapes& ts = tile_shapes();
  const std::size_t tile = static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(col);
  return ShapeLists{
      std::span<const PlacedGlacierButtress>(ts.buttresses)
          .subspan(ts.buttress_starts[tile], ts.buttress_starts[tile + 1] - ts.buttress_starts[tile]),
      std::span<const PlacedGlacierDiagonal>(ts.diagonals)
          .subspan(ts.diagonal_starts[tile], ts.diagonal_starts[tile + 1] - ts.diagonal_starts[tile]),
  };
}

// ---------------------------------------------------------------------------------------------
// Tile centres

Vec3 TileGrid::tile_center(std::int32_t col, std::int32_t row) const {
  const float x = (static_cast<float>(col) + 0.5f) * 2.0f + origin_.x;
  const float z = (static_cast<float>(row) + 0.5f) * 2.0f + origin_.y;
  float y = 1.0f;
  // Only the first interval is needed.
  for_each_column_interval(Vec3{x, 0.0f, z}, [&](Surface s) {
    y = s.floor + 1.0f;
    return false;
  });
  return Vec3{x, y, z};
}

TileStanding TileGrid::tile_centers(std::int32_t col, std::int32_t row) const {
  float x = (static_cast<float>(col) + 0.5f) * 2.0f + origin_.x;
  float z = (static_cast<float>(row) + 0.5f) * 2.0f + origin_.y;
  for (const auto& d : diagonals_) {
    if (d.shape.origin.x == x && d.shape.origin.z == z) {
      // Half a unit into the open half of the tile.
      static constexpr float kOffset[4][2] = {{0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}};
      x += kOffset[d.quarter_turns & 3][0];
      z += kOffset[d.quarter_turns & 3][1];
      break;
    }
  }
  TileStanding out;
  out.position = Vec3{x, 0.0f, z};
  out.intervals = column_intervals(out.position);
  return out;
}

}  // namespace brindlemar::sim
