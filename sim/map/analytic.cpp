// Grid-level glacier solid checks: box overlap, swept boxes, rays and actor moves.
#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "sim/map/detail/num.hpp"
#include "sim/map/detail/solid_math.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {

using namespace map_detail;

namespace {

constexpr float kArrival = 0.999999f;

bool finite_vec(Vec3 v) { return finite3(v.x, v.y, v.z); }

float distance(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

}  // namespace

// An unbounded ray is cut just past the farthest solid, so its segment stays finite and short
// enough for the contact tests' tolerances (a parameter of 1e-6 per segment length).
float TileGrid::reach_past_all_solids(Vec3 o, Vec3 d) const {
  float farthest = 0.0f;
  for (const auto& b : buttresses_) farthest = core::max_num(farthest, distance(o, b.shape.origin));
  for (const auto& g : diagonals_) farthest = core::max_num(farthest, distance(o, g.shape.origin));
  const float speed = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(speed > 0.0f)) return 0.0f;
  // Every solid lies within 8 units of its origin.
  return (farthest + 8.0f) / speed;
}

namespace {

// Longer tile walks (ends far off a 128-tile grid) fall back to trying every solid.
constexpr std::int64_t kMaxTileWalk = 512;

void sort_unique(SmallVec<std::uint32_t, 64>& ids) {
  const auto items = ids.items();
  std::sort(items.begin(), items.end());
  ids.truncate(static_cast<std::size_t>(std::unique(items.begin(), items.end()) - items.begin()));
}

}  // namespace

// The solids a segment may touch, each kind sorted by list index, which is the order the full
// lists would be tried in, so the winner is the same. A solid never reaches past its own tile
// and each tile's list holds every solid within two units of it, so a walk over the tiles the
// segment crosses misses none, even where rounding steps into a neighbouring tile.
bool TileGrid::solids_crossed(Vec3 from, Vec3 to, SolidIds& buttress_ids, SolidIds& diagonal_ids) const {
  const float ax = (from.x - origin_.x) * 0.5f;
  const float az = (from.z - origin_.y) * 0.5f;
  const float bx = (to.x - origin_.x) * 0.5f;
  const float bz = (to.z - origin_.y) * 0.5f;
  std::int64_t c = cell_index(ax);
  std::int64_t r = cell_index(az);
  const std::int64_t c1 = cell_index(bx);
  const std::int64_t r1 = cell_index(bz);
  std::int64_t left_c = c1 > c ? c1 - c : c - c1;
  std::int64_t left_r = r1 > r ? r1 - r : r - r1;
  if (left_c + left_r > kMaxTileWalk) return false;

  const TileShapes& ts = tile_shapes();
  auto add_tile = [&](std::int64_t col, std::int64_t row) {
    if (!tile_inside(col, row)) return;
    const std::size_t t = static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(col);
    for (std::uint32_t j = ts.buttress_starts[t]; j < ts.buttress_starts[t + 1]; ++j)
      buttress_ids.push_back(ts.buttress_ids[j]);
    for (std::uint32_t j = ts.diagonal_starts[t]; j < ts.diagonal_starts[t + 1]; ++j)
      diagonal_ids.push_back(ts.diagonal_ids[j]);
  };

  const float dx = bx - ax;
  const float dz = bz - az;
  const std::int64_t step_c = c1 > c ? 1 : -1;
  const std::int64_t step_r = r1 > r ? 1 : -1;
  float next_x = dx != 0.0f ? (static_cast<float>(step_c > 0 ? c + 1 : c) - ax) / dx : kInf;
  float next_z = dz != 0.0f ? (static_cast<float>(step_r > 0 ? r + 1 : r) - az) / dz : kInf;
  const float delta_x = dx != 0.0f ? 1.0f / std::fabs(dx) : kInf;
  const float delta_z = dz != 0.0f ? 1.0f / std::fabs(dz) : kInf;
  add_tile(c, r);
  // A staircase from the first tile to the last, at most kMaxTileWalk steps.
  while (left_c + left_r > 0) {
    const bool along_x = left_r == 0 || (left_c != 0 && next_x <= next_z);
    if (along_x) {
      c += step_c;
      next_x += delta_x;
      --left_c;
    } else {
      r += step_r;
      next_z += delta_z;
      --left_r;
    }
    add_tile(c, r);
  }
  sort_unique(buttress_ids);
  sort_unique(diagonal_ids);
  return true;
}

namespace {

template <typename Solid, typename ContactFn>
bool sweep_blocked(const Solid& solid, ContactFn contact, Vec3 from, Vec3 to, float r, float h) {
  const auto c = contact(solid, from, to, r, h);
  if (!c) return false;
  // A touch at the very end counts only when the box would rest inside the solid.
  return c->t < kArrival || solid.overlaps_box(to, r, h);
}

auto buttress_contact = [](const PlacedGlacierButtress& b, Vec3 from, Vec3 to, float r, float h) {
  return profile_segment_contact(b, from, to, r, h);
};
auto diagonal_contact = [](const PlacedGlacierDiagonal& d, Vec3 from, Vec3 to, float r, float h) {
  return d.segment_contact(from, to, r, h);
};

}  // namespace

std::optional<RayHit> TileGrid::analytic_ray_impact(Vec3 o, Vec3 d, float max_t) const {
  if (buttresses_.empty() && diagonals_.empty()) return std::nullopt;
  if (!finite_vec(o) || !finite_vec(d)) return std::nullopt;
  float reach = core::max_num(max_t, 0.0f);
  if (std::isinf(reach)) reach = reach_past_all_solids(o, d);
  const Vec3 end{o.x + reach * d.x, o.y + reach * d.y, o.z + reach * d.z};
  if (!finite_vec(end)) return std::nullopt;
  std::optional<RayHit> best;
  auto offer = [&](const std::optional<Contact>& c) {
    if (!c) return;
    const float dist = reach * c->t;
    if (!best || dist < best->distance) best = RayHit{TerrainSurface::plane(c->normal), dist};
  };
  const ShapeLists shapes = shapes_along(o.x, o.z, end.x, end.z, 0.0f);
  const bool all = shapes.buttresses.size() == buttresses_.size() && shapes.diagonals.size() == diagonals_.size();
  SolidIds buttress_ids;
  SolidIds diagonal_ids;
  if (all && solids_crossed(o, end, buttress_ids, diagonal_ids)) {
    // A long ray: only the solids along its path can answer.
    for (std::uint32_t i : buttress_ids.view()) offer(profile_segment_contact(buttresses_[i], o, end, 0.0f, 0.0f));
    for (std::uint32_t i : diagonal_ids.view()) offer(diagonals_[i].segment_contact(o, end, 0.0f, 0.0f));
    return best;
  }
  for (const auto& b : shapes.buttresses) offer(profile_segment_contact(b, o, end, 0.0f, 0.0f));
  for (const auto& g : shapes.diagonals) offer(g.segment_contact(o, end, 0.0f, 0.0f));
  return best;
}

bool TileGrid::analytic_overlap(Vec3 c, float r, float h) const {
  if (buttresses_.empty() && diagonals_.empty()) return false;
  const ShapeLists shapes = shapes_along(c.x, c.z, c.x, c.z, r);
  for (const auto& b : shapes.buttresses)
    if (b.overlaps_box(c, r, h)) return true;
  for (const auto& g : shapes.diagonals)
    if (g.overlaps_box(c, r, h)) return true;
  return false;
}

bool TileGrid::analytic_motion_clear(Vec3 from, Vec3 to, float r, float h) const {
  if (buttresses_.empty() && diagonals_.empty()) return true;
  const ShapeLists shapes = shapes_along(from.x, from.z, to.x, to.z, r);
  for (const auto& b : shapes.buttresses)
    if (sweep_blocked(b, buttress_contact, from, to, r, h)) return false;
  for (const auto& g : shapes.diagonals)
    if (sweep_blocked(g, diagonal_contact, from, to, r, h)) return false;
  return true;
}

bool TileGrid::analytic_actor_motion_clear(Vec3 from, Vec3 to) const {
  constexpr float r = 0.45f;
  constexpr float h = 1.0f;
  if (buttresses_.empty() && diagonals_.empty()) return true;
  const ShapeLists shapes = shapes_along(from.x, from.z, to.x, to.z, r);
  // An actor caught inside a solid may only move level and outwards; such a move is an escape.
  const bool level_move = to.y == from.y && (to.x != from.x || to.z != from.z);
  const float dx = to.x - from.x;
  const float dz = to.z - from.z;
  bool escape = false;
  for (const auto& b : shapes.buttresses) {
    if (b.overlaps_box(from, r, h)) {
      const Local2 m = turn_in(dx, dz, b.quarter_turns);
      const Local2 off = turn_in(from.x - b.shape.origin.x, from.z - b.shape.origin.z, b.quarter_turns);
      const bool outwards = m.u == 0.0f || off.u == 0.0f || (m.u > 0.0f) == (off.u > 0.0f);
      if (!(level_move && m.v >= 0.0f && outwards)) return false;
      escape = true;
    } else if (sweep_blocked(b, buttress_contact, from, to, r, h)) {
      return false;
    }
  }
  for (const auto& g : shapes.diagonals) {
    if (g.overlaps_box(from, r, h)) {
      const Local2 m = turn_in(dx, dz, g.quarter_turns);
      if (!(level_move && m.u >= 0.0f && m.v >= 0.0f)) return false;
      escape = true;
    } else if (sweep_blocked(g, diagonal_contact, from, to, r, h)) {
      return false;
    }
  }
  if (!escape) return true;
  const auto room = raw_clearance_at(to, r);
  return room && room->floor <= to.y - 1.0f && room->top >= to.y + 1.0f;
}

}  // namespace brindlemar::sim
