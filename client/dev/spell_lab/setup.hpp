#pragma once
// The one-shot lab set-up: the focused review admission, the base fixture (caster, dummy, post,
// vision preview, named spell, cast rate), the review fixtures, LabClock and the closing line.
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_lab {

// Runs each frame of the match until DummyPost exists; waits while there is not exactly one local
// player. Refusals stop the process or, for the healer sight review, abort the run with exit 1.
void setup_lab(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab
