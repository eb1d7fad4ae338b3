#pragma once
// The cue fade's ledger and its two systems: the per-frame fade after the scene materials are treated,
// only while the review asks for it in a match, and the disposal of every copy when the match is left.
#include "engine/app/app.hpp"

namespace brindlemar::client::vfx::cue_fade {

struct CueFadePlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client::vfx::cue_fade
