#pragma once
// The spell lab: a practice arena with an automatically casting local player and a target dummy.
// Start-up decides whether a lab runs and with which focused review; the lab itself is not built yet.
#include <optional>
#include <string_view>

#include "engine/app/app.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

// Present only in a spell lab run; at most one focused review is on.
struct SpellLabConfig {
  bool lifecycle = false;
  bool track_projectile = false;
  bool wall = false;
  bool protection = false;
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
  friend bool operator==(const SpellLabConfig&, const SpellLabConfig&) = default;
};

struct SpellLabPlugin {
  void build(engine::app::App&) const {}
};

namespace spell_lab {

// "wizard", "psionic", "eldritch" or "healer" in any ASCII letter case.
std::optional<sim::ClassKind> parse_class(std::string_view text);

}  // namespace spell_lab

}  // namespace brindlemar::client
