#pragma once
// The rune rows a review may run: each row, by its spell's content id, at its own slot of the Eldritch
// spell list, with exactly its content values. Shared by the live rune review and the rune motion
// review. The id, not the name the spellbook shows, so the names stay the players'.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "data/content.hpp"

namespace brindlemar::client::rune_review {

struct AdmittedRune {
  std::string_view id;
  std::uint16_t reference_spell = 0;
  std::size_t slot = 0;
  std::uint8_t school = 0;
  sim::DamageDice dice;
  std::optional<sim::RuneEffect> effect;
  bool trigger_review = false;
};

std::span<const AdmittedRune> admitted_runes();

// True when `spell`, standing at `index` of the Eldritch spell list, is an admitted row exactly.
bool review_admission(const data::SpellDef& spell, std::size_t index);

// The first Eldritch class of the content, if any.
data::ClassDef* eldritch_class(data::GameContent& content);

}  // namespace brindlemar::client::rune_review
