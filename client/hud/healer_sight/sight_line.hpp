#pragma once
// Whether the healer could see an ally: through the arena's tiles and the standing conjured walls.
#include <span>

#include "engine/base/math.hpp"
#include "sim/map/tile_grid.hpp"
#include "sim/walls.hpp"

namespace brindlemar::client::healer_sight {

inline constexpr float kSightRange = 40.0f;
// Sample points above the ally's origin: the feet and the chest.
inline constexpr float kLowSample = 0.2f;
inline constexpr float kHighSample = 0.8f;

// The segment is clear when it is longer than 0.001, both ends lie in open cells, and neither the
// tiles nor one of `walls` (the standing ones) is met before its last 0.001.
bool segment_clear(const sim::TileGrid& grid, std::span<const sim::WallShape> walls, engine::Vec3 from,
                   engine::Vec3 to);

// At least one of the two sample points is in sight from the camera.
bool ally_in_sight(const sim::TileGrid& grid, std::span<const sim::WallShape> walls, engine::Vec3 camera,
                   engine::Vec3 ally);

}  // namespace brindlemar::client::healer_sight
