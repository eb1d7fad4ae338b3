#pragma once
// The effect plugin: the effect library, empty until the start-up schedule loads it. The effect
// runtime's systems join it later.
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct NifEffectPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
