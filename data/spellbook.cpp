#include "data/spellbook.hpp"

#include <spdlog/spdlog.h>

#include <bit>
#include <mutex>
#include <string>
#include <unordered_set>

#include "engine/base/log.hpp"

namespace brindlemar::data {
namespace {

using sim::SpellDelivery;

const ClassDef* find(std::span<const ClassDef> classes, sim::ClassKind kind) {
  for (const auto& c : classes)
    if (c.kind == kind) return &c;
  return nullptr;
}

void warn_missing_wall_once(const std::string& id) {
  static std::mutex mutex;
  static std::unordered_set<std::string> warned;
  std::lock_guard lock(mutex);
  if (warned.insert(id).second) ENGINE_WARN("content: spell {} of kind Wall has no wall record", id);
}

SpellDelivery delivery_of(const SpellDef& s) {
  if (!s.availability.is(SpellAvailability::Kind::Available)) return SpellDelivery::Unavailable{};
  switch (s.kind) {
    case SpellKind::Projectile:
      return SpellDelivery::Projectile{s.speed > 0 ? s.speed : 30.0f, s.lifetime};
    case SpellKind::Beam:
      return SpellDelivery::Beam{28.0f};  // a fixed reach; the content range is not used
    case SpellKind::SelfBuff:
      if (s.effect) return SpellDelivery::SelfBuff{*s.effect, s.effect_duration};
      break;
    case SpellKind::AllyBuff:
      if (s.effect) return SpellDelivery::AllyBuff{s.range, *s.effect, s.effect_duration};
      break;
    case SpellKind::Heal:
      return SpellDelivery::SelfHeal{-s.damage};
    case SpellKind::Transfer:
      return SpellDelivery::Transfer{s.range, -s.damage, s.health_cost};
    case SpellKind::Wall:
      if (s.wall) return SpellDelivery::ConjureWall{*s.wall};
      warn_missing_wall_once(s.id);
      break;
    case SpellKind::DismissWall:
      return SpellDelivery::DismissWall{s.range};
    case SpellKind::Rune:
      return SpellDelivery::PlaceRune{s.lifetime};
    case SpellKind::DispelRune:
      if (s.reference_spell == 286) return SpellDelivery::DismissRunes{s.range};
      if (s.reference_spell == 290) return SpellDelivery::DispelRune{s.range};
      break;
    case SpellKind::Aoe:
    case SpellKind::Drain:
      break;
  }
  return SpellDelivery::Unavailable{};
}

// IEEE total order as a signed integer key.
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

}  // namespace

sim::EquippedSpell equipped_from(const SpellDef& s) {
  sim::EquippedSpell e;
  e.reference_spell = s.reference_spell;
  e.rune_effect = s.rune_effect;
  e.splash_radius = s.splash_radius;
  e.gravity = s.gravity;
  e.drag = s.drag;
  e.ground_step = s.ground_step;
  if (s.kind == SpellKind::Projectile && s.effect) e.on_hit = sim::ProjectileEffect{*s.effect, s.effect_duration};
  e.fatigue = s.fatigue;
  e.bounce = s.bounce;
  e.damage_dice = s.damage_dice;
  e.max_targets = s.max_targets;
  e.volley = s.volley;
  e.death_bounce = s.death_bounce;
  e.delivery = delivery_of(s);
  e.element = s.element;
  e.cost = s.power_cost;
  e.damage = s.damage > 0 ? s.damage : 0.0f;
  e.cooldown = s.cooldown;
  e.cast_time = s.cast_time;
  return e;
}

sim::SpellBook spellbook_for(std::span<const ClassDef> classes, sim::ClassKind kind, std::uint8_t level) {
  sim::SpellBook book;
  const ClassDef* c = find(classes, kind);
  if (!c) return book;
  book.spells.reserve(c->spells.size());
  for (const auto& s : c->spells) {
    auto& e = book.spells.emplace_back(equipped_from(s));
    if (s.unlock_level > level) e.delivery = SpellDelivery::Unavailable{};
  }
  return book;
}

std::size_t bot_lead_slot(std::span<const ClassDef> classes, sim::ClassKind kind, std::uint8_t level) {
  const ClassDef* c = find(classes, kind);
  if (!c) return 0;
  std::size_t best = 0;
  std::optional<std::int32_t> best_key;
  for (std::size_t slot = 0; slot < c->spells.size(); ++slot) {
    const SpellDef& s = c->spells[slot];
    const bool eligible = s.unlock_level <= level && s.availability.is(SpellAvailability::Kind::Available) &&
                          (s.kind == SpellKind::Projectile || s.kind == SpellKind::Beam) && s.damage > 0;
    if (!eligible) continue;
    const float score = s.damage * (s.volley ? static_cast<float>(s.volley->count) : 1.0f);
    const std::int32_t key = total_order_key(score);
    if (!best_key || key >= *best_key) {
      best = slot;
      best_key = key;
    }
  }
  return best;
}

}  // namespace brindlemar::data
