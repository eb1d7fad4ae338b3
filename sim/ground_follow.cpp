/*
 * Decides how long a grounded projectile may move before its floor must be looked up again, and
 * where that move ends. The duration comes from grounded_substep; the end point it leads to is
 * passed to follow_floor as p1, which compares the column under p0 with the one under p1. Both
 * accept a null grid, which follow_floor treats as a flat floor at y = 0. No state is kept between
 * calls.
 */
#include "sim/ground_follow.hpp"

#include <cmath>

#include "core/num.hpp"

namespace brindlemar::sim::combat {

bool ground_mode(const ProjectileGroundStep* ground) {
  return ground && ground->step > 0.0f && std::isfinite(ground->step) && ground->step <= kMaxGroundStep;
}

float grounded_substep(const TileGrid* grid, Vec3 p0, Vec3 v, float remaining) {
  const float speed = std::sqrt(v.x * v.x + v.z * v.z);
  // Written negated so that a NaN speed leaves here too; a zero speed would otherwise divide by
  // zero below.
  if (!(speed > 0.0f)) return remaining;
  float dt = core::min_num(remaining, kLattice / speed);
  if (!grid) return dt;
  const float origin[2] = {grid->origin().x, grid->origin().y};
  const float at[2] = {p0.x, p0.z};
  const float vel[2] = {v.x, v.z};
  for (int a = 0; a < 2; ++a) {
    if (vel[a] == 0.0f) continue;
    const float c = vel[a] > 0.0f ? 1.0f : 0.0f;
    // With origin 0, position 0.30 and velocity 2, floor(1.2) + 1 = 2 gives the line at 0.5,
    // reached in 0.1 s; at velocity -2 the line is 0.25.
    const float line = origin[a] + (std::floor((at[a] - origin[a]) * 4.0f) + c) * kLattice;
    // Without the overshoot, a projectile standing exactly on a line and moving in the negative
    // direction would get t = 0 and never advance.
    const float t = core::max_num((line - at[a]) / vel[a], 0.0f) + kLatticeOvershoot / std::fabs(vel[a]);
    dt = core::min_num(dt, t);
  }
  return dt;
}

FloorFollow follow_floor(const TileGrid* grid, Vec3 p0, Vec3 p1, float step) {
  if (!grid) {
    if (std::fabs(p0.y) <= kOnFloor) return {GroundState::Grounded, Vec3(p1.x, kGlide, p1.z)};
    return {GroundState::Airborne, p1};
  }
  const auto here = grid->surface_at(p0);
  if (!here) return {GroundState::Unchanged, p1};
  const float f0 = here->floor;
  const float u0 = here->top;
  if (std::fabs(p0.y - f0) > kOnFloor) return {GroundState::Airborne, p1};

  const auto qualifies = [&](const Surface& s) {
    // The floor may rise by at most step, the projectile must fit under the ceiling ahead once
    // lifted, and the opening must begin below the ceiling it is leaving.
    return s.floor <= f0 + step && core::max_num(p0.y, s.floor) + kGlide < s.top && s.floor + kGlide < u0;
  };
  // One walk over the column ahead: the first qualifying interval that holds the current height wins;
  // failing that, the qualifying one with the lowest floor, the first met on equal floors.
  std::optional<Surface> holding;
  std::optional<Surface> lowest;
  const auto visit = [&](const Surface& s) {
    if (!qualifies(s)) return;
    if (!holding && s.floor <= p0.y && p0.y < s.top) holding = s;
    if (!lowest || s.floor < lowest->floor) lowest = s;
  };
  const ShapeLists shapes = grid->shapes_along(p1.x, p1.z, p1.x, p1.z, 0.0f);
  for (const Surface& raw : grid->raw_surfaces_at(p1.x, p1.z)) {
    if (shapes.empty()) {
      visit(raw);
      continue;
    }
    FreeIntervals free = subtract_profiles(shapes.buttresses, p1, shapes.diagonals, raw.floor, raw.top, 0.0f);
    while (const auto part = free.next()) visit(*part);
  }
  const std::optional<Surface>& pick = holding ? holding : lowest;
  const Surface* chosen = pick ? &*pick : nullptr;
  if (!chosen) return {GroundState::Unchanged, p1};
  // A lower floor is not snapped to: p1 keeps its height and the state becomes Airborne.
  if (chosen->floor >= f0) return {GroundState::Grounded, Vec3(p1.x, chosen->floor + kGlide, p1.z)};
  return {GroundState::Airborne, p1};
}

}  // namespace brindlemar::sim::combat
