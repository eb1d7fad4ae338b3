#pragma once
// The resolved, simulation-side form of a spell and the small records nested in it. Every
// record compares field by field: prediction and cast matching rely on exact equality.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/model/status_effect.hpp"

namespace brindlemar::sim {

struct WallSpec {
  float length = 0;
  float height = 0;
  float thickness = 0;
  float distance = 0;  // from the caster to the wall
  float health = 0;
  float lifetime = 0;
  friend bool operator==(const WallSpec&, const WallSpec&) = default;
};

// A roll is `base` plus `count` rolls of 1 to `sides`.
struct DamageDice {
  std::uint16_t sides = 0;
  std::uint8_t count = 0;
  std::uint16_t base = 0;
  friend bool operator==(const DamageDice&, const DamageDice&) = default;
};

struct FatigueCost {
  std::uint16_t base = 0;     // cost at the reference level
  std::uint16_t minimum = 0;  // floor of the cost
  std::uint8_t level = 0;     // reference level of `base`

  // Fatigue one cast costs a caster of `caster_level`: always a whole number from 10 to 100.
  float at_level(std::uint8_t caster_level) const;

  friend bool operator==(const FatigueCost&, const FatigueCost&) = default;
};

struct ProjectileBounce {
  float restitution = 0;       // share of speed kept at a bounce
  std::uint8_t remaining = 0;  // bounces left; 255 means unlimited
  friend bool operator==(const ProjectileBounce&, const ProjectileBounce&) = default;
};

enum class VolleyLayout : std::uint8_t { Row = 0, Column = 1, TwoRows = 2 };
inline constexpr std::string_view kVolleyLayoutNames[] = {"Row", "Column", "TwoRows"};

struct ProjectileVolley {
  std::uint8_t count = 0;
  float spacing = 0;
  VolleyLayout layout = VolleyLayout::Row;
  float distance = 0;
  float height = 0;
  friend bool operator==(const ProjectileVolley&, const ProjectileVolley&) = default;
};

struct ProjectileEffect {
  StatusEffect effect;
  float duration = 0;
  friend bool operator==(const ProjectileEffect&, const ProjectileEffect&) = default;
};

// What a placed rune does when it fires.
namespace rune_payload {
struct Status {
  ProjectileEffect effect;
  friend bool operator==(const Status&, const Status&) = default;
};
struct FatigueStrike {
  float percent = 0;
  friend bool operator==(const FatigueStrike&, const FatigueStrike&) = default;
};
struct Halt {
  float speed = 0;
  friend bool operator==(const Halt&, const Halt&) = default;
};
}  // namespace rune_payload

struct RuneEffect {
  using Status = rune_payload::Status;
  using FatigueStrike = rune_payload::FatigueStrike;
  using Halt = rune_payload::Halt;

  using Value = std::variant<Status, FatigueStrike, Halt>;
  Value value;

  RuneEffect() = default;
  template <class Payload>
    requires std::is_constructible_v<Value, Payload>
  RuneEffect(Payload payload) : value(payload) {}

  template <class Payload>
  const Payload* get_if() const {
    return std::get_if<Payload>(&value);
  }
  friend bool operator==(const RuneEffect&, const RuneEffect&) = default;
};
inline constexpr std::string_view kRuneEffectNames[] = {"Status", "FatigueStrike", "Halt"};

// How a cast reaches the world; the variant index is the tag (0 to 11).
namespace delivery_payload {
struct Projectile {
  float speed = 0;
  float lifetime = 0;
  friend bool operator==(const Projectile&, const Projectile&) = default;
};
struct Beam {
  float range = 0;
  friend bool operator==(const Beam&, const Beam&) = default;
};
struct SelfBuff {
  StatusEffect effect;
  float duration = 0;
  friend bool operator==(const SelfBuff&, const SelfBuff&) = default;
};
struct AllyBuff {
  float range = 0;
  StatusEffect effect;
  float duration = 0;
  friend bool operator==(const AllyBuff&, const AllyBuff&) = default;
};
struct SelfHeal {
  float amount = 0;
  friend bool operator==(const SelfHeal&, const SelfHeal&) = default;
};
struct Transfer {
  float range = 0;
  float amount = 0;
  float health_cost = 0;  // the caster's health paid per full `amount`
  friend bool operator==(const Transfer&, const Transfer&) = default;
};
struct ConjureWall {
  WallSpec spec;
  friend bool operator==(const ConjureWall&, const ConjureWall&) = default;
};
struct DismissWall {
  float range = 0;
  friend bool operator==(const DismissWall&, const DismissWall&) = default;
};
struct DispelRune {
  float range = 0;
  friend bool operator==(const DispelRune&, const DispelRune&) = default;
};
struct DismissRunes {
  float range = 0;
  friend bool operator==(const DismissRunes&, const DismissRunes&) = default;
};
struct PlaceRune {
  float lifetime = 0;
  friend bool operator==(const PlaceRune&, const PlaceRune&) = default;
};
struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};

}  // namespace delivery_payload

struct SpellDelivery {
  using Projectile = delivery_payload::Projectile;
  using Beam = delivery_payload::Beam;
  using SelfBuff = delivery_payload::SelfBuff;
  using AllyBuff = delivery_payload::AllyBuff;
  using SelfHeal = delivery_payload::SelfHeal;
  using Transfer = delivery_payload::Transfer;
  using ConjureWall = delivery_payload::ConjureWall;
  using DismissWall = delivery_payload::DismissWall;
  using DispelRune = delivery_payload::DispelRune;
  using DismissRunes = delivery_payload::DismissRunes;
  using PlaceRune = delivery_payload::PlaceRune;
  using Unavailable = delivery_payload::Unavailable;

  using Value = std::variant<Projectile, Beam, SelfBuff, AllyBuff, SelfHeal, Transfer, ConjureWall, DismissWall,
                             DispelRune, DismissRunes, PlaceRune, Unavailable>;
  Value value = Unavailable{};

  SpellDelivery() = default;
  template <class Payload>
    requires std::is_constructible_v<Value, Payload>
  SpellDelivery(Payload payload) : value(payload) {}

  std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
  template <class Payload>
  bool is() const {
    return std::holds_alternative<Payload>(value);
  }
  template <class Payload>
  const Payload* get_if() const {
    return std::get_if<Payload>(&value);
  }
  friend bool operator==(const SpellDelivery&, const SpellDelivery&) = default;
};
inline constexpr std::string_view kSpellDeliveryNames[] = {
    "Projectile",  "Beam",        "SelfBuff",   "AllyBuff",     "SelfHeal",  "Transfer",
    "ConjureWall", "DismissWall", "DispelRune", "DismissRunes", "PlaceRune", "Unavailable"};

// What one actor casts. Component of player entities and the entry type of `SpellBook`.
struct EquippedSpell {
  std::optional<std::uint16_t> reference_spell;
  std::optional<RuneEffect> rune_effect;
  float splash_radius = 0;
  float gravity = 0;
  float drag = 0;
  float ground_step = 0;
  std::optional<ProjectileEffect> on_hit;
  std::optional<FatigueCost> fatigue;
  std::optional<ProjectileBounce> bounce;
  std::optional<DamageDice> damage_dice;
  std::uint8_t max_targets = 0;  // actors passed through; 0 stops at the first
  std::optional<ProjectileVolley> volley;
  bool death_bounce = false;
  SpellDelivery delivery;
  std::uint8_t element = 0;
  float cost = 0;    // spell power per cast
  float damage = 0;  // never negative
  float cooldown = 0;
  float cast_time = 0;
  friend bool operator==(const EquippedSpell&, const EquippedSpell&) = default;
};

// Component: the spells a player may cast; the position is the spellbook slot.
struct SpellBook {
  std::vector<EquippedSpell> spells;
  friend bool operator==(const SpellBook&, const SpellBook&) = default;
};

// Component left on a conjured wall entity.
struct ConjuredWall {
  std::uint64_t owner = 0;  // entity bits of the caster
  std::uint8_t spell = 0;   // spellbook slot that stood the wall
  std::uint8_t element = 0;
  float length = 0;
  float height = 0;
  float thickness = 0;
  bool weakened = false;
  friend bool operator==(const ConjuredWall&, const ConjuredWall&) = default;
};

}  // namespace brindlemar::sim
