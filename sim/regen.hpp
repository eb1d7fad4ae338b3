#pragma once
// Regeneration of the three pools: fatigue quickly (a few seconds from empty to full), health out of
// combat in whole-percent ticks every 0.75 s, and power by the flat rule or, on the capture arenas, by
// the exact rule in hundredths with carried remainders that client prediction compares.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/app/time.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {

inline constexpr float kHealthTickSecs = 0.75f;
inline constexpr float kOutOfCombatSecs = 7.0f;

// Milliseconds to refill 100 points of fatigue: 3000 unslowed, longer under a FatigueRecoverySlow of
// `slow_percent`, shortened or lengthened by score 6, and for a healer within 32 of the nearest active
// Nexus 75 % (own) or 125 % (another team's). `healer_near` is that Nexus's team, none otherwise.
std::int64_t fatigue_period_ms(float slow_percent, const Attributes* attributes, std::optional<bool> healer_near_own);

// One step of the exact power rule. `current` and the carry are updated in place; returns the
// hundredths added (0 when nothing was). Exposed for the tests and the prediction check.
struct ExactPowerStep {
  float current = 0.0f;
  PowerRegenCarry carry;
  float rate = 0.0f;
};
ExactPowerStep exact_power_step(float current, float maximum, const PowerRegenCarry& carry, std::int32_t k,
                                MapId map, ClassKind class_kind, Team team, std::uint64_t step_ns, float step_secs);

namespace combat {

// An actor whose fatigue recovers.
struct FatigueActor {
  using Fields = engine::ecs::Fields<Fatigue&, const Attributes*, const ClassKind*, const Team*, const Transform*,
                                     const Health*, const StatusEffects*>;
  Mut<Fatigue> fatigue;
  const Attributes* attributes;
  const ClassKind* class_kind;
  const Team* team;
  const Transform* transform;
  const Health* health;
  const StatusEffects* effects;
};

void regen_fatigue(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
                   std::optional<Res<ActiveTeams>> active,
                   Query<FatigueActor, Without<Respawning>> actors);

void regen_health(Res<engine::app::Time<engine::app::Fixed>> time, ResMut<RegenClock> clock,
                  Query<Health&, LastCombat*, const StatusEffects*, With<Player>> players);

// An actor whose power regenerates.
struct PowerHolder {
  using Fields = engine::ecs::Fields<Power&, PowerRegeneration&, PowerRegenCarry&, const StatusEffects*,
                                     const ClassKind*, const Team*, const Transform*, RunemageCharge*, const Health*,
                                     Has<Respawning>>;
  Mut<Power> power;
  Mut<PowerRegeneration> regen;
  Mut<PowerRegenCarry> carry;
  const StatusEffects* effects;
  const ClassKind* class_kind;
  const Team* team;
  const Transform* transform;
  Mut<RunemageCharge> charge;
  const Health* health;
  bool respawning;
};
using PowerActors = Query<PowerHolder>;

void regen_power(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
                 Query<const BiasNode&> nodes, Query<const Pool&> pools, std::optional<Res<ActiveTeams>> active,
                 PowerActors actors);

}  // namespace combat
}  // namespace brindlemar::sim
