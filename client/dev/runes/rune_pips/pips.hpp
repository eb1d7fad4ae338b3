#pragma once
// Pip rows under placed runes while the pip review runs: attached, checked against the contracts,
// tinted per team, and disposed with an audit record. Every system takes the whole world.
#include <string_view>
#include <vector>

#include "client/dev/runes/rune_pips/components.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::rune_pips {

// The pip review runs: RunePipReview exists and the app is in a match (or has no app state).
bool review_active(const engine::ecs::World& world);
// Records the first failure of an entity in the ledger and marks it; later ones are dropped.
void fail(engine::ecs::World& world, engine::ecs::Entity entity, std::string_view message);
// Removes a pip row: its owned material, its root and the rune's PipAttached; records why.
void dispose(engine::ecs::World& world, engine::ecs::Entity root, std::string_view reason);
// The owned materials of the bound rows whose root or rune is `entity`.
std::vector<engine::asset::Handle<engine::render::StandardMaterial>> owned_handles_for(
    const engine::ecs::World& world, engine::ecs::Entity entity);

void attach(engine::ecs::World& world);
void validate(engine::ecs::World& world);
void cleanup(engine::ecs::World& world);
void clear(engine::ecs::World& world);

// Observer on one pip root: its scene instance is ready.
void scene_ready(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready,
                 engine::ecs::Query<SceneReady&> flags);

}  // namespace brindlemar::client::rune_pips
