#pragma once
// The in-match heads-up display: the tree built on entering a match and the systems that keep it.
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct HudPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
