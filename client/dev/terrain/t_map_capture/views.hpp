#pragma once
// The capture view sets and how the local player is put into one of them.
#include <cstddef>
#include <vector>

#include "client/dev/terrain/t_map_capture/driver.hpp"
#include "sim/map/map_def.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::client::t_map_capture {

// Of 0, pi/2, pi and -pi/2, the yaw with the longest clear ray (up to 40) from the probe point;
// ties go to the later candidate.
float most_open_yaw(const sim::TileGrid& grid, engine::Vec3 probe);

// The five general views on the Temple or Ruins candidate, from the player's position and look yaw
// at the moment the views begin.
std::vector<CaptureView> views(const sim::MapDef& map, engine::Vec3 player, float look_yaw);
// The six wall8 views of the Ruins.
std::vector<CaptureView> wall8_views();
// The five views of the staged site props: two at the first pool, one at each node. None on a map
// without a pool.
std::vector<CaptureView> site_views(const sim::MapDef& map);

// Puts the driver's player into view `index`: revived, at the view position, at rest, at full
// health, looking as the view says.
void apply(engine::ecs::World& world, const Driver& driver, std::size_t index);

}  // namespace brindlemar::client::t_map_capture
