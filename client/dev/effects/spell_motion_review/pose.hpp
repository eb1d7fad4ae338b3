#pragma once
// The pose record of one entity in the evidence: its local transform and its world matrix.
#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_motion_review {

// {"entity", "local": null or {"rotation_xyzw", "scale", "translation"}, "world_matrix": null or 16
// numbers column by column}.
core::json::Value pose(const engine::ecs::World& world, engine::ecs::Entity entity);

core::json::Value vec3(engine::Vec3 v);

}  // namespace brindlemar::client::spell_motion_review
