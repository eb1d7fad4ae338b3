#pragma once
// Capture channels: what a channel aims at, an actor's channel state, the per-tick list of channels
// that completed, and the channel advance that fills it. On the channel maps (ids 1 to 5) every
// capture roll waits for 3 s of uninterrupted channel; elsewhere the roll systems work immediately.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/app/time.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {

// The two kinds of site live outside BiasTarget so that they are complete, default member
// initialisers included, where its default constructor is checked.
namespace bias_target {
// A team's Nexus, named by both its team and its id.
struct Nexus {
  std::uint8_t id = 0;
  Team team = Team::Red;
  friend bool operator==(const Nexus&, const Nexus&) = default;
};
// A pool, by its id.
struct Earthnode {
  std::uint8_t id = 0;
  friend bool operator==(const Earthnode&, const Earthnode&) = default;
};
}  // namespace bias_target

struct BiasTarget {
  using Nexus = bias_target::Nexus;
  using Earthnode = bias_target::Earthnode;

  using Value = std::variant<Nexus, Earthnode>;
  Value value;

  BiasTarget() = default;
  template <class P>
    requires std::is_constructible_v<Value, P>
  BiasTarget(P p) : value(p) {}  // NOLINT: reads like the variant
  template <class P>
  const P* get_if() const {
    return std::get_if<P>(&value);
  }
  friend bool operator==(const BiasTarget&, const BiasTarget&) = default;
};

// Component. The default value is idle: no target, no team, anchor at the origin, nothing left.
// An actor without it behaves as idle.
struct BiasChannel {
  std::optional<BiasTarget> target;
  std::optional<Team> team;  // the actor's team when the channel started
  engine::Vec3 anchor{0.0f};
  std::uint64_t remaining_ns = 0;  // of the current 3 s cycle

  bool is_idle() const { return !target; }
  friend bool operator==(const BiasChannel&, const BiasChannel&) = default;
};

// The byte that stands for "no team" where a channel's team travels or is stored as one byte (bots,
// pause, input and the wire all use it for an idle channel).
inline constexpr std::uint8_t kNoTeamByte = 3;
constexpr std::uint8_t team_byte(std::optional<Team> team) {
  return team ? static_cast<std::uint8_t>(*team) : kNoTeamByte;
}
// Bytes 0 to 2 name a team; every other byte is none.
constexpr std::optional<Team> team_from_byte(std::uint8_t byte) {
  if (byte > 2) return std::nullopt;
  return static_cast<Team>(byte);
}

// Resource: the channels that completed in the current tick. Looked up only, never iterated for results.
struct ReadyBias {
  std::unordered_map<engine::ecs::Entity, BiasTarget> ready;
};

namespace bias {

inline constexpr std::uint64_t kChannelCycleNs = 3'000'000'000;
inline constexpr std::size_t kPlayersNeeded = 4;
// Reach is a half-open square: -r <= actor - site < r on x and on z.
inline constexpr float kNexusReach = 3.0f;
inline constexpr float kPoolReach = 2.0f;
inline constexpr float kGroundProbeRadius = 0.45f;

// A Nexus or a pool with the translation of its entity, as the capture rules read them.
struct NodeAt {
  BiasNode node;
  Vec3 position{0.0f};
};
struct PoolAt {
  Pool pool;
  Vec3 position{0.0f};
};

// Whether an actor of `team` standing at (x, z) may bias the target now: within reach, a hostile Nexus
// still standing or the own Nexus below 100, a pool not already full for the actor's team. The first
// matching node or pool in the lists decides; none means false.
bool eligible(const BiasTarget& target, Team team, std::span<const NodeAt> nodes, std::span<const PoolAt> pools,
              float x, float z);

// Sets a non-idle channel to idle (marked changed); anything else is left alone, a missing entity too.
void cancel_now(engine::ecs::World& world, Entity entity);
// The deferred form the hit, death and respawn rules queue.
void queue_cancel(Commands& commands, Entity entity);

// An actor that may channel.
struct ChannelActor {
  using Fields = engine::ecs::Fields<Entity, const Team&, const Health&, const Transform&, BiasIntent&, const Velocity&,
                                     const MoveIntent*, const Casting*, StatusEffects*, Has<Respawning>, BiasChannel*>;
  Entity entity;
  const Team& team;
  const Health& health;
  const Transform& transform;
  Mut<BiasIntent> intent;
  const Velocity& velocity;
  const MoveIntent* move;
  const Casting* casting;
  Mut<StatusEffects> effects;
  bool respawning;
  Mut<BiasChannel> channel;
};
using ChannelActors = Query<ChannelActor, With<Player>, With<BiasCooldown>>;

struct AdvanceScratch {
  std::vector<NodeAt> nodes;
  std::vector<PoolAt> pools;
};

// Starts, advances and ends the channels of every capturing actor, in entity order, and lists the
// channels that completed in this tick in ReadyBias.
void advance(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
             std::optional<Res<MatchState>> match, Query<Entity, With<Player>> players,
             Query<const BiasNode&, const Transform&> nodes, Query<const Pool&, const Transform&> pools,
             ChannelActors actors, ResMut<ReadyBias> ready, Local<AdvanceScratch> scratch, Commands commands);

}  // namespace bias
}  // namespace brindlemar::sim
