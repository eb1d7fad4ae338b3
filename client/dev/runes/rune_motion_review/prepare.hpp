#pragma once
// The rune motion review's per-frame scene work: the fixture once the local player exists, the
// deadline and visual errors, the caster's shift for the second rune, the lineage of the ready glyphs,
// moving the actor aside after the last contact, and the orbiting camera.
#include "engine/base/math.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::rune_motion_review {

struct Review;
struct Now;

void prepare(engine::ecs::World& world);
// One frame of it on a review taken out of the world.
void prepare_step(engine::ecs::World& world, Review& review, const Now& now);

// This frame's readings of the two clocks (review.hpp).
Now now(const engine::ecs::World& world);

// The review's own step for the capture clock, when the run asks for it: engaged once every glyph is
// verified, the frame before the actor starts its walk onto the runes.
void capture_before_trigger(engine::ecs::World& world);

// The camera eye at `t` seconds of trigger time (clamped to 0..1.1).
engine::Vec3 orbit_eye(double t);

}  // namespace brindlemar::client::rune_motion_review
