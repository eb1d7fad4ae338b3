/*
 * Holds a fixed table of fourteen rune rows and decides whether a spell from the loaded content
 * equals one of them in every value compared. The check finds the row by reference spell number,
 * then compares the slot, the content values and a damage figure worked out from the row's dice. A
 * separate lookup hands out the Eldritch class for callers to search or edit.
 */
#include "client/dev/runes/rune_review/admission.hpp"

#include <algorithm>
#include <array>

namespace brindlemar::client::rune_review {

namespace {

using sim::RuneEffect;
using sim::StatusEffect;
namespace payload = sim::rune_payload;

RuneEffect status(StatusEffect effect, float duration) {
  return RuneEffect(payload::Status{sim::ProjectileEffect{effect, duration}});
}

// Slots count from zero in the Eldritch spell list. The six rows whose last value is true carry
// the same spell numbers as kTriggerSpells in configure.cpp. The lists are separate, so a change
// to one needs the same change in the other.
const std::array<AdmittedRune, 14> kRows = {{
    {"curse", 278, 6, 16, {9, 4, 5}, std::nullopt, true},
    {"bleeding_rune", 271, 13, 16, {0, 0, 0}, status(StatusEffect(StatusEffect::Bleeding{6.0f}), 6.0f), false},
    {"explosion_rune_i", 277, 15, 16, {8, 3, 6}, std::nullopt, true},
    {"burning_rune", 282, 16, 16, {0, 0, 0}, std::nullopt, false},
    {"explosion_rune_iii", 239, 19, 16, {9, 4, 14}, std::nullopt, true},
    {"explosion_rune_iv", 291, 20, 16, {11, 4, 15}, std::nullopt, true},
    {"explosion_rune_v", 93, 21, 16, {13, 4, 15}, std::nullopt, true},
    {"greater_explosion_rune", 94, 22, 16, {15, 4, 15}, std::nullopt, true},
    {"halting_rune", 267, 23, 3, {0, 0, 0}, RuneEffect(payload::Halt{6.25f}), false},
    {"confusion_rune", 269, 25, 3, {0, 0, 0}, status(StatusEffect(StatusEffect::HeadingTwist{120}), 1.0f), false},
    {"slow_rune_i", 272, 26, 3, {0, 0, 0}, status(StatusEffect(StatusEffect::FatigueRecoverySlow{25.0f}), 10.0f), false},
    {"fatigue_rune", 275, 27, 3, {0, 0, 0}, RuneEffect(payload::FatigueStrike{100.0f}), false},
    {"slow_rune_ii", 280, 28, 3, {0, 0, 0}, status(StatusEffect(StatusEffect::FatigueRecoverySlow{40.0f}), 10.0f), false},
    {"slow_rune_iii", 8, 29, 3, {0, 0, 0}, status(StatusEffect(StatusEffect::FatigueRecoverySlow{50.0f}), 10.0f), false},
}};

}  // namespace

std::span<const AdmittedRune> admitted_runes() { return kRows; }

bool review_admission(const data::SpellDef& spell, std::size_t index) {
  // Tested first because the search below dereferences the number.
  if (!spell.reference_spell) return false;
  const auto rows = admitted_runes();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const AdmittedRune& r) { return r.reference_spell == *spell.reference_spell; });
  if (row == rows.end()) return false;
  using Kind = data::SpellAvailability::Kind;
  const Kind availability = spell.availability.kind;
  const sim::DamageDice& d = row->dice;
  // Float arithmetic on purpose: the content's damage is the dice's mean as the rules compute it.
  const float mean = static_cast<float>(d.count) * (static_cast<float>(d.sides) + 1.0f) * 0.5f + static_cast<float>(d.base);
  // Floats are compared exactly, so any edit to the content's numbers shuts the spell out until
  // its row is edited too. A row without a rune effect demands a spell without one.
  return index == row->slot && spell.kind == data::SpellKind::Rune &&
         (availability == Kind::Available || availability == Kind::PendingVisualReview) && spell.id == row->id &&
         spell.reference_school == row->school && spell.damage_dice == d && spell.damage == mean &&
         spell.rune_effect == row->effect && !spell.effect && spell.element == 0 && spell.lifetime == 180.0f &&
         spell.splash_radius == 0.0f;
}

// The pointer leads into the content's own class list, so edits through it change the loaded
// content, and it dangles if that list is reallocated.
data::ClassDef* eldritch_class(data::GameContent& content) {
  for (auto& c : content.classes)
    if (c.kind == sim::ClassKind::Eldritch) return &c;
  return nullptr;
}

}  // namespace brindlemar::client::rune_review
