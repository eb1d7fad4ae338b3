#pragma once
// The per-frame life of flashes and particles, and their clean-up when a match is left.
#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/scene_materials.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::vfx {

struct FlashRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, Flash&, engine::scene::Transform&,
                                     engine::render::MeshMaterial3d<>&, VfxLight*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<Flash> flash;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<engine::render::MeshMaterial3d<>> material;
  engine::ecs::Mut<VfxLight> light;
};

struct ParticleRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, Particle&, engine::scene::Transform&,
                                     engine::render::MeshMaterial3d<>&, const GlintTwinkle*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<Particle> particle;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<engine::render::MeshMaterial3d<>> material;
  const GlintTwinkle* twinkle;
};

// Grows a flash with the square of its remaining fraction, steps its opacity through 33 shared
// materials and dims its light with it.
void tick_flashes(engine::ecs::Res<engine::app::Time<>> time, engine::ecs::Commands commands,
                  engine::ecs::Res<VfxAssets> vfx,
                  engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                  engine::ecs::ResMut<FadeMaterials> fades, engine::ecs::Query<FlashRow> flashes);

// Moves a particle under gravity and drag, sizes it linearly with age and walks it through its
// row's ten materials.
void tick_particles(engine::ecs::Res<engine::app::Time<>> time, engine::ecs::Res<VfxAssets> vfx,
                    engine::ecs::Commands commands, engine::ecs::Query<ParticleRow> particles);

// On leaving the match: every flash, particle and beam goes, and the treated scene materials.
void cleanup_transients(
    engine::ecs::Commands commands,
    engine::ecs::Query<engine::ecs::Entity,
                       engine::ecs::Or<engine::ecs::With<Flash>, engine::ecs::With<Particle>, engine::ecs::With<Beam>>>
        transients,
    std::optional<engine::ecs::ResMut<SpellMaterialCache>> cache);

}  // namespace brindlemar::client::vfx
