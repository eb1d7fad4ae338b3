/*
 * Tests sight by casting a ray to the low sample and, if that is blocked, to the high one, against
 * the tiles first and then the walls.
 */
#include "client/hud/healer_sight/sight_line.hpp"

namespace brindlemar::client::healer_sight {

using engine::Vec3;

namespace {
constexpr float kEndTolerance = 0.001f;
}

bool segment_clear(const sim::TileGrid& grid, std::span<const sim::WallShape> walls, Vec3 from, Vec3 to) {
  const Vec3 along = to - from;
  const float length = glm::length(along);
  // The negated comparison also refuses a NaN length, ahead of the division by it.
  if (!(length > kEndTolerance)) return false;
  if (!grid.clear_at(from) || !grid.clear_at(to)) return false;
  const Vec3 direction = along / length;
  // On a segment of 10 units, a hit at 9.9995 lies past 9.999 and does not block.
  const float reach = length - kEndTolerance;
  if (const auto hit = grid.ray_impact(from, direction, length); hit && hit->distance < reach) return false;
  if (const auto hit = sim::WallGeometry::ray(walls, from, direction, length); hit && hit->distance < reach)
    return false;
  return true;
}

bool ally_in_sight(const sim::TileGrid& grid, std::span<const sim::WallShape> walls, Vec3 camera, Vec3 ally) {
  return segment_clear(grid, walls, camera, ally + Vec3(0.0f, kLowSample, 0.0f)) ||
         segment_clear(grid, walls, camera, ally + Vec3(0.0f, kHighSample, 0.0f));
}

}  // namespace brindlemar::client::healer_sight
