#pragma once
// What the warm-up draws: every class avatar in every team colour, plain and as a ghost, and a
// visible copy of every mesh under the stage that would otherwise stay hidden, so that each of
// their pipelines is created before play.
#include <optional>

#include "client/avatars/avatars.hpp"
#include "client/base/holds.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client {

// A warm-up scene root whose instance is not ready yet; it does not count as settled.
struct WarmScene {};
// A warm-up avatar still waiting for the ghost look.
struct WarmGhost {};
// A hidden mesh under the stage that has its visible copy, and that copy.
struct Mirrored {};

namespace warmup {

// A ghost's material made from one of the avatar's own.
engine::render::StandardMaterial ghost_look(const engine::render::StandardMaterial& own);

void spawn_sources(engine::ecs::Commands commands, engine::ecs::ResMut<Warmup> warmup,
                   std::optional<engine::ecs::Res<ClassModels>> models,
                   std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects);

void ghost_avatars(engine::ecs::Commands commands,
                   engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<WarmGhost>, engine::ecs::Without<WarmScene>> ghosts,
                   engine::ecs::Query<const engine::ecs::Children&> children,
                   engine::ecs::Query<engine::scene::MeshMaterial3d&> meshes,
                   engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials);

struct PlainMesh {
  using Fields = engine::ecs::Fields<const engine::render::Mesh3d&, const engine::scene::InheritedVisibility*,
                                     engine::ecs::Has<engine::render::NoFrustumCulling>, engine::ecs::Has<Mirrored>,
                                     engine::ecs::Has<engine::render::NotShadowCaster>,
                                     engine::ecs::Has<engine::render::NotShadowReceiver>,
                                     const engine::scene::MeshMaterial3d*, const engine::render::MeshMaterial3d<engine::render::MorphDepthMaterial>*>;
  const engine::render::Mesh3d& mesh;
  const engine::scene::InheritedVisibility* visible;
  bool unculled;
  bool mirrored;
  bool no_cast;
  bool no_receive;
  const engine::scene::MeshMaterial3d* material;
  const engine::render::MeshMaterial3d<engine::render::MorphDepthMaterial>* morph;
};
void expose_hidden(engine::ecs::Commands commands, engine::ecs::Res<Warmup> warmup,
                   engine::ecs::Query<const engine::ecs::Children&> children,
                   engine::ecs::Query<PlainMesh, engine::ecs::Without<engine::scene::SkinnedMesh>> meshes,
                   engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::scene::SkinnedMesh>,
                                      engine::ecs::Without<engine::render::NoFrustumCulling>> skinned);

void scene_ready(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready, engine::ecs::Commands commands,
                 engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<WarmScene>> warm);

}  // namespace warmup
}  // namespace brindlemar::client
