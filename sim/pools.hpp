#pragma once
// Pools (Earthnodes): the arena's secondary capture points. The component and its spawning from the
// map, the pool rolls that fill, drain, neutralise or turn them over, and the per-team tally of fully
// held pools.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/scene/transform.hpp"
#include "sim/capture.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"
#include "sim/rng.hpp"

namespace brindlemar::sim {

// Component of a pool entity (which also has a transform).
struct Pool {
  std::int16_t strength = 0;  // the map's capture difficulty
  std::uint8_t id = 0;        // unique within a map; numbers may be skipped
  std::uint8_t bias = 0;      // 0 to 100
  std::optional<Team> owner;
  friend bool operator==(const Pool&, const Pool&) = default;
};

// One pool roll, successful or not.
struct PoolBiasOutcome {
  engine::ecs::Entity actor;
  std::uint8_t id = 0;
  std::uint8_t amount = 0;  // the rolled amount on success (even where less was applied), 0 on failure
  std::uint8_t bias = 0;    // after the roll
  std::optional<Team> owner;  // after the roll
  bool success = false;       // the roll total was above 75
  bool hostile = false;       // another team owned the pool when the roll was made
  friend bool operator==(const PoolBiasOutcome&, const PoolBiasOutcome&) = default;
};

// Resource: per team (by tag), the pools it owns at bias 100. Published for readers outside the rules.
struct PoolTally {
  std::array<std::uint32_t, 3> held{};
  friend bool operator==(const PoolTally&, const PoolTally&) = default;
};

struct ReadyBias;

// One pool entity per pool site of the map, in list order, neutral and at bias 0.
std::vector<engine::ecs::Entity> spawn_map_pools(engine::ecs::Commands& commands, const MapDef& map);

namespace pools {

inline constexpr std::int32_t kPoolRollThreshold = 75;  // a total above it succeeds


// Pool rolls, after the Nexus rolls of the same tick: one per completed pool channel on a channel map,
// elsewhere at most one per second within reach (the Nexus rolls already counted the cooldown down).
void pool_bias_attempts(std::optional<Res<MapDef>> map, Res<ReadyBias> ready,
                        Query<const Level&, With<Player>> players, Query<CaptureTarget<Pool>> pools,
                        CaptureRollers actors, ResMut<SimRng> rng, MessageWriter<PoolBiasOutcome> outcomes);

// Stores the per-team count of fully held pools when it differs.
void tally_pools(Query<const Pool&> pools, ResMut<PoolTally> tally);

void plugin(engine::app::App& app);

}  // namespace pools
}  // namespace brindlemar::sim
