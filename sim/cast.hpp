#pragma once
// Cast admission: each actor's cast request of the step becomes an admitted cast or a refusal, in a
// fixed order of checks; casts with a cast time live in Casting until they are released, interrupted
// or cancelled. Casters go one after another in entity order, so what one does (power, runes, walls,
// dismissals) is seen by the next in the same step.
#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "sim/bias.hpp"
#include "sim/combat.hpp"
#include "sim/delivery.hpp"
#include "sim/ecs.hpp"
#include "sim/nodes.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim::combat {

// Readying another slot holds casting off for at least this long.
inline constexpr float kReadyCooldown = 2.0f;
// Cooldown of a fatigue spell: set on every attempt, and the least it leaves after a cast.
inline constexpr float kFatigueCooldown = 0.5f;
// An interrupted cast winds down from -1 toward 0.
inline constexpr float kWindDown = -1.0f;
// A cast in progress goes on while more than this is left; a wind-down ends within it of 0.
inline constexpr float kCastEpsilon = 1e-5f;
// The one cast time that never goes through Casting, though it still counts as a cast time.
inline constexpr float kInstantCastTime = 0.002f;
// Squared wish length or speed that counts as moving while a cast is in progress.
inline constexpr float kMovingSquared = 1e-6f;
// Horizontal speed on x or z that stops a cast time from starting.
inline constexpr float kStartSpeed = 1.71875f;
inline constexpr float kEyeHeight = 0.4f;

// What an actor casts with neither a SpellBook nor an EquippedSpell.
EquippedSpell fallback_spell();

// The spell the intent selects: the book's entry at the slot (none past its end), else the equipped
// spell, else the fallback.
const EquippedSpell* selected_spell(const SpellBook* book, const EquippedSpell* equipped, std::uint8_t slot);

// Moving by intent: a wish that is not finite or longer than 1e-3, a jump or a descent.
bool moving_by_intent(const MoveIntent* intent);
// Whether a new cast time may not start at this velocity: any component not finite, x or z at 1.71875
// or faster, or any vertical speed at all.
bool blocks_cast_start(const Velocity* velocity);

// One caster's components.
struct CasterView {
  using Fields = engine::ecs::Fields<Entity, CastIntent&, const Transform&, CastCooldown*, const Health*,
                                     const StatusEffects*, const SpellBook*, const EquippedSpell*, Casting*,
                                     ReadiedSpell*, const BiasChannel*, const Posture*, const MoveIntent*, Velocity*,
                                     const BiasIntent*, Fatigue*, Power*, const Level*, const ClassKind*, const Team*>;
  Entity entity;
  Mut<CastIntent> intent;
  const Transform& at;
  Mut<CastCooldown> cooldown;
  const Health* health;
  const StatusEffects* effects;
  const SpellBook* book;
  const EquippedSpell* equipped;
  Mut<Casting> casting;
  Mut<ReadiedSpell> readied;
  const BiasChannel* channel;
  const Posture* posture;
  const MoveIntent* move;
  Mut<Velocity> velocity;
  const BiasIntent* bias_intent;
  Mut<Fatigue> fatigue;
  Mut<Power> power;
  const Level* level;
  const ClassKind* class_kind;
  const Team* team;

  bool crouched() const { return posture && posture->crouched; }
  std::optional<std::uint8_t> level_value() const {
    return level ? std::optional<std::uint8_t>(level->value) : std::nullopt;
  }
};
using CasterQuery = Query<CasterView, With<Player>, Without<Respawning>>;

// Turns cast requests into casts; see the file comment.
void cast_spells(Res<FixedTime> time, std::optional<Res<MapDef>> map, Res<WallGeometry> geometry,
                 CasterQuery casters, CastTargets players, WallTargets walls, CastRunes runes, CastMessages messages,
                 Local<CastScratch> scratch, Commands commands);

// Drops the casts in progress of the dead, the stunned, the respawning, and everyone once the match
// has ended.
void cancel_inactive_casts(
    Res<MatchState> match,
    Query<Entity, CastIntent*, const Health*, const StatusEffects*, Has<Respawning>, With<Casting>> actors,
    Commands commands);

}  // namespace brindlemar::sim::combat
