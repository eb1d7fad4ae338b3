#pragma once
// The diagnostics' environment knobs, read once at start-up in one fixed order; the first refusal
// ends start-up with its message.
#include <optional>

#include "client/base/env.hpp"
#include "client/base/startup_error.hpp"
#include "client/diagnostics/shots.hpp"

namespace brindlemar::client::diagnostics {

struct DiagnosticsKnobs {
  std::optional<float> spike_threshold_ms;
  bool look = false;
  bool projectile_motion = false;
  std::optional<ShotSchedule> shots;
};

// The frame logs' knobs, in order.
Startup<DiagnosticsKnobs> read_diagnostics_knobs(const Env& env);

// BRINDLEMAR_SHOTS, read after the knobs of the developer runs (one of them owns the schedule): the
// screenshot directory is made on the way (a warning when it cannot be).
std::optional<ShotSchedule> read_shot_schedule(const Env& env);

}  // namespace brindlemar::client::diagnostics
