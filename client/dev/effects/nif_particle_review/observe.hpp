#pragma once
// The review's per-frame system; it runs while `Review` exists.
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_particle_review {

void observe(engine::ecs::World& world);

}  // namespace brindlemar::client::nif_particle_review
