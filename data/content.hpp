#pragma once
// The class and spell tables of "assets/data/content.ron", as read: nothing is validated after
// reading, so ids may repeat, classes may share a kind and a `Wall` spell may lack its wall.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/ron.hpp"
#include "sim/model/spell.hpp"
#include "sim/model/status_effect.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::data {

enum class SpellKind : std::uint8_t {
  Projectile = 0,
  Aoe,
  Beam,
  SelfBuff,
  AllyBuff,
  Heal,
  Transfer,
  Drain,
  Wall,
  DismissWall,
  Rune,
  DispelRune,
};
inline constexpr std::string_view kSpellKindNames[] = {"Projectile", "Aoe",      "Beam",        "SelfBuff",
                                                       "AllyBuff",   "Heal",     "Transfer",    "Drain",
                                                       "Wall",       "DismissWall", "Rune",     "DispelRune"};
constexpr std::string_view name_of(SpellKind k) { return kSpellKindNames[static_cast<std::uint8_t>(k)]; }

// Only `Available` lets a spell be cast. Three variants carry a reference spell number.
struct SpellAvailability {
  enum class Kind : std::uint8_t {
    Available = 0,
    PendingVisualReview,
    UnresolvedRule,
    PendingImplementation,
    UnresolvedChild,
    RetiredClassAlias,
  };
  Kind kind = Kind::Available;
  std::optional<std::uint16_t> reference_spell;  // present exactly for the three struct variants

  bool is(Kind k) const { return kind == k; }
  friend bool operator==(const SpellAvailability&, const SpellAvailability&) = default;
};
inline constexpr std::string_view kSpellAvailabilityNames[] = {
    "Available",       "PendingVisualReview", "UnresolvedRule", "PendingImplementation",
    "UnresolvedChild", "RetiredClassAlias"};
constexpr std::string_view name_of(SpellAvailability::Kind k) {
  return kSpellAvailabilityNames[static_cast<std::uint8_t>(k)];
}

// Motion of a spell's death cue (presentation only).
struct DeathMotion {
  std::uint8_t count = 0;
  float speed = 0;
  float gravity = 0;
  float horizontal_spread = 0;
  float vertical_spread = 0;
  std::optional<sim::ProjectileBounce> bounce;
  friend bool operator==(const DeathMotion&, const DeathMotion&) = default;
};

// One spell; its position in its class's list is its spellbook slot.
struct SpellDef {
  SpellAvailability availability;
  std::optional<sim::WallSpec> wall;
  float splash_radius = 0;
  float gravity = 0;
  float drag = 0;
  float ground_step = 0;
  std::optional<std::string> impact_model;
  bool invisible_projectile = false;
  std::optional<sim::FatigueCost> fatigue;
  std::optional<sim::ProjectileBounce> bounce;
  std::optional<std::string> bounce_model;
  float bounce_lifetime = 0.9f;
  std::optional<std::string> death_model;
  float death_lifetime = 0;
  std::optional<DeathMotion> death_motion;
  std::optional<std::string> hit_model;
  float hit_lifetime = 0;
  std::optional<sim::DamageDice> damage_dice;
  std::uint8_t max_targets = 0;
  std::optional<sim::ProjectileVolley> volley;
  bool death_bounce = false;
  std::string id;
  std::string name;
  SpellKind kind = SpellKind::Projectile;
  float power_cost = 0;
  float cast_time = 0;
  float cooldown = 0;
  float damage = 0;  // healing kinds carry their amount negated
  std::uint8_t element = 0;
  std::optional<sim::StatusEffect> effect;
  float effect_duration = 0;
  float speed = 0;
  float range = 0;
  float health_cost = 0;
  float lifetime = 3.0f;
  std::optional<std::string> model;
  std::optional<std::uint16_t> reference_spell;
  std::optional<std::uint8_t> reference_school;
  std::optional<sim::RuneEffect> rune_effect;
  std::uint8_t unlock_level = 1;
  std::optional<std::string> cast_sound;
  std::optional<std::string> hit_sound;
  std::optional<std::string> bounce_sound;

  // Whether a character of sufficient level can cast it; `unlock_level` is not looked at.
  bool is_available() const;

  friend bool operator==(const SpellDef&, const SpellDef&) = default;
};

struct ClassDef {
  sim::ClassKind kind = sim::ClassKind::Wizard;
  std::string name;
  float power_regen = 0;  // spell power per second
  std::vector<SpellDef> spells;
  friend bool operator==(const ClassDef&, const ClassDef&) = default;
};

inline constexpr float kDefaultPowerRegen = 8.0f;

// The most a content file may hold: the shipped one is 46 kB, and reading a text costs about eight
// times its size, so a file hundreds of megabytes long is refused before it is read.
inline constexpr std::size_t kMaxContentBytes = std::size_t{16} << 20;

struct GameContent {
  std::vector<ClassDef> classes;

  // Throws DataError; no partial content is returned. A text longer than kMaxContentBytes is refused
  // before it is read.
  static GameContent from_ron(std::string_view text);

  // Every lookup by kind takes the first class of that kind.
  const ClassDef* find_class(sim::ClassKind kind) const;
  // The class's flat power rate; kDefaultPowerRegen for a class the content lacks.
  float power_regen_of(sim::ClassKind kind) const;

  friend bool operator==(const GameContent&, const GameContent&) = default;
};

}  // namespace brindlemar::data
