#pragma once
// The per-frame update of live morph cues: age every instance, end those whose lifetime is over,
// and re-evaluate every shape of the others, writing positions, environment texture coordinates,
// lit colours, material colour and visibility only where they changed.
#include <optional>

#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/shading.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_morph {

// Exclusive system, once per frame, before transform propagation.
void tick(engine::ecs::World& world);

// The viewer: the world translation of the one PlayerCamera with a world transform; none when there
// are none or several.
std::optional<Vec3> find_viewer(engine::ecs::World& world);

// Evaluates one shape at playback time t and writes what changed into its mesh, material and entity.
void update_shape(engine::ecs::World& world, const format::MeshDef& mesh, const OwnedShape& shape, double t,
                  const std::optional<Vec3>& viewer, const std::optional<engine::Mat4>& root_world,
                  float units_per_metre);

}  // namespace brindlemar::client::nif_morph
