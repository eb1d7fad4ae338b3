/*
 * Sets the ready flag on the entity whose scene was instanced, if it carries a policy.
 */
#include "client/vfx/scene_ready.hpp"

namespace brindlemar::client::vfx {

void spell_scene_ready(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready,
                       engine::ecs::Query<SpellScenePolicy&> policies) {
  if (auto policy = policies.get(ready.entity())) policy->ready = true;
}

}  // namespace brindlemar::client::vfx
