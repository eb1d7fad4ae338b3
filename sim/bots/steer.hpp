#pragma once
// One tick of steering along a planned route: keep or re-plan the route, pass waypoints, brake for
// sharp corners, and ask a lift to rise or sink.
#include <cstdint>
#include <optional>
#include <span>

#include "engine/base/math.hpp"
#include "sim/bots.hpp"
#include "sim/bots/tuning.hpp"
#include "sim/map/tile_grid.hpp"
#include "sim/nav.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim::bots {

using engine::Vec3;

// Budgeted plans per system run (first plans and plans forced by changed walls).
inline constexpr std::uint32_t kReplanBudget = 2;

// The wish of this tick: x and z a horizontal unit direction or zero; y +1 or -1 asks a lift to rise
// or sink. `graph` is built from the grid on the first plan and kept by the caller.
Vec3 steer(BotNav& nav, std::optional<NavGraph>& graph, const TileGrid* grid, Vec3 position, Vec3 goal,
           Vec3 velocity, const WallGeometry& walls, float dt, const MoverSpeeds& speeds, std::uint32_t& budget);

// Whether the bot, carried by its velocity, can turn to `direction` without leaving the ground.
bool inertial_turn_supported(const TileGrid& grid, std::span<const WallShape> walls, Vec3 position, Vec3 direction,
                             Vec3 velocity, float ground_acceleration, float run_speed, float walk_speed);

}  // namespace brindlemar::sim::bots
