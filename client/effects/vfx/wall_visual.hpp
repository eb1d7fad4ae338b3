#pragma once
// The queued command that dresses a newly conjured wall with its spell's authored scene.
#include <cstdint>

#include "client/effects/vfx/spell_lookup.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::vfx {

// Marks a conjured wall that has its visual.
struct WallVisual {};

// Applied in the world: a wall gone by then gets nothing. `look` is the row of the spell look table;
// one beyond the table is a broken invariant.
void dress_wall(engine::ecs::World& world, engine::ecs::Entity wall, const SceneHandle& scene, std::uint32_t look);

inline void queue_wall_visual(engine::ecs::Commands& commands, engine::ecs::Entity wall, SceneHandle scene,
                              std::uint32_t look) {
  commands.queue([wall, scene = std::move(scene), look](engine::ecs::World& w) { dress_wall(w, wall, scene, look); });
}

}  // namespace brindlemar::client::vfx
