#pragma once
// Where a living bot goes and when it biases: the enemy node it attacks, pool detours, its own node
// to restore or guard, the duel overrides, arrival, and the per-bot records behind those choices.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "sim/bias.hpp"
#include "sim/bots/support_choice.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nav.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::sim {

struct DuelCover;
struct DuelHomeDefense;

// A team byte that names nobody.
inline constexpr std::uint8_t kNoTeam = 3;

// One bot's objective. node_team 3: no committed enemy node.
struct BotObjective {
  bool to_pool = false;
  std::uint8_t pool = 0;
  std::uint8_t team = 0;
  std::uint8_t node_home = 0;
  std::uint8_t node_team = kNoTeam;
  friend bool operator==(const BotObjective&, const BotObjective&) = default;
};
using BotObjectives = std::unordered_map<engine::ecs::Entity, BotObjective>;

struct PoolViability {
  Vec3 pool_position{0.0f};
  Vec3 spawn_site{0.0f};
  bool reachable = false;
};
// Keyed by team tag * 256 + pool id.
using PoolViabilityCache = std::unordered_map<std::uint16_t, PoolViability>;

namespace bots {

// Nodes and pools in query order, with their translations.
struct NodeAt {
  Entity entity;
  BiasNode node;
  Vec3 position{0.0f};
};
struct PoolAt {
  Pool pool;
  Vec3 position{0.0f};
};

// The two kinds of capture roll the records follow.
struct NodeRoll {
  Entity actor;
  std::uint8_t node = 0;  // the node's home team
  std::uint8_t amount = 0;
  bool success = false;
  bool hostile = false;
};
struct PoolRoll {
  Entity actor;
  std::uint8_t pool = 0;
  std::uint8_t amount = 0;
  bool success = false;
};

bool team_plays(const ActiveTeams* active, Team t);

// A bot's own successful roll on its committed node frees it to choose again.
void apply_node_rolls(BotObjectives& records, std::span<const NodeRoll> rolls);
// A bot's own successful roll on the pool it headed for commits it to the nearest enemy node.
// `position_of` gives an actor's position, or none.
void apply_pool_rolls(BotObjectives& records, std::span<const PoolRoll> rolls, std::span<const NodeAt> nodes,
                      const ActiveTeams* active, const std::function<std::optional<Vec3>(Entity)>& position_of);
// Commitments to nodes that no longer stand with that home and holder are dropped.
void drop_lost_nodes(BotObjectives& records, std::span<const NodeAt> nodes);

// Whether a walking route joins the team's spawn site and the pool (cached per team and pool).
bool pool_reachable(PoolViabilityCache& cache, std::optional<NavGraph>& graph, const MapDef& map, Team team,
                    std::uint8_t pool, Vec3 pool_position);

// The bot as the destination step reads it.
struct ObjectiveBot {
  Entity entity;
  Team team = Team::Red;
  Vec3 position{0.0f};
  bool home_guard = false;
  bool casting = false;  // a cast within its cast time (remaining 0 or more)
  const BiasChannel* channel = nullptr;
};

struct Destination {
  std::optional<Vec3> steer_to;  // none: stand still
  bool wants_bias = false;
  bool reset_channel = false;
};

// An uncommitted bot keeps the pool it already heads for unless another is nearer than this share
// of that pool's distance, so two pools about equally near cannot make it turn back and forth.
inline constexpr float kPoolSwitchShare = 0.75f;

// Whether bias rolls can make progress in a match: on a channel arena only with enough players.
bool captures_possible(MapId map, std::size_t players);

// The destination step. `record` is the bot's objective record when it keeps one.
// `reachable(team, pool)` is the pool reachability check. `fight_only` is set while captures cannot
// make progress: no capture site is chosen and the bot seeks the nearest living enemy in it instead.
Destination choose_destination(const ObjectiveBot& bot, BotObjective* record, const MapDef& map,
                               std::span<const NodeAt> nodes, std::span<const PoolAt> pools,
                               const ActiveTeams* active, const DuelHomeDefense* defense, const DuelCover* cover,
                               const std::function<bool(Team, const PoolAt&)>& reachable,
                               std::optional<std::span<const SupportActor>> fight_only = std::nullopt);

// Where a home guard stands: 3 units from its node towards the world origin, turned by an angle
// fixed by its entity, moved onto a passable tile.
Vec3 guard_point(const MapDef& map, Vec3 node, Entity bot);

// Whether the bot has arrived at its destination.
bool arrived(Vec3 position, Vec3 destination, bool pool_on_grid);

}  // namespace bots
}  // namespace brindlemar::sim
