#pragma once
// Once a rendered frame, after transforms, visibility and the morph cue update: the one real cast
// and its end, the cue it left, the screenshots at the scheduled cue ages, the clean-up and the verdict.
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_morph_review {

void observe(engine::ecs::World& world);

}  // namespace brindlemar::client::nif_morph_review
