#pragma once
// One instance of everything the spell visuals can draw, for the match warm-up to show once so that
// no pipeline is first prepared in play: every procedural mesh and material pair, every authored
// spell scene of every class's slots, and every effect of the effect library with its morph cue.
#include <vector>

#include "engine/ecs/world.hpp"

namespace brindlemar::client::vfx {

// Spawns the sources under `parent` and returns the procedural ones, then the scenes; the effects
// follow them under `parent` unreturned.
// Missing resources only shorten the lists.
std::vector<engine::ecs::Entity> spawn_warmup_sources(engine::ecs::World& world, engine::ecs::Entity parent);

}  // namespace brindlemar::client::vfx
