#pragma once
// Which focused review a lab run carries, checked in a fixed order before anything is spawned. A
// refusal is a stop (the process ends with the message) or an abort (an ERROR line with the review's
// prefix and exit code 1).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "client/base/env.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "data/content.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::spell_lab {

enum class RefusalKind { Stop, Abort };
struct Refusal {
  RefusalKind kind = RefusalKind::Stop;
  std::string message;  // the whole line: an abort's carries its prefix
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// What admission looks at of the running match.
struct AdmissionFacts {
  std::optional<sim::MapId> map;  // none without a current map
  bool map_has_grid = false;
  std::uint8_t caster_level = 1;
  std::optional<float> caster_health;  // current health; none without Health
  bool caster_bleeding = false;
  bool auto_exit = false;  // AutoExitAfter present
};

struct Admitted {
  bool healer_sight = false;    // the Temple room protection review
  bool local_bleeding = false;
  bool named_capture = false;
  bool healer_matrix = false;
  bool support_profile = false;  // the matrix carries the support sidecar
  bool translucency = false;    // the mode is named; its own admission follows
  friend bool operator==(const Admitted&, const Admitted&) = default;
};

// The checks that precede the base fixture, in order: the support-profile gate, the review
// switches, the healer sight review (without its Temple room geometry), the healer matrix and the
// local bleeding review.
std::variant<Admitted, Refusal> admit(const SpellLabConfig& config, const Env& env, const AdmissionFacts& facts);

// The checks of a focused review on its named spell, after the base fixture: tracking, lifecycle and
// wall need an unlocked named spell, tracking a projectile, the wall a wall and an unlocked Dismiss Wall.
// Every refusal is a stop.
std::optional<std::string> named_review_refusal(const SpellLabConfig& config, const data::SpellDef* named,
                                                bool dismiss_unlocked);

// The named capture's checks on its spell, after the base fixture: found, unlocked, available, and
// the same spell when its slot is looked up again.
std::optional<std::string> named_capture_refusal(const data::SpellDef* named, std::uint8_t caster_level,
                                                 const data::SpellDef* again);

// "healer-sight-review: {}; fixture aborted".
Refusal sight_abort(std::string_view message);

}  // namespace brindlemar::client::spell_lab
