#pragma once
// Runes: glyphs laid on the floor that fire once on the first enemy walking onto them. Where a rune
// may lie, the trigger rule and what a firing rune does, the memory of actor positions between steps,
// and the upkeep of runes whose owner has gone.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/spell.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim {

// Component of a rune entity, which also has a transform (the glyph's centre, 0.375 above the floor,
// turned by the caster's facing), a Lifetime, the caster's Team and DamageDice when the spell has them.
struct PlacedRune {
  Entity owner;  // the placeholder once the caster has gone
  float damage = 0.0f;  // dealt when the rune has no dice
  std::optional<RuneEffect> effect;
  std::optional<std::uint16_t> reference_spell;
  std::uint8_t spell = 0;
  std::uint8_t element = 0;
  friend bool operator==(const PlacedRune&, const PlacedRune&) = default;
};

// What the trigger rule decides on: one rune and one actor standing on it.
struct RuneTriggerCandidate {
  Entity rune;
  Entity actor;
  PlacedRune placed;
  std::optional<Team> rune_team;
  std::optional<Team> actor_team;
  bool actor_is_owner = false;
  bool actor_protected = false;
};

// Fires on an actor of another team, never on the owner or a spawn-protected actor; a rune or actor
// without a team never fires.
bool default_rune_trigger(const RuneTriggerCandidate& candidate);

// Resource: the trigger rule; an app may place its own before the runes plugin.
struct RuneTriggerPolicy {
  bool (*rule)(const RuneTriggerCandidate&) = default_rune_trigger;
};

// Resource: each actor's translation at the end of the last trigger run. Looked up only.
struct RunePreviousPositions {
  std::unordered_map<Entity, Vec3> positions;
};

// One rune fired.
struct RuneTriggered {
  std::optional<DamageDice> dice;
  Entity rune;  // already despawned when read
  Entity target;
  Entity owner;
  std::optional<std::uint16_t> reference_spell;
  std::optional<RuneEffect> effect;  // whether or not it acted
  float damage = 0.0f;               // the rune's flat damage, not what was dealt
  Vec3 position{0.0f};
  std::uint8_t spell = 0;
  std::uint8_t element = 0;
  friend bool operator==(const RuneTriggered&, const RuneTriggered&) = default;
};

// The only rune effects that act (and the only ones casting admits): slowed fatigue recovery of 25,
// 40 or 50 percent for 10 s, a 120 degree heading twist for 1 s, bleeding 6 for 6 s, a fatigue
// strike of 100 and a halt at 6.25.
bool is_accepted_rune_effect(const RuneEffect& effect);

namespace runes {

// Rune glyph footprint: half side 0.25 in its plane, 0.25 below to 0.25 above its centre.
inline constexpr float kGlyphHalf = 0.25f;
inline constexpr float kGlyphHeight = 0.375f;

// Where a rune cast from `origin` (the caster's translation) looking along `facing` lies: two units
// ahead on the floor. None for a vertical facing, a missing or low-roofed floor, a drop of more than
// 2 from the feet, a spot inside a wall, or within 2.2 of a Nexus or pool.
std::optional<engine::scene::Transform> placement(const MapDef* map, std::span<const WallShape> list, Vec3 origin,
                                                  Vec3 facing);

struct TriggerScratch {
  std::vector<Entity> runes;
  std::vector<Entity> actors;
};

// Exclusive: each rune in entity order fires on the first moving actor on it that the rule accepts,
// applies its effect and damage at once and is despawned at once, so later runes see the result.
void trigger_runes(engine::ecs::World& world, engine::ecs::Local<TriggerScratch> scratch);

// Runes of departed owners keep lying, owned by no one.
void rune_owner_lifecycle(engine::ecs::Query<PlacedRune&> runes, engine::ecs::Query<Entity> entities);

void plugin(engine::app::App& app);

}  // namespace runes
}  // namespace brindlemar::sim
