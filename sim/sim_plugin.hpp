#pragma once
// SimPlugin: the single entry point of the game rules. It pins the fixed step at 1/60 s, chains the
// five simulation sets, places the base resources and adds the module plugins in their fixed order.
#include "engine/app/app.hpp"

namespace brindlemar::sim {

struct SimPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::sim
