#pragma once
// Records the combat rules pass around: the components of a spell projectile, the markers of a dead
// and a freshly returned player, and every combat message with its fields in order.
//
// An entity in a message named a live entity when it was written; readers must expect it to be gone
// since. A killer or attacker may also be the placeholder (a rune whose owner left): readers treat
// an entity they cannot find as no one.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "sim/ecs.hpp"
#include "sim/model/spell.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::sim {

using engine::Vec3;

// ---- Projectile components. A projectile is an entity with a transform and a Projectile and
// without Player; ProjectileBounce, DamageDice and ProjectileEffect (spell records) ride along.

// The caster's class and team at the cast; only on projectiles of casters with a ClassKind.
struct ProjectileCastIdentity {
  ClassKind class_kind = ClassKind::Wizard;
  std::optional<Team> team;
  friend bool operator==(const ProjectileCastIdentity&, const ProjectileCastIdentity&) = default;
};

struct Projectile {
  std::optional<Entity> owner;  // the caster
  float damage = 0.0f;          // flat damage of a hit without dice
  float speed = 0.0f;           // launch speed
  std::uint8_t element = 0;
  std::uint8_t spell = 0;  // the caster's spellbook slot; presentation indexes the class's spells by it
  friend bool operator==(const Projectile&, const Projectile&) = default;
};

// Seconds of life left; projectiles, conjured walls, placed runes and presentation models carry it.
struct Lifetime {
  float seconds = 0.0f;
  friend bool operator==(const Lifetime&, const Lifetime&) = default;
};

// The actors already struck and how many more the projectile may strike.
struct Piercing {
  std::vector<Entity> hits;
  std::uint8_t remaining = 0;
  friend bool operator==(const Piercing&, const Piercing&) = default;
};

// A projectile with it requests splash damage where it ends.
struct ProjectileSplash {
  float radius = 0.0f;
  friend bool operator==(const ProjectileSplash&, const ProjectileSplash&) = default;
};

// Downward acceleration, units per second squared; applied by movement.
struct ProjectileGravity {
  float acceleration = 0.0f;
  friend bool operator==(const ProjectileGravity&, const ProjectileGravity&) = default;
};

// Horizontal damping per second.
struct ProjectileDrag {
  float per_second = 0.0f;
  friend bool operator==(const ProjectileDrag&, const ProjectileDrag&) = default;
};

// The projectile follows the ground.
struct ProjectileGroundStep {
  float step = 0.0f;
  bool grounded = false;
  friend bool operator==(const ProjectileGroundStep&, const ProjectileGroundStep&) = default;
};

// `spent` once the projectile has used its one death ricochet; its lifetime is frozen from then on.
struct DeathRicochet {
  bool spent = false;
  friend bool operator==(const DeathRicochet&, const DeathRicochet&) = default;
};

// Bounces and ricochets made so far.
struct ProjectileRebounds {
  std::uint16_t count = 0;
  friend bool operator==(const ProjectileRebounds&, const ProjectileRebounds&) = default;
};

// A projectile copied from the server for display; the server decides its hits.
struct MirroredProjectile {
  friend bool operator==(const MirroredProjectile&, const MirroredProjectile&) = default;
};

// Seconds of spawn protection left; while present, hits and runes leave the player unharmed.
// (Respawning, the dead player's marker, lives with the player components.)
struct ValhallaProtection {
  float remaining = 0.0f;
  friend bool operator==(const ValhallaProtection&, const ValhallaProtection&) = default;
};

// ---- Messages.

// A cast was admitted and delivered.
struct SpellCast {
  Entity caster;
  Vec3 origin{0.0f};     // the first spawn point of the cast
  Vec3 direction{0.0f};  // unit aim
  std::uint8_t spell = 0;
  friend bool operator==(const SpellCast&, const SpellCast&) = default;
};

// One damaging hit on an actor, or on a wall by a beam.
struct SpellHit {
  Entity attacker;
  Entity target;
  Vec3 point{0.0f};
  Vec3 direction{0.0f};  // unit direction of travel; zero for periodic and rune hits
  std::optional<ProjectileCastIdentity> identity;  // projectile hits only
  std::optional<std::uint16_t> rune_reference;    // rune hits and periodic hits of a rune's effect
  std::uint8_t spell = 0;
  friend bool operator==(const SpellHit&, const SpellHit&) = default;
};

// A bounce or ricochet presentation should show.
struct SpellBounce {
  Entity owner;
  Vec3 point{0.0f};
  Vec3 direction{0.0f};  // the new velocity normalised, or zero
  std::uint8_t spell = 0;
  std::optional<ProjectileCastIdentity> identity;
  friend bool operator==(const SpellBounce&, const SpellBounce&) = default;
};

// Splash damage to resolve around a point.
struct SplashRequest {
  std::optional<DamageDice> dice;
  Projectile payload;
  std::optional<ProjectileEffect> effect;
  Vec3 point{0.0f};
  Vec3 direction{0.0f};  // of the segment that ended
  float radius = 0.0f;
  friend bool operator==(const SplashRequest&, const SplashRequest&) = default;
};

enum class DeathCueCause : std::uint8_t { PayloadContact = 0, LifetimeExpiry = 1 };

// A projectile died: where, how it was moving and why. A cue re-created from the server names a
// placeholder in `projectile`.
struct ProjectileDeathCue {
  Entity projectile;
  std::optional<Entity> owner;
  Vec3 position{0.0f};
  Vec3 velocity{0.0f};
  std::optional<Vec3> heading;  // see horizontal_heading
  std::optional<ProjectileCastIdentity> identity;
  std::uint8_t spell = 0;
  DeathCueCause cause = DeathCueCause::PayloadContact;
  friend bool operator==(const ProjectileDeathCue&, const ProjectileDeathCue&) = default;
};

// A projectile ended and is being removed.
struct SpellEnded {
  std::optional<Entity> owner;
  std::optional<Entity> struck;  // the unprotected actor it stopped at
  Vec3 position{0.0f};
  Vec3 velocity{0.0f};
  std::optional<ProjectileCastIdentity> identity;
  std::uint8_t spell = 0;
  bool silent = false;  // it stopped at an actor and hurt it: the SpellHit is what gets presented
  friend bool operator==(const SpellEnded&, const SpellEnded&) = default;
};

// A cast request was refused; readers that show a reason derive it themselves.
struct CastFailed {
  Entity caster;
  friend bool operator==(const CastFailed&, const CastFailed&) = default;
};

// An admitted beam to resolve.
struct BeamRequest {
  Entity caster;
  Vec3 origin{0.0f};     // eye + 1.2 aim
  Vec3 direction{0.0f};  // the aim
  float damage = 0.0f;
  float range = 0.0f;
  std::uint8_t element = 0;
  std::uint8_t spell = 0;
  friend bool operator==(const BeamRequest&, const BeamRequest&) = default;
};

// A resolved beam.
struct BeamCast {
  Entity caster;
  std::optional<Entity> target;  // the actor or wall it stopped at
  Vec3 origin{0.0f};
  Vec3 end{0.0f};
  friend bool operator==(const BeamCast&, const BeamCast&) = default;
};

// An admitted heal, ally buff or transfer to resolve.
struct SupportRequest {
  Entity caster;
  Entity target;           // the caster itself for a heal
  SpellDelivery delivery;  // AllyBuff, SelfHeal or Transfer
  std::uint8_t spell = 0;
  friend bool operator==(const SupportRequest&, const SupportRequest&) = default;
};

struct HealingApplied {
  Entity caster;
  Entity target;
  float amount = 0.0f;  // health actually added, possibly 0
  std::uint8_t spell = 0;
  friend bool operator==(const HealingApplied&, const HealingApplied&) = default;
};

// A support or on-hit effect reached an actor.
struct BuffApplied {
  Entity caster;
  Entity target;
  std::uint8_t spell = 0;
  friend bool operator==(const BuffApplied&, const BuffApplied&) = default;
};

struct HeadingTwisted {
  Entity target;
  float angle = 0.0f;  // radians; positive turns about +y
  friend bool operator==(const HeadingTwisted&, const HeadingTwisted&) = default;
};

// A hit brought a player's health to 0 or below; `attacker` is credited with the kill.
struct KillingBlow {
  Entity victim;
  Entity attacker;
  friend bool operator==(const KillingBlow&, const KillingBlow&) = default;
};

struct PlayerKilled {
  Entity victim;
  std::optional<Entity> killer;  // attacker of the tick's first KillingBlow for the victim
  friend bool operator==(const PlayerKilled&, const PlayerKilled&) = default;
};

// A caster reached its rune limit (written with a CastFailed).
struct RuneCapReached {
  Entity caster;
  std::uint64_t limit = 0;
  friend bool operator==(const RuneCapReached&, const RuneCapReached&) = default;
};

// Unit horizontal direction of travel: (v.x, 0, v.z) normalised; none when that has no usable length.
inline std::optional<Vec3> horizontal_heading(Vec3 velocity) {
  const float rcp = 1.0f / std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
  if (!(std::isfinite(rcp) && rcp > 0.0f)) return std::nullopt;
  return Vec3(velocity.x * rcp, 0.0f, velocity.z * rcp);
}

}  // namespace brindlemar::sim
