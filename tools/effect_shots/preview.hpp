#pragma once
// A still of a built effect at one age, for looking at generated effects before the effect runtime
// plays them: particles placed by a plain deterministic emission (no collisions, paths or bombs),
// scene meshes and planes at their keyed scale, colour and opacity, the current flipbook frame and
// the morph cue. Drawn with the effect's own textures and blends, unlit.
#include <vector>

#include "client/effects/nif_effect/effect_def.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::tools::effect_shots {

struct Still {
  std::vector<engine::ecs::Entity> entities;  // despawn these
  engine::ecs::Entity morph_root = engine::ecs::Entity::PLACEHOLDER;
};

// Spawns the effect at `origin` as it stands at `age` seconds; a flight's emitter has moved along
// its heading (world +x) at `travel` metres a second and left its world-space particles behind.
Still spawn_still(engine::ecs::World& world, const client::nif_effect::EffectDef& effect,
                  const client::nif_effect::MeshHandle& quad, engine::Vec3 origin, double age, float travel);

void despawn_still(engine::ecs::World& world, const Still& still);

}  // namespace brindlemar::tools::effect_shots
