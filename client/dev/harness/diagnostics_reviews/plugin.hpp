#pragma once
// The diagnostics' review runs (lift, hold, face-remote, pool, nexus attack, glacier corridor): each
// knob's resource and systems only when its knob is on. Installed right after the game's diagnostics.
#include "client/dev/harness/diagnostics_reviews/knobs.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct DiagnosticsReviewPlugin {
  diagnostics::ReviewKnobs knobs;  // read once at start-up
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
