#pragma once
// The in-match diagnostics wired into the app in one place: the engine's measurements, the overlay,
// the net graph and the step counter always; the frame logs and the scheduled screenshots only when
// their knob is on.
#include "client/base/env.hpp"
#include "client/diagnostics/knobs.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct DiagnosticsPlugin {
  diagnostics::DiagnosticsKnobs knobs;  // read once at start-up (read_diagnostics_knobs)
  Env env;                              // the screenshot schedule's knobs, read by build
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
