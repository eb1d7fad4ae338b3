#pragma once
// The diagnostics' environment knobs. Those that can refuse start-up are read before the app is built,
// in one fixed order, so the first refusal ends start-up before a window opens; the screenshot schedule
// refuses nothing and is read when the plugin is built, after the log layer exists, so its warnings
// reach telemetry like any other.
#include <optional>

#include "client/base/env.hpp"
#include "client/base/startup_error.hpp"
#include "client/diagnostics/shots.hpp"

namespace brindlemar::client::diagnostics {

struct DiagnosticsKnobs {
  std::optional<float> spike_threshold_ms;
  bool look = false;
  bool projectile_motion = false;
};

// The frame logs' knobs, in order.
Startup<DiagnosticsKnobs> read_diagnostics_knobs(const Env& env);

// BRINDLEMAR_SHOTS, read by the plugin's build: the screenshot directory is made on the way (a warning
// when it cannot be).
std::optional<ShotSchedule> read_shot_schedule(const Env& env);

}  // namespace brindlemar::client::diagnostics
