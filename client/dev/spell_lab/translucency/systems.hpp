#pragma once
// The review's four systems; each runs while the Review exists in the match.
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_lab::translucency {

// Pre-update: aim, slot and the real cast of each step; the friends' walk.
void drive(engine::ecs::World& world);
// Fixed step, after the simulation's clean-up: the real casts, buffs, bounces and ends of the steps.
void events(engine::ecs::World& world);
// Post-update, before transform propagation: the camera and the light levels.
void pose(engine::ecs::World& world);
// Post-update, after transform propagation: readiness, validity, samples, captures and the end.
void observe(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab::translucency
