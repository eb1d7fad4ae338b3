#pragma once
// Pools (Earthnodes): the component and its spawning from the map. Pool rolls and the tally build on it.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ecs/commands.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::sim {

// Component of a pool entity (which also has a transform).
struct Pool {
  std::int16_t strength = 0;  // the map's capture difficulty
  std::uint8_t id = 0;        // unique within a map; numbers may be skipped
  std::uint8_t bias = 0;      // 0 to 100
  std::optional<Team> owner;
  friend bool operator==(const Pool&, const Pool&) = default;
};

// One pool entity per pool site of the map, in list order, neutral and at bias 0.
std::vector<engine::ecs::Entity> spawn_map_pools(engine::ecs::Commands& commands, const MapDef& map);

}  // namespace brindlemar::sim
