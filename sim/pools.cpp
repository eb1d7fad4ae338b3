#include "sim/pools.hpp"

#include <algorithm>

#include "engine/scene/transform.hpp"

namespace brindlemar::sim {

std::vector<engine::ecs::Entity> spawn_map_pools(engine::ecs::Commands& commands, const MapDef& map) {
  std::vector<engine::ecs::Entity> out;
  out.reserve(map.pools.size());
  for (const PoolSite& site : map.pools) {
    // Difficulties are small; saturate rather than wrap should a map ever carry a huge one.
    const auto strength = static_cast<std::int16_t>(std::min<std::uint16_t>(site.difficulty, 32767));
    out.push_back(commands
                      .spawn(Pool{strength, site.id, 0, std::nullopt},
                             engine::scene::Transform::from_translation(site.position))
                      .id());
  }
  return out;
}

}  // namespace brindlemar::sim
