/*
 * Builds and prepares the stage that the warm-up draws. spawn_sources creates one root entity with
 * the effect sources and avatars and marks them WarmScene; scene_ready takes that mark off when an
 * instance is complete. That in turn lets ghost_avatars replace the materials of avatars marked
 * WarmGhost. expose_hidden walks the stage on each run, turns off frustum culling and adds visible
 * copies of hidden meshes.
 */
#include "client/match/warmup_stage.hpp"

#include <deque>

#include "client/effects/vfx/warmup_sources.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::warmup {

using namespace engine;

namespace {
// Breadth-first over all descendants; the root itself is not visited. A visitor that returns early
// skips only that entity, and its children are still walked.
template <typename F>
void walk(ecs::Query<const ecs::Children&>& children, ecs::Entity root, F&& visit) {
  std::deque<ecs::Entity> open{root};
  while (!open.empty()) {
    const ecs::Entity e = open.front();
    open.pop_front();
    if (const ecs::Children* kids = children.get(e))
      for (ecs::Entity kid : *kids) {
        visit(kid);
        open.push_back(kid);
      }
  }
}
}  // namespace

// Starts from a full copy, so whatever is not set here stays as in the avatar's own material. The
// base colour texture steps in as emissive texture only if there is none already.
render::StandardMaterial ghost_look(const render::StandardMaterial& own) {
  render::StandardMaterial g = own;
  g.base_color = render::Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.2f);
  g.alpha_mode = render::AlphaMode::add();
  g.emissive = render::Color::linear_rgba(1.0f, 1.0f, 1.0f, 1.0f);
  g.reflectance = 0.0f;
  if (!own.emissive_texture)
    g.emissive_texture = own.base_color_texture;
  return g;
}

void spawn_sources(ecs::Commands commands, ecs::ResMut<Warmup> warmup, std::optional<ecs::Res<ClassModels>> models,
                   std::optional<ecs::Res<nif_effect::NifEffects>> effects) {
  // Tried on each run until both resources exist; the stage check then keeps it from being built
  // twice.
  if (!models || !effects || warmup.read().stage) return;
  const ecs::Entity stage = commands
                                .spawn(ecs::Name("pipeline warm-up"), scene::Transform{},
                                       scene::Visibility::Visible)
                                .id();
  warmup->stage = stage;
  // spawn_warmup_sources needs the World itself, which a queued command receives.
  commands.queue([stage](ecs::World& w) {
    for (const ecs::Entity e : vfx::spawn_warmup_sources(w, stage)) w.insert(e, WarmScene{});
  });
  // Six avatars for each class: three teams, each plain and as a ghost.
  for (sim::ClassKind c : sim::kClassKinds)
    for (sim::Team t : {sim::Team::Red, sim::Team::Blue, sim::Team::Yellow})
      for (bool ghost : {false, true}) {
        const ecs::Entity a = avatars::spawn(commands, **models, ecs::Entity::PLACEHOLDER, c, t);
        auto e = commands.entity(a);
        e.insert(AvatarScene{a, c}).insert(WarmScene{});
        if (ghost) e.insert(WarmGhost{});
        commands.entity(stage).add_child(a);
      }
}

void ghost_avatars(ecs::Commands commands, ecs::Query<ecs::Entity, ecs::With<WarmGhost>, ecs::Without<WarmScene>> ghosts,
                   ecs::Query<const ecs::Children&> children, ecs::Query<scene::MeshMaterial3d&> meshes,
                   ecs::ResMut<asset::Assets<render::StandardMaterial>> materials) {
  for (ecs::Entity avatar : ghosts) {
    walk(children, avatar, [&](ecs::Entity d) {
      auto mesh = meshes.get(d);
      if (!mesh) return;
      const render::StandardMaterial* own = materials->get(mesh.read().handle);
      if (!own) return;
      // own points into the same collection that add is about to change, so the new look is
      // finished as a separate value first. Adding it as a new material leaves the plain avatars'
      // materials untouched.
      const render::StandardMaterial look = ghost_look(*own);
      mesh->handle = materials->add(look);
      commands.entity(d).insert(render::NotShadowCaster{});
    });
    // Without this the next run would find the avatar again and make ghosts of its ghost
    // materials.
    commands.entity(avatar).remove<WarmGhost>();
  }
}

void expose_hidden(ecs::Commands commands, ecs::Res<Warmup> warmup, ecs::Query<const ecs::Children&> children,
                   ecs::Query<PlainMesh, ecs::Without<scene::SkinnedMesh>> meshes,
                   ecs::Query<ecs::Entity, ecs::With<scene::SkinnedMesh>, ecs::Without<render::NoFrustumCulling>> skinned) {
  if (!warmup->stage) return;
  const ecs::Entity stage = *warmup->stage;
  walk(children, stage, [&](ecs::Entity d) {
    // Skinned meshes only lose their culling; they are never copied.
    if (skinned.get(d)) {
      commands.entity(d).insert(render::NoFrustumCulling{});
      return;
    }
    auto m = meshes.get(d);
    if (!m) return;
    if (!m->unculled) commands.entity(d).insert(render::NoFrustumCulling{});
    // A mesh with no visibility component counts as hidden and gets a copy.
    if (m->mirrored || (m->visible && m->visible->visible)) return;
    commands.entity(d).insert(Mirrored{});
    // The copy hangs directly under the stage, away from the hidden parent, and is removed with
    // the stage's children. It carries Mirrored too, because the next walk reaches it and must not
    // copy it again.
    auto copy = commands.spawn(Mirrored{}, render::Mesh3d{m->mesh}, scene::Transform{}, scene::Visibility::Visible,
                               render::NoFrustumCulling{});
    copy.set_parent(stage);
    if (m->material) copy.insert(scene::MeshMaterial3d{*m->material});
    if (m->morph) copy.insert(render::MeshMaterial3d<render::MorphDepthMaterial>{*m->morph});
    if (m->no_cast) copy.insert(render::NotShadowCaster{});
    if (m->no_receive) copy.insert(render::NotShadowReceiver{});
  });
}

// Fires for any scene instance, so the query picks out the warm-up's own.
void scene_ready(ecs::Trigger<scene::SceneInstanceReady> ready, ecs::Commands commands,
                 ecs::Query<ecs::Entity, ecs::With<WarmScene>> warm) {
  if (warm.get(ready.entity())) commands.entity(ready.entity()).remove<WarmScene>();
}

}  // namespace brindlemar::client::warmup
