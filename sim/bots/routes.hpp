#pragma once
// Route planning from wherever a bot actually stands, corner cutting, straight walking legs and the
// grade of a line of fire.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/math.hpp"
#include "sim/map/tile_grid.hpp"
#include "sim/nav.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim::bots {

using engine::Vec3;

// Shot grades.
inline constexpr std::uint8_t kShotWalled = 0;   // only a conjured wall is in the line
inline constexpr std::uint8_t kShotClear = 1;
inline constexpr std::uint8_t kShotBlocked = 2;  // terrain in the line, or a point not finite

// Sample loops over a distance give up past this many samples, so no input can stall a tick.
inline constexpr std::uint32_t kMaxSamples = 256;

// Column and row of the tile under a point, or none outside the grid.
std::optional<TileCell> tile_under(const TileGrid& grid, Vec3 p);

// Whether an actor's box moving straight from s to c meets a conjured wall (or ends inside one).
bool wall_box_blocks(std::span<const WallShape> walls, Vec3 s, Vec3 c);

// walk_edge, and only then no wall on the way or at the end.
bool walking_leg_clear(const TileGrid& grid, std::span<const WallShape> walls, Vec3 from, Vec3 to);

// Both points raised by 0.4: terrain first (grade 2), then the nearest wall (grade 0), else clear.
std::uint8_t bot_shot_visibility(const TileGrid* grid, std::span<const WallShape> walls, Vec3 from, Vec3 to);

// Keeps lift and step waypoints; drops what a straight, wall-free walk can skip (8 ahead at most).
// Walks between two route points are answered by `memo` when given.
std::vector<Vec3> simplify_ground_route(const TileGrid& grid, std::span<const WallShape> walls, Vec3 start,
                                        std::vector<Vec3> route, WalkMemo* memo = nullptr);

// A route from where the bot stands, on or off the graph. Empty: walk straight, or no route at all.
std::vector<Vec3> route_from_actual(const TileGrid& grid, NavGraph& graph, const WallGeometry& walls, Vec3 actual,
                                    Vec3 goal);

}  // namespace brindlemar::sim::bots
