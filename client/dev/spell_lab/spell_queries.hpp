#pragma once
// How the lab recognises its spells and status effects: the first unlocked spell of a class that
// matches, the protection, matrix and bleeding rows, and the live-effect tests of the reviews.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "data/content.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

// The content definition of a slot of the class (the first class record of that kind).
const data::SpellDef* slot_def(const data::GameContent& content, sim::ClassKind kind, std::size_t slot);

// In the first class record of `kind`, the first spell unlocked at `level`, not a retired alias,
// for which `matches` holds; its index is its spellbook slot.
std::optional<std::size_t> first_spell(std::span<const data::ClassDef> classes, sim::ClassKind kind,
                                       std::uint8_t level,
                                       const std::function<bool(const data::SpellDef&)>& matches);
// The first such spell whose id is `id`.
std::optional<std::size_t> named_slot(std::span<const data::ClassDef> classes, sim::ClassKind kind,
                                      std::uint8_t level, std::string_view id);

// The Healer's resist_heat, resist_cold, resist_light and heat_shield, each an AllyBuff of a
// Resistance of element 1, 2, 3 and 1; none when the class is no Healer or one is missing or differs.
std::optional<std::array<std::size_t, 4>> protection_slots(std::span<const data::ClassDef> classes,
                                                           sim::ClassKind kind, std::uint8_t level);

inline constexpr std::size_t kMatrixRows = 6;
// The five support buffs and Transfer I of the healer matrix, exact; none when one is missing or differs.
std::optional<std::array<std::size_t, kMatrixRows>> matrix_slots(std::span<const data::ClassDef> classes,
                                                                  std::uint8_t level);

// The first Healer spell at `level` with reference 186, Available, castable, a Projectile applying
// Bleeding of damage 3.0 for 6.0 s.
std::optional<std::size_t> bleeding_slot(std::span<const data::ClassDef> classes, std::uint8_t level);

// Whether a live effect (remaining time positive and finite) of matrix family 0..4 is active:
// Resistance 1, 2, 3 at 25 percent, HealthCapacity 5, PowerCapacity 5.
bool matrix_live(const std::vector<sim::ActiveEffect>& active, std::size_t family);

struct BleedingLeft {
  std::uint64_t pulse_remaining = 0;  // ns
  float remaining = 0.0f;             // s
};
// The first live Bleeding of damage 3.0 whose source is `owner`'s slot `spell` of element 5.
std::optional<BleedingLeft> review_bleeding(const std::vector<sim::ActiveEffect>& active, std::uint64_t owner,
                                            std::uint8_t spell);

}  // namespace brindlemar::client::spell_lab
