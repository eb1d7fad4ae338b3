#pragma once
// The bot module's place in the simulation: its two duel resources and its four systems in the
// set Ai of the fixed step.
#include "engine/app/app.hpp"

namespace brindlemar::sim::bots {

// Duel cover and home defence run every step; bot_think and ghost_return stop once the match ended.
void plugin(engine::app::App& app);

}  // namespace brindlemar::sim::bots
