#pragma once
// The values of a read content file that the combat rules would always refuse: numbers that must be
// finite or inside a range, records that fit only some kinds of spell, effects the rules do not
// apply. Reading takes them as written; the game, the match runner and the content check all refuse
// a file that fails these checks, so the three agree on what a content file may hold.
#include <cstddef>
#include <string>
#include <vector>

#include "data/content.hpp"

namespace brindlemar::data {

struct ValueProblem {
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
  std::string spell;   // its id
  std::size_t slot = 0;
  std::string field;   // the content file's key: "damage", "wall", "bounce", ...
  std::string detail;  // what the rules need of it: "must be finite"

  // "Wizard firebolt slot 0"
  std::string where() const;
  // "damage must be finite"
  std::string what() const;
};

// Every problem of every castable spell (an unavailable spell is never equipped), in class and slot
// order; empty for content the rules take.
std::vector<ValueProblem> check_values(const GameContent& content);

}  // namespace brindlemar::data
