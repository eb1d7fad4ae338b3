#pragma once
// Avatars show their health without any interface: a short white flash of the body material when
// they lose health, and a translucent glowing ghost look of the whole model while dead or
// respawning. Driven only by Health, Respawning and the avatar's AvatarVisual.
#include <unordered_map>
#include <vector>

#include "client/avatars/avatar_visual.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {

inline constexpr float kHitFlashSecs = 0.18f;

// On one mesh of a ghosted model: what to put back when the ghost look ends.
struct GhostOf {
  engine::asset::Handle<engine::render::StandardMaterial> own_material;
  bool kept_no_shadow = false;  // the mesh cast no shadow before it was ghosted
};

// One ghost copy per distinct avatar material, made on demand and kept for the life of the app.
struct GhostMaterials {
  std::unordered_map<engine::asset::AssetId<engine::render::StandardMaterial>,
                     engine::asset::Handle<engine::render::StandardMaterial>>
      copies;
  std::vector<engine::ecs::Entity> walk;  // reused by each model walk
};

// The source unchanged but for: black base colour at alpha 0.2, additive, white emission, no
// reflectance, and its base-colour texture as the emissive texture when it has none of its own.
engine::render::StandardMaterial ghost_copy(const engine::render::StandardMaterial& source);

// `base` mixed toward white by `f`, alpha included, in the space `base` is given in.
engine::render::Color flashed_colour(engine::render::Color base, float f);

struct HitAvatar {
  using Fields = engine::ecs::Fields<AvatarVisual&, const sim::Health&, engine::ecs::Has<sim::Respawning>>;
  engine::ecs::Mut<AvatarVisual> visual;
  const sim::Health& health;
  bool respawning;
};

struct AvatarMesh {
  using Fields = engine::ecs::Fields<engine::render::MeshMaterial3d<engine::render::StandardMaterial>&,
                                     const GhostOf*, engine::ecs::Has<engine::render::NotShadowCaster>>;
  engine::ecs::Mut<engine::render::MeshMaterial3d<engine::render::StandardMaterial>> material;
  const GhostOf* ghost;
  bool no_shadow;
};

// Each frame, for every avatar: starts a 0.18 s flash on any drop of health, writes the flash into
// the body material, and puts the ghost look on or takes it off the model's meshes.
void avatar_hit_feedback(engine::ecs::Res<engine::app::Time<>> time, engine::ecs::Commands commands,
                         engine::ecs::Query<HitAvatar> avatars, engine::ecs::Query<const engine::ecs::Children&> children,
                         engine::ecs::Query<AvatarMesh> meshes,
                         engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                         engine::ecs::Local<GhostMaterials> ghosts);

}  // namespace brindlemar::client::vfx
