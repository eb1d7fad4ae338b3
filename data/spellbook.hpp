#pragma once
// From content spells to what the game model casts: one spell, a class's whole spellbook at a
// level, and the slot a bot leads with. Classes are found as the first of their kind.
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/content.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::data {

// An available `Wall` spell without its wall record equips as `Unavailable` and is reported
// once with a warning, instead of stopping the program.
sim::EquippedSpell equipped_from(const SpellDef& spell);

// One entry per spell of the class in content order; spells above `level` keep their slot with
// delivery `Unavailable`. No such class, or no spells: empty.
sim::SpellBook spellbook_for(std::span<const ClassDef> classes, sim::ClassKind kind, std::uint8_t level);

// The unlocked, available, damaging projectile or beam with the highest damage times volley
// count; the later slot wins ties. 0 when none qualifies.
std::size_t bot_lead_slot(std::span<const ClassDef> classes, sim::ClassKind kind, std::uint8_t level);

}  // namespace brindlemar::data
