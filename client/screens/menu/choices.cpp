/*
 * Looks classes and difficulties up for the menus, with a fallback for values that have no entry.
 */
#include "client/screens/menu/choices.hpp"

#include <algorithm>

namespace brindlemar::client {

sim::ClassKind next_class(sim::ClassKind c) {
  const auto at = std::find_if(CLASS_CHOICES.begin(), CLASS_CHOICES.end(), [c](const ClassChoice& x) { return x.kind == c; });
  // The end test comes first because at + 1 is only valid on a found row. A class outside the
  // table restarts at the first row.
  const auto next = at == CLASS_CHOICES.end() || at + 1 == CLASS_CHOICES.end() ? CLASS_CHOICES.begin() : at + 1;
  return next->kind;
}

std::string class_label(const LoadedContent& content, sim::ClassKind c) {
  for (const auto& def : content.content.classes)
    if (def.kind == c) return def.name;
  return std::string(sim::name_of(c));
}

std::string_view difficulty_name(sim::Difficulty d) {
  switch (d.value) {
    case sim::Difficulty::VeryEasy: return "VeryEasy";
    case sim::Difficulty::Easy: return "Easy";
    case sim::Difficulty::Medium: return "Medium";
    case sim::Difficulty::Hard: return "Hard";
  }
  // Reached only by a value outside the four cases.
  return "?";
}

}  // namespace brindlemar::client
