/*
 * On the event that a scene has been instanced, one observer sets a flag on that entity's policy,
 * and the other walks the tree under the entity and queues a shadow marker for the meshes it
 * finds.
 */
#include "client/effects/vfx/scene_ready.hpp"

#include <vector>

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;

void spell_scene_ready(ecs::Trigger<engine::scene::SceneInstanceReady> ready, ecs::Query<SpellScenePolicy&> policies) {
  // The lookup is tested because a scene without a policy component can raise the same event; it
  // is passed over.
  if (auto policy = policies.get(ready.entity())) policy->ready = true;
}

void disable_protection_shadows(ecs::Trigger<engine::scene::SceneInstanceReady> ready, ecs::Commands commands,
                                ecs::Query<const SupportVisual&> supports, ecs::Query<const ecs::Children&> children,
                                ecs::Query<ecs::Entity, ecs::With<engine::render::Mesh3d>> meshes) {
  const SupportVisual* support = supports.get(ready.entity());
  // The tests run in this order so that the kind is read only once the support visual and its
  // effect are known to exist.
  if (!support || !support->effect || support->effect->kind() != sim::StatusEffectKind::Resistance) return;
  // An explicit stack replaces recursion: each entity popped has its children pushed, until none
  // are left. The first entry is the scene entity itself.
  std::vector<ecs::Entity> open{ready.entity()};
  while (!open.empty()) {
    const ecs::Entity e = open.back();
    open.pop_back();
    if (const ecs::Children* kids = children.get(e))
      for (ecs::Entity kid : *kids) {
        if (meshes.contains(kid)) commands.entity(kid).insert(engine::render::NotShadowCaster{});
        // A child is pushed whether or not it has a mesh, since meshes may hang below plain
        // grouping nodes. A child without children adds nothing when popped.
        open.push_back(kid);
      }
  }
}

}  // namespace brindlemar::client::vfx
