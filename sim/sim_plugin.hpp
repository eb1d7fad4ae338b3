#pragma once
// SimPlugin: the single entry point of the game rules. It pins the fixed step at 1/60 s, places the
// base resources, adds the module plugins (their resources and messages) in their fixed order and
// lays out the fixed step (sim/step_order.cpp).
#include "engine/app/app.hpp"

namespace brindlemar::sim {

struct SimPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::sim
