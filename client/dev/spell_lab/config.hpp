#pragma once
// The spell lab's configuration: which class the caster plays and which of the four focused reviews
// start-up switched on. Its presence marks a spell lab run.
#include "sim/model/team.hpp"

namespace brindlemar::client {

// Present only in a spell lab run; at most one focused review is on.
struct SpellLabConfig {
  bool lifecycle = false;
  bool track_projectile = false;
  bool wall = false;
  bool protection = false;
  sim::ClassKind class_kind = sim::ClassKind::Wizard;

  bool any_review() const { return lifecycle || track_projectile || wall || protection; }
  friend bool operator==(const SpellLabConfig&, const SpellLabConfig&) = default;
};

}  // namespace brindlemar::client
