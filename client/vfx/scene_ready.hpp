#pragma once
// The observer on every authored spell scene entity: marks its policy ready once the engine has
// instanced the scene.
#include "client/vfx/components.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::vfx {

void spell_scene_ready(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready,
                       engine::ecs::Query<SpellScenePolicy&> policies);

}  // namespace brindlemar::client::vfx
