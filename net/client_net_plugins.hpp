#pragma once
// ClientNetPlugins: everything a client app needs to play online, added once at assembly: the
// networking library's client side (one network tick is one fixed step), the shared protocol, the
// views of remote players, the per-tick player input and its bridge into the rules, and sending
// paced by the ticks that ran, and the link byte counters.
#include "engine/app/app.hpp"

namespace brindlemar::net {

struct ClientNetPlugins {
  void add_to(engine::app::PluginGroupBuilder& group) const;
};

}  // namespace brindlemar::net
