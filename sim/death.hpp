#pragma once
// Death, respawn and spawn protection: a player whose health has fallen to 0 becomes a ghost
// (Respawning), returns after a delay (on the channel maps only inside a return zone of its team while
// its Nexus stands) and is protected for 2 s.
#include <optional>
#include <span>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bots.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/rng.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {

inline constexpr float kRespawnDelayChannelSecs = 5.0f;
inline constexpr float kRespawnDelaySecs = 3.0f;
inline constexpr float kNodeReturnZone = 3.0f;  // half-width around the team's Nexus position
inline constexpr float kPoolReturnZone = 2.0f;  // half-width around a pool the team holds
inline constexpr float kSpawnProtectionSecs = 2.0f;

// The seconds a player killed on this map waits before it may return.
float respawn_delay(const MapDef* map);

// Whether a ghost of `team` standing at `at` is inside one of its team's return zones: its Nexus
// position, or the position of a pool the team owns with bias above 0. A non-finite position never is.
bool in_return_zone(const MapDef& map, Team team, std::span<const Pool> pools, Vec3 at);

namespace combat {

// A living player, dead once its health is gone.
struct DeathVictim {
  using Fields = engine::ecs::Fields<Entity, const Health&, Score*, MoveIntent*, CastIntent*, BiasIntent*,
                                     StatusEffects*, Fatigue*, RunemageCharge*, Velocity*, BotNav*>;
  Entity entity;
  const Health& health;
  Mut<Score> score;
  Mut<MoveIntent> move;
  Mut<CastIntent> cast;
  Mut<BiasIntent> bias_intent;
  Mut<StatusEffects> effects;
  Mut<Fatigue> fatigue;
  Mut<RunemageCharge> charge;
  Mut<Velocity> velocity;
  Mut<BotNav> nav;
};
using DeathVictims = Query<DeathVictim, With<Player>, Without<Respawning>>;

// Turns every living player at or below 0 health into a ghost; the killer is the attacker of the
// tick's first KillingBlow for that victim, none when there was none.
void apply_death(MessageReader<KillingBlow> blows, MessageWriter<PlayerKilled> killed,
                 std::optional<Res<MapDef>> map, DeathVictims victims, Commands commands);

// A player waiting to return.
struct Ghost {
  using Fields = engine::ecs::Fields<Entity, Respawning&, const Team*, Health*, Transform*, Velocity*, Fatigue*, Power*,
                                     PowerRegenCarry*>;
  Entity entity;
  Mut<Respawning> respawning;
  const Team* team;
  Mut<Health> health;
  Mut<Transform> transform;
  Mut<Velocity> velocity;
  Mut<Fatigue> fatigue;
  Mut<Power> power;
  Mut<PowerRegenCarry> carry;
};
using Ghosts = Query<Ghost>;

// Counts the ghosts down and brings back, in entity order, those allowed to return.
void respawn(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
             Query<const BiasNode&> nodes, Query<const Pool&> pools, std::optional<ResMut<SimRng>> rng,
             Ghosts ghosts, Local<std::vector<Pool>> pool_scratch, Commands commands);

// Counts spawn protection down and removes it once spent.
void tick_valhalla(Res<engine::app::Time<engine::app::Fixed>> time, Query<Entity, ValhallaProtection&> protected_,
                   Commands commands);

}  // namespace combat
}  // namespace brindlemar::sim
