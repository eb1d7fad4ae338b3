#pragma once
// The sites layer: links, markers, leader lines and labels, redrawn whole when a site changes or the
// floor was redrawn, and the header moved next to what is drawn.
#include <optional>
#include <string>

#include "client/hud/tactical_map/layout.hpp"
#include "client/hud/tactical_map/map_types.hpp"
#include "engine/ecs/commands.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::tactical_map {

struct SitesFrame {
  const sim::MapDef& map;
  const Projection& projection;
  Vec2 panel{0.0f};
  std::optional<float> level_height;  // with a local player
  bool floor_rebuilt = false;
};

struct HeaderPlacement {
  std::string text;
  Vec2 position{0.0f};  // (left, top)
};

// Replaces the cache's sites layer under `overlay` and its sites with `sites`, records the header's
// position, and returns what every header shows.
HeaderPlacement rebuild_sites(engine::ecs::Commands& commands, engine::ecs::Entity overlay, MapCache& cache,
                              SiteMap sites, const SitesFrame& frame);

}  // namespace brindlemar::client::tactical_map
