#pragma once
// Game audio: the clip table, its loader, and every system that turns game, lobby and interface events
// into sounds.
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct AudioPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
