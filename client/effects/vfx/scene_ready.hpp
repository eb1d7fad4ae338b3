#pragma once
// The observers on authored spell scene entities, run once the engine has instanced the scene: the
// policy is marked ready, and a protection aura's meshes stop casting shadows.
#include "client/effects/vfx/components.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::vfx {

void spell_scene_ready(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready,
                       engine::ecs::Query<SpellScenePolicy&> policies);

// On resistance support scenes; any other support visual keeps its shadows.
void disable_protection_shadows(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready,
                                engine::ecs::Commands commands, engine::ecs::Query<const SupportVisual&> supports,
                                engine::ecs::Query<const engine::ecs::Children&> children,
                                engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::render::Mesh3d>> meshes);

}  // namespace brindlemar::client::vfx
