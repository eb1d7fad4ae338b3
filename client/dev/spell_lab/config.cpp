/*
 * Turns a class name into its ClassKind: ASCII case is ignored and the whole word must match, so
 * "Healer" is accepted while "heal" gives nullopt.
 */
#include "client/dev/spell_lab/config.hpp"

#include <string>

#include "core/text_num.hpp"

namespace brindlemar::client::spell_lab {

std::optional<sim::ClassKind> parse_class(std::string_view text) {
  const std::string lower = core::ascii_lowercase(text);
  if (lower == "wizard") return sim::ClassKind::Wizard;
  if (lower == "psionic") return sim::ClassKind::Psionic;
  if (lower == "eldritch") return sim::ClassKind::Eldritch;
  if (lower == "healer") return sim::ClassKind::Healer;
  return std::nullopt;
}

}  // namespace brindlemar::client::spell_lab
