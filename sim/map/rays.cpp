// Queries along a line: the grid ray walk, the flat arena's ray, straight walks and lift exits.
#include <cmath>

#include "core/num.hpp"
#include "sim/map/detail/column.hpp"
#include "sim/map/detail/num.hpp"
#include "sim/map/detail/odd_input.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {

using namespace map_detail;

namespace {

constexpr float kActorRadius = 0.45f;
constexpr float kActorHalfHeight = 1.0f;
constexpr float kStepUp = 1.1875f;
constexpr float kStandRoom = 2.0f;

// Eight samples per unit never come near this for two points of one grid (its diagonal is
// at most about 2900 samples); a far end point outside the grid fails on its own sample anyway,
// so the cap only bounds the loop for huge inputs.
constexpr std::uint32_t kMaxWalkSamples = 65536;

std::uint32_t walk_samples(float dx, float dz) {
  const float dist = std::sqrt(dx * dx + dz * dz);
  const std::uint32_t n = core::sat_cast<std::uint32_t>(std::ceil(dist * 8.0f));
  if (n < 1) return 1;
  if (n <= kMaxWalkSamples) return n;
  note_odd_input(OddInput::WalkSamples);
  return kMaxWalkSamples;
}

RayHit axis_hit(float nx, float ny, float nz, float t) {
  return RayHit{TerrainSurface::axis_face(Vec3{nx, ny, nz}), t};
}

bool finite_vec(Vec3 v) { return finite3(v.x, v.y, v.z); }

// Non-finite rays count as starting inside the terrain.
bool odd_ray(Vec3 o, Vec3 d) {
  if (finite_vec(o) && finite_vec(d)) [[likely]]
    return false;
  note_odd_input(OddInput::Ray);
  return true;
}

}  // namespace

Vec3 TerrainSurface::reflect(Vec3 v) const {
  if (kind == Kind::Plane) {
    const float k = 2.0f * (v.x * normal.x + v.y * normal.y + v.z * normal.z);
    return Vec3{v.x - k * normal.x, v.y - k * normal.y, v.z - k * normal.z};
  }
  return Vec3{v.x * (1.0f - 2.0f * std::fabs(normal.x)), v.y * (1.0f - 2.0f * std::fabs(normal.y)),
              v.z * (1.0f - 2.0f * std::fabs(normal.z))};
}

std::optional<RayHit> TileGrid::ray_impact(Vec3 o, Vec3 d, float max_t) const {
  if (odd_ray(o, d)) return axis_hit(0.0f, 0.0f, 0.0f, 0.0f);
  const float T = std::isnan(max_t) ? 0.0f : max_t;
  const SurfaceTable& table = surface_table();
  const float ox = origin_.x;
  const float oz = origin_.y;

  RayHit terrain{};
  const Surface* start = nearest_surface(raw_surfaces_at(o.x, o.z), o.y);
  if (!start || o.y < start->floor || o.y > start->top) {
    terrain = axis_hit(0.0f, 0.0f, 0.0f, 0.0f);  // started inside the terrain
  } else if (T <= 0.0f) {
    return analytic_ray_impact(o, d, T);
  } else {
    // Walk the sub-cells the ray's shadow crosses. Each step moves at least one cell along a
    // fixed direction per axis, so the walk leaves the grid (and ends) within width*8 + height*8
    // steps whatever the numbers.
    const std::int64_t w8 = std::int64_t{width_} * 8;
    const std::int64_t h8 = std::int64_t{height_} * 8;
    std::int64_t i = cell_index((o.x - ox) * 4.0f);
    std::int64_t k = cell_index((o.z - oz) * 4.0f);
    const std::int64_t step_i = d.x < 0.0f ? -1 : 1;
    const std::int64_t step_k = d.z < 0.0f ? -1 : 1;
    float t = 0.0f;
    float nx = 0.0f;
    float nz = 0.0f;
    for (;;) {
      const float tx = d.x == 0.0f ? kInf
                       : d.x > 0.0f ? (static_cast<float>(i + 1) * 0.25f + ox - o.x) / d.x
                                    : (static_cast<float>(i) * 0.25f + ox - o.x) / d.x;
      const float tz = d.z == 0.0f ? kInf
                       : d.z > 0.0f ? (static_cast<float>(k + 1) * 0.25f + oz - o.z) / d.z
                                    : (static_cast<float>(k) * 0.25f + oz - o.z) / d.z;
      const float y = o.y + d.y * t;
      const float cx = (static_cast<float>(i) + 0.5f) * 0.25f + ox;
      const float cz = (static_cast<float>(k) + 0.5f) * 0.25f + oz;
      const std::int64_t ci = cell_index((cx - ox) * 4.0f);
      const std::int64_t ck = cell_index((cz - oz) * 4.0f);
      const bool cell_inside = ci >= 0 && ck >= 0 && ci < w8 && ck < h8;
      const Surface* s = nearest_surface(cell_surfaces(table, ci, ck), y);
      if (!s) {
        terrain = cell_inside ? axis_hit(nx, 0.0f, nz, t) : axis_hit(0.0f, 0.0f, 0.0f, t);
        break;
      }
      if (y < s->floor || y > s->top) {
        terrain = axis_hit(nx, 0.0f, nz, t);
        break;
      }
      const float e = core::max_num(core::min_num(core::min_num(tx, tz), T), t);
      if (d.y != 0.0f) {
        const float tv = d.y > 0.0f ? (s->top - o.y) / d.y : (s->floor - o.y) / d.y;
        // An open top is never met, even by a ray without an end.
        if (t <= tv && tv <= e && std::isfinite(tv)) {
          terrain = axis_hit(0.0f, -core::sign(d.y), 0.0f, tv);
          break;
        }
      }
      const float next_nx = tx <= e ? -core::sign(d.x) : 0.0f;
      const float next_nz = tz <= e ? -core::sign(d.z) : 0.0f;
      if (e >= T) {
        // Only a ray without horizontal motion gets here with no end; nothing stops it.
        if (std::isinf(T)) return analytic_ray_impact(o, d, T);
        const Vec3 end{o.x + T * d.x, o.y + T * d.y, o.z + T * d.z};
        const Surface* es = nearest_surface(raw_surfaces_at(end.x, end.z), end.y);
        if (es && es->floor <= end.y && end.y <= es->top) return analytic_ray_impact(o, d, T);
        const std::int64_t ei = cell_index((end.x - ox) * 4.0f);
        const std::int64_t ek = cell_index((end.z - oz) * 4.0f);
        const bool end_inside = ei >= 0 && ek >= 0 && ei < w8 && ek < h8;
        terrain = end_inside ? axis_hit(next_nx, 0.0f, next_nz, T) : axis_hit(0.0f, 0.0f, 0.0f, T);
        break;
      }
      // tx and tz are never NaN here (finite input), so at least one of these moves.
      if (tx <= tz) i += step_i;
      if (tz <= tx) k += step_k;
      t = e;
      nx = next_nx;
      nz = next_nz;
    }
  }
  // Ties go to the terrain.
  const auto solid = analytic_ray_impact(o, d, T);
  if (solid && solid->distance < terrain.distance) return solid;
  return terrain;
}

std::optional<RayHit> flat_arena_ray_impact(Vec3 o, Vec3 d, float max_t) {
  if (odd_ray(o, d)) return axis_hit(0.0f, 0.0f, 0.0f, 0.0f);
  const float T = std::isnan(max_t) ? 0.0f : max_t;
  constexpr float kWall = 29.5f;
  constexpr float kWallTop = 6.0f;

  std::optional<RayHit> best;
  auto offer = [&](float t, Vec3 n) {
    if (!best) {
      best = RayHit{TerrainSurface::axis_face(n), t};
      return;
    }
    if (std::fabs(t - best->distance) <= kEps) {
      // Edge or corner: join the normals, keep the smaller distance.
      Vec3& bn = best->surface.normal;
      bn = Vec3{bn.x != 0.0f ? bn.x : n.x, bn.y != 0.0f ? bn.y : n.y, bn.z != 0.0f ? bn.z : n.z};
      best->distance = core::min_num(best->distance, t);
    } else if (t < best->distance) {
      best = RayHit{TerrainSurface::axis_face(n), t};
    }
  };
  if (d.y < 0.0f) {
    const float tf = core::max_num(o.y / -d.y, 0.0f);
    if (tf <= T && std::isfinite(tf)) offer(tf, Vec3{0.0f, 1.0f, 0.0f});
  }
  auto wall = [&](float o_axis, float d_axis, bool x_axis) {
    if (d_axis == 0.0f) return;
    const float plane = d_axis > 0.0f ? kWall : -kWall;
    const float t = (plane - o_axis) / d_axis;
    const float y = o.y + d.y * t;
    if (t >= 0.0f && t <= T && std::isfinite(t) && 0.0f <= y && y <= kWallTop) {
      const float n = -core::sign(d_axis);
      offer(t, x_axis ? Vec3{n, 0.0f, 0.0f} : Vec3{0.0f, 0.0f, n});
    }
  };
  wall(o.x, d.x, true);
  wall(o.z, d.z, false);
  return best;
}

bool TileGrid::walk_edge(Vec3 from, Vec3 to) const {
  const auto first = clearance_at(from, kActorRadius);
  if (!first) return false;
  float f_prev = first->floor;
  Vec3 p_prev = from;
  const std::uint32_t n = walk_samples(to.x - from.x, to.z - from.z);
  for (std::uint32_t i = 1; i <= n; ++i) {
    const float s = static_cast<float>(i) / static_cast<float>(n);
    const float x = from.x * (1.0f - s) + to.x * s;
    const float z = from.z * (1.0f - s) + to.z * s;
    const auto c = clearance_at(Vec3{x, f_prev + 1.0f, z}, kActorRadius);
    if (!c) return false;
    if (c->floor - f_prev > kStepUp) return false;
    if (c->top - c->floor < kStandRoom) return false;
    const Vec3 p{x, c->floor + 1.0f, z};
    if (!analytic_motion_clear(p_prev, p, kActorRadius, kActorHalfHeight)) return false;
    p_prev = p;
    f_prev = c->floor;
  }
  // The walk must end on the surface that `to` names (not a bridge above or below it).
  return surface_at(Vec3{to.x, f_prev + 1.0f, to.z}) == surface_at(to);
}

std::optional<Vec3> TileGrid::lift_exit(Vec3 from, Vec3 target) const {
  if (!in_levitator(from)) return std::nullopt;
  const std::uint32_t n = walk_samples(target.x - from.x, target.z - from.z);
  float highest_floor = -kInf;
  float lowest_top = kInf;
  for (std::uint32_t i = 0; i <= n; ++i) {
    const float s = static_cast<float>(i) / static_cast<float>(n);
    const Vec3 sample{from.x * (1.0f - s) + target.x * s, from.y * (1.0f - s) + target.y * s,
                      from.z * (1.0f - s) + target.z * s};
    const auto c = clearance_at(sample, kActorRadius);
    if (!c) return std::nullopt;
    highest_floor = core::max_num(highest_floor, c->floor);
    lowest_top = core::min_num(lowest_top, c->top);
  }
  if (lowest_top - highest_floor < kStandRoom) return std::nullopt;
  const Vec3 exit{from.x, highest_floor + 1.0f, from.z};
  if (!analytic_motion_clear(from, exit, kActorRadius, kActorHalfHeight)) return std::nullopt;
  if (!analytic_motion_clear(exit, Vec3{target.x, highest_floor + 1.0f, target.z}, kActorRadius,
                             kActorHalfHeight))
    return std::nullopt;
  return exit;
}

}  // namespace brindlemar::sim
