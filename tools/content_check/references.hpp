#pragma once
// What the rest of the game expects of the shipped content beyond its syntax: spells that other
// systems find by class, slot, id or reference number; values the combat rules would refuse;
// presentation names the look, effect and audio tables key on; and coverage of every record.
#include <string>
#include <vector>

#include "data/content.hpp"

namespace brindlemar::tools {

struct ReferenceProblem {
  std::string reference;  // who relies on it, e.g. "rune review: Eldritch slot 6"
  std::string detail;     // what is wrong
};

std::vector<ReferenceProblem> check_references(const data::GameContent& content);

// The spell ids that have a procedural look; every spell but runes and dispels needs one.
const std::vector<std::string>& look_ids();

}  // namespace brindlemar::tools
