#include "data/content.hpp"

#include <fmt/format.h>

#include <array>
#include <type_traits>

namespace brindlemar::data {
namespace {

using sim::StatusEffect;

constexpr std::uint64_t kU8 = 0xFF;
constexpr std::uint64_t kU16 = 0xFFFF;

void read_value(RonReader& r, float& out);
void read_value(RonReader& r, bool& out);
void read_value(RonReader& r, std::string& out);
void read_value(RonReader& r, std::uint8_t& out);
void read_value(RonReader& r, std::uint16_t& out);
void read_value(RonReader& r, sim::ClassKind& out);
void read_value(RonReader& r, SpellKind& out);
void read_value(RonReader& r, sim::VolleyLayout& out);
void read_value(RonReader& r, SpellAvailability& out);
void read_value(RonReader& r, StatusEffect& out);
void read_value(RonReader& r, sim::WallSpec& out);
void read_value(RonReader& r, sim::DamageDice& out);
void read_value(RonReader& r, sim::FatigueCost& out);
void read_value(RonReader& r, sim::ProjectileBounce& out);
void read_value(RonReader& r, sim::ProjectileVolley& out);
void read_value(RonReader& r, sim::ProjectileEffect& out);
void read_value(RonReader& r, sim::RuneEffect& out);
void read_value(RonReader& r, DeathMotion& out);

template <class T>
void read_optional(RonReader& r, std::optional<T>& out) {
  out = r.read_option([&] {
    T value{};
    read_value(r, value);
    return value;
  });
}

void read_value(RonReader& r, float& out) { out = r.read_f32(); }
void read_value(RonReader& r, bool& out) { out = r.read_bool(); }
void read_value(RonReader& r, std::string& out) { out = r.read_string(); }
void read_value(RonReader& r, std::uint8_t& out) {
  out = static_cast<std::uint8_t>(r.read_unsigned(kU8, "unsigned 8-bit"));
}
void read_value(RonReader& r, std::uint16_t& out) {
  out = static_cast<std::uint16_t>(r.read_unsigned(kU16, "unsigned 16-bit"));
}

// ---------------------------------------------------------------------------------------------
// Enumerations

void read_value(RonReader& r, sim::ClassKind& out) {
  const auto v = r.read_variant("ClassKind", sim::kClassKindNames);
  r.expect_unit(v);
  out = static_cast<sim::ClassKind>(v.index);
}

void read_value(RonReader& r, SpellKind& out) {
  const auto v = r.read_variant("SpellKind", kSpellKindNames);
  r.expect_unit(v);
  out = static_cast<SpellKind>(v.index);
}

void read_value(RonReader& r, sim::VolleyLayout& out) {
  const auto v = r.read_variant("VolleyLayout", sim::kVolleyLayoutNames);
  r.expect_unit(v);
  out = static_cast<sim::VolleyLayout>(v.index);
}

void read_value(RonReader& r, SpellAvailability& out) {
  using K = SpellAvailability::Kind;
  const auto v = r.read_variant("SpellAvailability", kSpellAvailabilityNames);
  out.kind = static_cast<K>(v.index);
  out.reference_spell.reset();
  if (out.kind == K::UnresolvedRule || out.kind == K::PendingImplementation || out.kind == K::UnresolvedChild) {
    static constexpr RonField fields[] = {{"reference_spell", true}};
    std::uint16_t reference = 0;
    r.read_variant_fields(v, fields, [&](std::size_t) { read_value(r, reference); });
    out.reference_spell = reference;
  } else {
    r.expect_unit(v);
  }
}

void read_value(RonReader& r, StatusEffect& out) {
  const auto v = r.read_variant("StatusEffect", sim::kStatusEffectNames);
  out = StatusEffect::zero_of(static_cast<sim::StatusEffectKind>(v.index));
  std::visit(
      [&](auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, StatusEffect::Stun>) {
          r.expect_unit(v);
        } else {
          std::array<RonField, 2> fields{};
          std::size_t n = 0;
          P::fields(payload, [&](std::string_view name, auto&) { fields[n++] = {name, true}; });
          r.read_variant_fields(v, std::span(fields.data(), n), [&](std::size_t index) {
            std::size_t i = 0;
            P::fields(payload, [&](std::string_view, auto& field) {
              if (i++ == index) read_value(r, field);
            });
          });
        }
      },
      out.value);
}

// ---------------------------------------------------------------------------------------------
// Nested records

void read_value(RonReader& r, sim::WallSpec& out) {
  static constexpr RonField fields[] = {{"length", true},   {"height", true}, {"thickness", true},
                                        {"distance", true}, {"health", true}, {"lifetime", true}};
  float* const slots[] = {&out.length, &out.height, &out.thickness, &out.distance, &out.health, &out.lifetime};
  r.read_record("WallSpec", fields, [&](std::size_t i) { read_value(r, *slots[i]); });
}

void read_value(RonReader& r, sim::DamageDice& out) {
  static constexpr RonField fields[] = {{"sides", true}, {"count", true}, {"base", true}};
  r.read_record("DamageDice", fields, [&](std::size_t i) {
    switch (i) {
      case 0: read_value(r, out.sides); break;
      case 1: read_value(r, out.count); break;
      default: read_value(r, out.base); break;
    }
  });
}

void read_value(RonReader& r, sim::FatigueCost& out) {
  static constexpr RonField fields[] = {{"base", true}, {"minimum", true}, {"level", true}};
  r.read_record("FatigueCost", fields, [&](std::size_t i) {
    switch (i) {
      case 0: read_value(r, out.base); break;
      case 1: read_value(r, out.minimum); break;
      default: read_value(r, out.level); break;
    }
  });
}

void read_value(RonReader& r, sim::ProjectileBounce& out) {
  static constexpr RonField fields[] = {{"restitution", true}, {"remaining", true}};
  r.read_record("ProjectileBounce", fields, [&](std::size_t i) {
    if (i == 0) read_value(r, out.restitution);
    else read_value(r, out.remaining);
  });
}

void read_value(RonReader& r, sim::ProjectileVolley& out) {
  static constexpr RonField fields[] = {
      {"count", true}, {"spacing", true}, {"layout", true}, {"distance", true}, {"height", true}};
  r.read_record("ProjectileVolley", fields, [&](std::size_t i) {
    switch (i) {
      case 0: read_value(r, out.count); break;
      case 1: read_value(r, out.spacing); break;
      case 2: read_value(r, out.layout); break;
      case 3: read_value(r, out.distance); break;
      default: read_value(r, out.height); break;
    }
  });
}

constexpr RonField kProjectileEffectFields[] = {{"effect", true}, {"duration", true}};

void read_projectile_effect_field(RonReader& r, sim::ProjectileEffect& out, std::size_t i) {
  if (i == 0) read_value(r, out.effect);
  else read_value(r, out.duration);
}

void read_value(RonReader& r, sim::ProjectileEffect& out) {
  r.read_record("ProjectileEffect", kProjectileEffectFields,
                [&](std::size_t i) { read_projectile_effect_field(r, out, i); });
}

void read_value(RonReader& r, sim::RuneEffect& out) {
  const auto v = r.read_variant("RuneEffect", sim::kRuneEffectNames);
  switch (v.index) {
    case 0: {
      // `Status((effect: .., duration: ..))`, the record optionally named; with
      // unwrap_variant_newtypes also `Status(effect: .., duration: ..)`.
      sim::ProjectileEffect effect;
      r.open_payload(v);
      if (r.extensions().unwrap_variant_newtypes && r.at_field_or_close()) {
        r.read_open_fields("ProjectileEffect", v.start, kProjectileEffectFields,
                           [&](std::size_t i) { read_projectile_effect_field(r, effect, i); });
      } else {
        read_value(r, effect);
        r.close_payload();
      }
      out = sim::RuneEffect::Status{effect};
      break;
    }
    case 1: {
      static constexpr RonField fields[] = {{"percent", true}};
      sim::RuneEffect::FatigueStrike strike;
      r.read_variant_fields(v, fields, [&](std::size_t) { read_value(r, strike.percent); });
      out = strike;
      break;
    }
    default: {
      static constexpr RonField fields[] = {{"speed", true}};
      sim::RuneEffect::Halt halt;
      r.read_variant_fields(v, fields, [&](std::size_t) { read_value(r, halt.speed); });
      out = halt;
      break;
    }
  }
}

void read_value(RonReader& r, DeathMotion& out) {
  static constexpr RonField fields[] = {{"count", true},
                                        {"speed", true},
                                        {"gravity", true},
                                        {"horizontal_spread", true},
                                        {"vertical_spread", true},
                                        {"bounce", false}};
  r.read_record("DeathMotion", fields, [&](std::size_t i) {
    switch (i) {
      case 0: read_value(r, out.count); break;
      case 1: read_value(r, out.speed); break;
      case 2: read_value(r, out.gravity); break;
      case 3: read_value(r, out.horizontal_spread); break;
      case 4: read_value(r, out.vertical_spread); break;
      default: read_optional(r, out.bounce); break;
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Spells, classes, root

void read_value(RonReader& r, SpellDef& s) {
  // Declaration order; the seven required keys are reported in this order when missing.
  static constexpr RonField fields[] = {
      {"availability", false}, {"wall", false},           {"splash_radius", false}, {"gravity", false},
      {"drag", false},         {"ground_step", false},    {"impact_model", false},  {"invisible_projectile", false},
      {"fatigue", false},      {"bounce", false},         {"bounce_model", false},  {"bounce_lifetime", false},
      {"death_model", false},  {"death_lifetime", false}, {"death_motion", false},  {"hit_model", false},
      {"hit_lifetime", false}, {"damage_dice", false},    {"max_targets", false},   {"volley", false},
      {"death_bounce", false}, {"id", true},              {"name", true},           {"kind", true},
      {"power_cost", true},    {"cast_time", true},       {"cooldown", true},       {"damage", true},
      {"element", false},      {"effect", false},         {"effect_duration", false}, {"speed", false},
      {"range", false},        {"health_cost", false},    {"lifetime", false},      {"model", false},
      {"reference_spell", false}, {"reference_school", false}, {"rune_effect", false}, {"unlock_level", false},
      {"cast_sound", false},   {"hit_sound", false},      {"bounce_sound", false}};
  static_assert(std::size(fields) == 43);
  r.read_record("SpellDef", fields, [&](std::size_t i) {
    switch (i) {
      case 0: read_value(r, s.availability); break;
      case 1: read_optional(r, s.wall); break;
      case 2: read_value(r, s.splash_radius); break;
      case 3: read_value(r, s.gravity); break;
      case 4: read_value(r, s.drag); break;
      case 5: read_value(r, s.ground_step); break;
      case 6: read_optional(r, s.impact_model); break;
      case 7: read_value(r, s.invisible_projectile); break;
      case 8: read_optional(r, s.fatigue); break;
      case 9: read_optional(r, s.bounce); break;
      case 10: read_optional(r, s.bounce_model); break;
      case 11: read_value(r, s.bounce_lifetime); break;
      case 12: read_optional(r, s.death_model); break;
      case 13: read_value(r, s.death_lifetime); break;
      case 14: read_optional(r, s.death_motion); break;
      case 15: read_optional(r, s.hit_model); break;
      case 16: read_value(r, s.hit_lifetime); break;
      case 17: read_optional(r, s.damage_dice); break;
      case 18: read_value(r, s.max_targets); break;
      case 19: read_optional(r, s.volley); break;
      case 20: read_value(r, s.death_bounce); break;
      case 21: read_value(r, s.id); break;
      case 22: read_value(r, s.name); break;
      case 23: read_value(r, s.kind); break;
      case 24: read_value(r, s.power_cost); break;
      case 25: read_value(r, s.cast_time); break;
      case 26: read_value(r, s.cooldown); break;
      case 27: read_value(r, s.damage); break;
      case 28: read_value(r, s.element); break;
      case 29: read_optional(r, s.effect); break;
      case 30: read_value(r, s.effect_duration); break;
      case 31: read_value(r, s.speed); break;
      case 32: read_value(r, s.range); break;
      case 33: read_value(r, s.health_cost); break;
      case 34: read_value(r, s.lifetime); break;
      case 35: read_optional(r, s.model); break;
      case 36: read_optional(r, s.reference_spell); break;
      case 37: read_optional(r, s.reference_school); break;
      case 38: read_optional(r, s.rune_effect); break;
      case 39: read_value(r, s.unlock_level); break;
      case 40: read_optional(r, s.cast_sound); break;
      case 41: read_optional(r, s.hit_sound); break;
      default: read_optional(r, s.bounce_sound); break;
    }
  });
}

void read_value(RonReader& r, ClassDef& c) {
  static constexpr RonField fields[] = {{"kind", true}, {"name", true}, {"power_regen", true}, {"spells", true}};
  r.read_record("ClassDef", fields, [&](std::size_t i) {
    switch (i) {
      case 0: read_value(r, c.kind); break;
      case 1: read_value(r, c.name); break;
      case 2: read_value(r, c.power_regen); break;
      default:
        c.spells.clear();
        r.read_list([&] { read_value(r, c.spells.emplace_back()); });
        break;
    }
  });
}

}  // namespace

GameContent GameContent::from_ron(std::string_view text) {
  if (text.size() > kMaxContentBytes)
    throw DataError({}, {}, fmt::format("the text is {} bytes, more than the {} a content file may hold", text.size(),
                                         kMaxContentBytes));
  RonReader r(text);
  r.read_extensions();
  GameContent content;
  static constexpr RonField fields[] = {{"classes", true}};
  r.read_record("GameContent", fields, [&](std::size_t) {
    content.classes.clear();
    r.read_list([&] { read_value(r, content.classes.emplace_back()); });
  });
  r.expect_end();
  return content;
}

const ClassDef* GameContent::find_class(sim::ClassKind kind) const {
  for (const auto& c : classes)
    if (c.kind == kind) return &c;
  return nullptr;
}

float GameContent::power_regen_of(sim::ClassKind kind) const {
  const ClassDef* def = find_class(kind);
  return def ? def->power_regen : kDefaultPowerRegen;
}

bool SpellDef::is_available() const {
  if (!availability.is(SpellAvailability::Kind::Available)) return false;
  switch (kind) {
    case SpellKind::Projectile:
    case SpellKind::Beam:
    case SpellKind::Heal:
    case SpellKind::Transfer:
    case SpellKind::Wall:
    case SpellKind::DismissWall:
    case SpellKind::Rune:
      return true;
    case SpellKind::Aoe:
    case SpellKind::Drain:
      return false;
    case SpellKind::SelfBuff:
    case SpellKind::AllyBuff:
      return effect.has_value();
    case SpellKind::DispelRune:
      return reference_spell == 286 || reference_spell == 290;
  }
  return false;
}

}  // namespace brindlemar::data
