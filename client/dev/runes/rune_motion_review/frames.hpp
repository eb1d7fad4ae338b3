#pragma once
// What the rune motion review records at each capture request: the frame record (clocks, camera,
// every live trigger visual with its cards and material, the frame-card materials, the source
// clean-up), one material's record, and the entity trees it tracks for the clean-up proof.
#include <optional>
#include <string>
#include <vector>

#include "client/dev/runes/rune_motion_review/review.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::rune_motion_review {

// "real_seconds" is `now.real`; "elapsed" is read on `now.trigger`.
core::json::Value frame_snapshot(engine::ecs::World& world, Review& review, const Now& now);

std::optional<core::json::Object> material_snapshot(
    const engine::ecs::World& world, const engine::asset::Handle<engine::render::StandardMaterial>& handle);

// The entity and all its descendants, depth first, parent before children, each once.
void track_tree(const engine::ecs::World& world, engine::ecs::Entity root, std::vector<engine::ecs::Entity>& list);

// "frame-000", "frame-007", "frame-1234".
std::string frame_name(std::size_t request_id);

// The material states of `handles`, each asset once, in order; absent materials left out.
core::json::Array material_list(const engine::ecs::World& world,
                                const std::vector<engine::asset::Handle<engine::render::StandardMaterial>>& handles);

}  // namespace brindlemar::client::rune_motion_review
