#pragma once
// Outgoing traffic follows the simulation: the input message is prepared, packets are sent and
// pings go out only in frames in which at least one tick ran, so a frame rate above the tick rate
// sends no more than the tick rate does.
#include "engine/app/app.hpp"

namespace brindlemar::net {

// Puts its own instance of tick_ran on the input, send and ping sets of the post-update stage.
struct TickPacedSendPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::net
