#pragma once
// The floor layer: the outline of the arena's walkable tiles, faint for every level and bright over a
// dark under-line for the level the local player stands on.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/hud/tactical_map/layout.hpp"
#include "client/hud/tactical_map/map_types.hpp"
#include "engine/ecs/commands.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::tactical_map {

// Per tile, row-major: `open` when some span has 2 units of headroom or more; `on_level` when such a
// span also holds the level height (bottom <= h < top).
struct TileBitmaps {
  std::vector<std::uint8_t> open;
  std::vector<std::uint8_t> on_level;
};
TileBitmaps probe_tiles(const sim::TileGrid& grid, std::optional<float> level_height);

// The outline of the set tiles as runs along grid lines, in grid units (x the column direction): the
// vertical lines by x, then the horizontal ones by z, each run merged over consecutive tiles. Tiles off
// the grid count as not set, so the border closes the outline.
std::vector<Segment> outline_segments(std::span<const std::uint8_t> bits, std::int32_t cols, std::int32_t rows);

// Replaces the cache's floor layer with a new one under `overlay`, and its bounds.
void rebuild_floor(engine::ecs::Commands& commands, engine::ecs::Entity overlay, MapCache& cache,
                   const sim::MapDef& map, const Projection& projection, std::optional<float> level_height);

}  // namespace brindlemar::client::tactical_map
