#pragma once
// The capture clock of the reviews that follow the lab's one tracked cast (the spell motion review,
// its terminal variant, the particle review): engaged on the first frame from which no frame of the
// wall clock can carry the game past the cast's admission, so the whole flight is stepped and the
// dwell before it, which the real deadlines count, is not. Within one uncapped frame of the cast
// (0.25 s) a frame counts at most three steps of game time, so that frame comes at most four steps
// before the cast and few stepped frames precede it.
#include <optional>

#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_lab {

// Post-update, while a `review::CaptureClock` is not yet engaged.
void capture_before_tracked_cast(engine::ecs::World& world);

// Seconds of game time before the tracked cast is admitted: the lab clock's wait for the fire, then
// the spell's cast time, or what is left of it while the caster casts. None once it was admitted, or
// in a run without a tracked cast. Both parts run on the game clock, so it falls by at most one
// frame's game time a frame, and admissions that wait longer only come later.
std::optional<float> until_tracked_cast(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab
