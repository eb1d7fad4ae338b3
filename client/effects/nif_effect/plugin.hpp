#pragma once
// The effect plugin: the effect library, loaded by the start-up schedule, the pool of draw sets, and
// the effect runtime's post-update chain, ordered before the morph cues, the asset events and
// transform propagation.
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct NifEffectPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
