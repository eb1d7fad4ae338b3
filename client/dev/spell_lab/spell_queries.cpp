/*
 * Resolves spells in class content to spellbook slots, and tests lists of active effects against
 * fixed review values. The slot searches go through first_spell, which drops locked spells and
 * retired aliases before it asks the caller's predicate. The functions for several rows then check
 * each found record against a hard-coded table and return either the complete set or nothing.
 * Nothing is kept between calls, so results follow the content and level passed in.
 */
#include "client/dev/spell_lab/spell_queries.hpp"

#include <cmath>

namespace brindlemar::client::spell_lab {

using data::SpellDef;
using data::SpellKind;
using Availability = data::SpellAvailability::Kind;
using sim::StatusEffect;

namespace {

// The result points into the caller's span, so it lasts only as long as those records do. If two
// records share a kind, the earlier one wins.
const data::ClassDef* class_of(std::span<const data::ClassDef> classes, sim::ClassKind kind) {
  for (const auto& c : classes)
    if (c.kind == kind) return &c;
  return nullptr;
}

// The isfinite test is needed because an infinite remaining time would pass the comparison with
// zero. An effect at exactly 0 has ended.
bool live(const sim::ActiveEffect& e) { return std::isfinite(e.remaining) && e.remaining > 0.0f; }

}  // namespace

// Null covers both a missing class and a slot past the end, so a raw selection can be passed in.
// Unlike first_spell, this checks neither the unlock level nor retired aliases.
const SpellDef* slot_def(const data::GameContent& content, sim::ClassKind kind, std::size_t slot) {
  const auto* c = class_of(content.classes, kind);
  return c && slot < c->spells.size() ? &c->spells[slot] : nullptr;
}

std::optional<std::size_t> first_spell(std::span<const data::ClassDef> classes, sim::ClassKind kind,
                                       std::uint8_t level, const std::function<bool(const SpellDef&)>& matches) {
  const auto* c = class_of(classes, kind);
  if (!c) return std::nullopt;
  for (std::size_t i = 0; i < c->spells.size(); ++i) {
    const SpellDef& s = c->spells[i];
    // Skipped spells still count towards the index. If spell 0 is locked and spell 1 matches, the
    // result is 1, which stays a valid index into the full spell list. The predicate only sees
    // spells that passed the first two tests.
    if (s.unlock_level <= level && !s.availability.is(Availability::RetiredClassAlias) && matches(s)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> named_slot(std::span<const data::ClassDef> classes, sim::ClassKind kind,
                                      std::uint8_t level, std::string_view id) {
  return first_spell(classes, kind, level, [&](const SpellDef& s) { return s.id == id; });
}

std::optional<std::array<std::size_t, 4>> protection_slots(std::span<const data::ClassDef> classes,
                                                           sim::ClassKind kind, std::uint8_t level) {
  if (kind != sim::ClassKind::Healer) return std::nullopt;
  const auto* healer = class_of(classes, kind);
  if (!healer) return std::nullopt;
  // Results come back in this row order, whatever the spellbook order. resist_heat and heat_shield
  // both use element 1, so only the id tells them apart.
  constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> kRows{
      {{"resist_heat", 1}, {"resist_cold", 2}, {"resist_light", 3}, {"heat_shield", 1}}};
  std::array<std::size_t, 4> slots{};
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const auto slot = named_slot(classes, kind, level, kRows[i].first);
    if (!slot) return std::nullopt;
    const SpellDef& s = healer->spells[*slot];
    // Null when the spell has no effect or one of another kind. Only the element is compared
    // afterwards; the strength of the resistance is left open here, while matrix_slots compares it
    // too.
    const auto* resistance = s.effect ? s.effect->get_if<StatusEffect::Resistance>() : nullptr;
    if (s.kind != SpellKind::AllyBuff || !resistance || resistance->element != kRows[i].second) return std::nullopt;
    slots[i] = *slot;
  }
  return slots;
}

std::optional<std::array<std::size_t, kMatrixRows>> matrix_slots(std::span<const data::ClassDef> classes,
                                                                  std::uint8_t level) {
  struct Row {
    std::string_view id;
    std::uint16_t reference;
    SpellKind kind;
    std::optional<StatusEffect> effect;  // with the 3600 s duration; none for Transfer I
  };
  // The first five rows are in the order of the family numbers that matrix_live takes, so row 3
  // and family 3 both mean HealthCapacity 5. Reordering one without the other would test for the
  // wrong buff.
  const std::array<Row, kMatrixRows> rows{{
      {"resist_heat", 109, SpellKind::AllyBuff, StatusEffect::Resistance{1, 25.0f}},
      {"resist_cold", 107, SpellKind::AllyBuff, StatusEffect::Resistance{2, 25.0f}},
      {"resist_light", 106, SpellKind::AllyBuff, StatusEffect::Resistance{3, 25.0f}},
      {"prayer_i", 117, SpellKind::AllyBuff, StatusEffect::HealthCapacity{5.0f}},
      {"bless_i", 114, SpellKind::AllyBuff, StatusEffect::PowerCapacity{5.0f}},
      {"transfer_i", 151, SpellKind::Transfer, std::nullopt},
  }};
  const auto* healer = class_of(classes, sim::ClassKind::Healer);
  if (!healer) return std::nullopt;
  std::array<std::size_t, kMatrixRows> slots{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const auto slot = named_slot(classes, sim::ClassKind::Healer, level, row.id);
    if (!slot) return std::nullopt;
    const SpellDef& s = healer->spells[*slot];
    if (s.reference_spell != row.reference || !s.availability.is(Availability::Available) || !s.is_available() ||
        s.kind != row.kind)
      return std::nullopt;
    // Duration and effect are compared exactly, with no tolerance: a resistance of 24.9 or a
    // duration of 3599 s rejects the whole matrix. The Transfer row has no effect and skips this
    // test.
    if (row.effect && (s.effect_duration != 3600.0f || s.effect != row.effect)) return std::nullopt;
    slots[i] = *slot;
  }
  return slots;
}

std::optional<std::size_t> bleeding_slot(std::span<const data::ClassDef> classes, std::uint8_t level) {
  // The whole test sits in the predicate, so a spell that matches only in part does not end the
  // search and a later exact one is still found. The id-based lookups instead fail on the first
  // spell with the right id.
  return first_spell(classes, sim::ClassKind::Healer, level, [](const SpellDef& s) {
    const auto* bleeding = s.effect ? s.effect->get_if<StatusEffect::Bleeding>() : nullptr;
    return s.reference_spell == 186 && s.availability.is(Availability::Available) && s.is_available() &&
           s.kind == SpellKind::Projectile && bleeding && bleeding->damage == 3.0f && s.effect_duration == 6.0f;
  });
}

bool matrix_live(const std::vector<sim::ActiveEffect>& active, std::size_t family) {
  StatusEffect target;
  // Families 0 to 2 map to elements 1 to 3, so family 1 looks for Resistance of element 2.
  // Everything above 3 is taken as PowerCapacity, so callers must keep the family within 0 to 4.
  if (family <= 2) target = StatusEffect::Resistance{static_cast<std::uint8_t>(family + 1), 25.0f};
  else if (family == 3) target = StatusEffect::HealthCapacity{5.0f};
  else target = StatusEffect::PowerCapacity{5.0f};
  for (const auto& e : active)
    if (live(e) && e.effect == target) return true;
  return false;
}

std::optional<BleedingLeft> review_bleeding(const std::vector<sim::ActiveEffect>& active, std::uint64_t owner,
                                            std::uint8_t spell) {
  for (const auto& e : active) {
    const auto* bleeding = e.effect.get_if<StatusEffect::Bleeding>();
    if (!live(e) || !bleeding || bleeding->damage != 3.0f) continue;
    // An effect without a source cannot be tied to a caster and is passed over. Comparing owner
    // and slot keeps another player's equal bleeding from being reported.
    if (e.source && e.source->owner == owner && e.source->spell == spell && e.source->element == 5)
      return BleedingLeft{e.pulse_remaining, e.remaining};
  }
  return std::nullopt;
}

}  // namespace brindlemar::client::spell_lab
