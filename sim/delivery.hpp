#pragma once
// Spell delivery: what an admitted cast needs before it is paid (targets, placements, the rune limit,
// dismissal targets), where its projectiles start (a single point or a volley), and what it leaves in
// the world once paid. Runs inside cast admission, one caster at a time; everything a caster does here
// is visible to the casters after it in the same step.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/hits.hpp"
#include "sim/map/map_def.hpp"
#include "sim/runes.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim::combat {

// Spawn point ahead of the eye, along the aim.
inline constexpr float kSpawnAhead = 1.2f;
// Reach of the dismissal kinds.
inline constexpr float kMaxDismissRange = 32.0f;
inline constexpr float kMaxRuneLifetime = 3600.0f;
// A rune is picked when it lies this close to the search ray.
inline constexpr float kRunePickRadius = 0.75f;
// Health a dismissal takes from a wall before removing it.
inline constexpr float kDismissDamage = 1000.0f;

// The players cast admission may pick: not respawning.
using CastTargets =
    Query<Entity, const Transform&, const Health&, const Team*, With<Player>, Without<Respawning>>;
using CastRunes = Query<Entity, const PlacedRune&, const Lifetime&, const Transform&>;

// State of one run of cast admission; cleared at the start of each run, kept allocated.
struct CastScratch {
  std::vector<Entity> pending_walls;                      // conjured this run, not spawned yet
  std::vector<std::pair<Entity, std::uint64_t>> rune_counts;  // live runes per owner; looked up only
  std::vector<Entity> removed_runes;                      // dispelled this run
  // The working wall geometry once a caster changed it; until then the resource is used as is.
  std::vector<WallShape> walls;
  bool walls_copied = false;
  std::vector<Vec3> points;  // spawn points of the current cast
};

// Everything delivery reads or changes during one run of cast admission.
struct CastWorld {
  const MapDef* map = nullptr;
  const WallGeometry* geometry = nullptr;
  CastTargets* players = nullptr;
  WallTargets* walls = nullptr;
  CastRunes* runes = nullptr;
  CastScratch* scratch = nullptr;
  CastMessages* messages = nullptr;
  Commands* commands = nullptr;

  std::span<const WallShape> wall_shapes() const;
  // Copies the resource into the scratch on the first change.
  std::vector<WallShape>& edit_walls();
  // Conjured earlier in this run, or still at 1 health or more.
  bool wall_standing(Entity wall) const;
  bool rune_removed(Entity rune) const;
};

// The live runes counted for an owner; the entry is made on first use.
std::uint64_t& rune_count(CastScratch& scratch, Entity owner);

// The caster as delivery sees it.
struct Caster {
  Entity entity;
  Vec3 translation{0.0f};
  Vec3 eye{0.0f};
  Vec3 aim{0.0f};  // unit, or zero for the self-targeted kinds
  std::uint8_t slot = 0;
  std::optional<std::uint8_t> level;
  std::optional<ClassKind> class_kind;
  std::optional<Team> team;
};

// What the pre-check chose for delivery.
struct DeliveryPlan {
  std::optional<Entity> target;        // heals, buffs, transfers
  std::optional<Entity> own_wall;      // dismissals
  std::optional<Entity> rune;          // a dispel's pick
  std::optional<Transform> placement;  // a wall or a rune
};

struct Precheck {
  enum class Outcome : std::uint8_t { Pass, Refused, RuneCap };
  Outcome outcome = Outcome::Refused;
  DeliveryPlan plan;
};

// Self and ally buffs only carry movement, capacity, resistance, arcane shield and shadow effects, each
// within its bounds.
bool buff_allowed(const StatusEffect& effect);

// How many live runes a caster may own: an eldritch 3 + min(level, 30) / 5 (3 without a level), anyone
// else 1.
std::uint64_t rune_limit(std::optional<ClassKind> class_kind, std::optional<std::uint8_t> level);

// Spawn points of a cast into `out` (cleared first): eye + 1.2 aim, or the volley's formation. False
// when the volley is not allowed for the delivery, out of bounds, or a point is hidden from the
// formation's base by terrain.
bool spawn_points(const EquippedSpell& spell, Vec3 translation, Vec3 eye, Vec3 aim, const MapDef* map,
                  std::vector<Vec3>& out);

// The team mate the caster aims at within range, nearest entry first, ties to the smaller entity;
// terrain and standing walls between eye and ally hide it.
std::optional<Entity> aimed_ally(const CastWorld& world, const Caster& caster, float range);

// The first standing wall along the aim within range when the caster owns it; a wall of anyone else in
// front hides the caster's own.
std::optional<Entity> own_wall_along_aim(const CastWorld& world, const Caster& caster, float range);

// The caster's own live rune nearest along the horizontal aim, within 0.75 of it, before terrain and
// walls.
std::optional<Entity> pick_rune(const CastWorld& world, const Caster& caster, float range);

// The delivery's pre-check. A rune-cap refusal writes CastFailed and RuneCapReached itself; any other
// refusal leaves the CastFailed to the caller.
Precheck precheck(CastWorld& world, const Caster& caster, const EquippedSpell& spell);

// The projectile entity of a cast, queued.
engine::ecs::EntityCommands spawn_projectile(Commands& commands, const Caster& caster, const EquippedSpell& spell,
                                             const SpellDelivery::Projectile& flight, Vec3 point);

// Delivery after payment, with the pre-check's plan and the spawn points.
void deliver(CastWorld& world, const Caster& caster, const EquippedSpell& spell, const DeliveryPlan& plan,
             std::span<const Vec3> points);

}  // namespace brindlemar::sim::combat
