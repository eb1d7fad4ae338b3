#pragma once
// The bot module's place in the simulation: its two duel resources, each placed only when absent.
// Its four systems run in the set Ai of the fixed step (sim/step_order.cpp).
#include "engine/app/app.hpp"

namespace brindlemar::sim::bots {

void plugin(engine::app::App& app);

}  // namespace brindlemar::sim::bots
