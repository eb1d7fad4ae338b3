/*
 * Finds a standing position for an avatar near a wished point, within reach of its team's spawn
 * and clear of avatars already placed. place_avatar grounds the spawn, tries the wish itself, then
 * tries lattice points around the spawn, nearest the wish first. Each try goes through accept,
 * which checks distance and spacing before the costlier grid queries.
 */
#include "client/match/avatar_spawn.hpp"

#include <cmath>
#include <tuple>
#include <vector>

#include "core/num.hpp"

namespace brindlemar::client::avatar_spawn {

using engine::Vec3;

namespace {

constexpr float kProbeRadius = 0.45f;
constexpr float kHalfHeight = 1.0f;
constexpr float kHeadroom = 2.0f;
constexpr float kFloorTolerance = 0.001f;
constexpr float kMinSpacingSquared = 15.992002f;  // a spacing of 3.999
constexpr float kSearchRadiusSquared = 144.0f;
constexpr float kHeightTolerance = 1.1885f;

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float flat_distance_squared(Vec3 a, Vec3 b) { return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z); }

bool spaced(Vec3 c, std::span<const Vec3> placed) {
  // A non-finite neighbour has to be rejected explicitly, because a comparison with NaN is false
  // and would let it pass as far enough away.
  for (const Vec3& q : placed)
    if (!finite(q) || flat_distance_squared(c, q) < kMinSpacingSquared) return false;
  return true;
}

std::optional<Vec3> accept(const sim::TileGrid& grid, Vec3 g, Vec3 c, std::span<const Vec3> placed) {
  if (flat_distance_squared(c, g) > kSearchRadiusSquared) return std::nullopt;
  if (!spaced(c, placed)) return std::nullopt;
  // The wish's own height is ignored: the probe starts at the height of the grounded spawn.
  c.y = g.y;
  const auto h = grounded(grid, c);
  if (!h || std::fabs(h->y - g.y) > kHeightTolerance) return std::nullopt;
  // Walking must be possible both ways, so a drop that can be taken in one direction only is
  // refused.
  if (!grid.walk_edge(g, *h) || !grid.walk_edge(*h, g)) return std::nullopt;
  return h;
}

}  // namespace

// Probes twice: first to find the floor under p, then with the body standing on it, to confirm the
// same floor and enough headroom there. A floor at 0 gives y = 1, as positions are body centres.
// An infinite top is accepted, a NaN one is not.
std::optional<Vec3> grounded(const sim::TileGrid& grid, Vec3 p) {
  const auto first = grid.clearance_at(p, kProbeRadius);
  if (!first) return std::nullopt;
  const float floor = first->floor;
  if (!std::isfinite(floor) || std::isnan(first->top) || first->top - floor < kHeadroom) return std::nullopt;
  p.y = floor + kHalfHeight;
  const auto second = grid.clearance_at(p, kProbeRadius);
  if (!second) return std::nullopt;
  if (!finite(p) || std::fabs(second->floor - floor) > kFloorTolerance ||
      floor + kHeadroom > second->top + kFloorTolerance)
    return std::nullopt;
  if (grid.analytic_overlap(p, kProbeRadius, kHalfHeight)) return std::nullopt;
  return p;
}

std::optional<Vec3> place_avatar(const sim::MapDef& map, sim::Team team, Vec3 desired, std::span<const Vec3> placed) {
  if (!finite(desired)) return std::nullopt;
  for (const Vec3& q : placed)
    if (!finite(q)) return std::nullopt;
  // Without a grid there is no floor to test, so the wish is returned unchanged if the spacing
  // allows.
  if (!map.grid) return spaced(desired, placed) ? std::optional(desired) : std::nullopt;

  const sim::TileGrid& grid = *map.grid;
  const Vec3 anchor = map.spawns[static_cast<std::size_t>(team)];
  if (!finite(anchor)) return std::nullopt;
  const auto g = grounded(grid, anchor);
  if (!g || std::fabs(g->y - anchor.y) > kHeightTolerance) return std::nullopt;

  // Trying the exact wish first keeps a good one from being moved to a lattice point.
  if (const auto h = accept(grid, *g, desired, placed)) return h;

  // A disc of radius 12 around the grounded site on a 0.25 grid, nearest the wish first.
  std::vector<Vec3> candidates;
  candidates.reserve(7213);
  for (int j = -48; j <= 48; ++j)
    for (int k = -48; k <= 48; ++k) {
      const float dz = static_cast<float>(j) / 4.0f, dx = static_cast<float>(k) / 4.0f;
      if (dz * dz + dx * dx <= kSearchRadiusSquared) candidates.emplace_back(g->x + dx, g->y, g->z + dz);
    }
  // Points equally far from the wish are ordered by x, then z, so the same input gives the same
  // position.
  core::stable_sort_by_float(
      candidates, [&](const Vec3& c) { return flat_distance_squared(c, desired); },
      [](const Vec3& c) { return std::tuple(core::total_order_key(c.x), core::total_order_key(c.z)); });
  for (const Vec3& c : candidates)
    if (const auto h = accept(grid, *g, c, placed)) return h;
  return std::nullopt;
}

}  // namespace brindlemar::client::avatar_spawn
