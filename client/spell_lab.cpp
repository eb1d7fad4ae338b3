/*
 * Reads a class name by lowering a copy, ASCII letters only and independent of locale, and
 * comparing it whole; a prefix, padding or unknown word gives nullopt.
 */
#include "client/spell_lab.hpp"

#include <string>

namespace brindlemar::client::spell_lab {

std::optional<sim::ClassKind> parse_class(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "wizard") return sim::ClassKind::Wizard;
  if (lower == "psionic") return sim::ClassKind::Psionic;
  if (lower == "eldritch") return sim::ClassKind::Eldritch;
  if (lower == "healer") return sim::ClassKind::Healer;
  return std::nullopt;
}

}  // namespace brindlemar::client::spell_lab
