#pragma once
// The effect plugin: the effect library, loaded by the start-up schedule, the pool of draw sets, and
// the effect runtime's post-update chain.
#include "engine/app/app.hpp"

namespace brindlemar::client {

// PostUpdate: the effect runtime's chain, before NifMorphSystems.
struct NifEffectSystems : engine::app::SystemSet {};

struct NifEffectPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
