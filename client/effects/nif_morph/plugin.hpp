#pragma once
// The morph cue plugin: the cue material, the record of live cues, their per-frame update and their
// end when the match is left.
#include "engine/app/app.hpp"

namespace brindlemar::client {

// PostUpdate: tick, then collect_removed; before transform propagation and the asset events. The
// effect runtime runs before it, the morph review after it.
struct NifMorphSystems : engine::app::SystemSet {};

struct NifMorphPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
