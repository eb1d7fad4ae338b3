#pragma once
// The flight burst: once the lab has cast the reviewed spell once, its projectile and ready model are
// pinned and one screenshot is requested on each consecutive frame until the burst is complete.
#include "client/dev/effects/spell_motion_review/review.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_motion_review {

// One frame of the burst, in the match; `real` is the seconds since the review started.
void observe_frame(engine::ecs::World& world, Review& review, double real);

// The single BoltFlicker phase of `entity`, or none.
std::optional<float> motion_phase(const engine::ecs::World& world, engine::ecs::Entity entity);

// The candidate's mesh observations for each billboard entry that names a live entity with a known
// standard material; with `firestreak`, the extent of a mesh's positions as "local_dimensions".
core::json::Array candidate_mesh_observations(const engine::ecs::World& world, const core::json::Value* observation,
                                              bool firestreak);

// The snapshot's scene row of `entity`, or none.
const core::json::Value* scene_row(const core::json::Value& snapshot, engine::ecs::Entity entity);

}  // namespace brindlemar::client::spell_motion_review
