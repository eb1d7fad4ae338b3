/*
 * Ages the short-lived effects and removes them when their time is up. Both tick functions
 * subtract the frame's time first and despawn before anything else is computed, then derive size
 * and material from the fraction of life left. Materials are swapped in steps, and the last step
 * is kept in the component so that a swap happens only when it changes. Beams are not aged here,
 * only cleared with the rest.
 */
#include "client/effects/vfx/transients.hpp"

#include <cmath>
#include <numbers>

#include "core/num.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
using engine::Vec3;
using engine::Vec4;

void tick_flashes(ecs::Res<engine::app::Time<>> time, ecs::Commands commands, ecs::Res<VfxAssets> vfx,
                  ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                  ecs::ResMut<FadeMaterials> fades, ecs::Query<FlashRow> flashes) {
  const float dt = time->delta_secs();
  for (auto f : flashes) {
    Flash& flash = *f.flash;
    flash.remaining -= dt;
    if (flash.remaining <= 0.0f) {
      commands.entity(f.entity).despawn();
      continue;
    }
    const float frac = core::clamp_f(flash.remaining / flash.lifetime, 0.0f, 1.0f);
    // Growth is fast at first and slows down: with half the life left the flash has covered 1 -
    // 0.25 = 75% of the way.
    const float size = flash.start_size + (flash.end_size - flash.start_size) * (1.0f - frac * frac);
    const Vec3 scale = flash.shape * size;
    // A flash whose start and end size are equal leaves its transform unwritten.
    if (f.transform.read().scale != scale) f.transform->scale = scale;
    // Half the life left gives step 16 and so half the colour's own alpha.
    const auto step = static_cast<std::uint8_t>(core::sat_round<std::uint32_t>(frac * 32.0f));
    if (step != flash.alpha_step) {
      flash.alpha_step = step;
      const Vec4 c = flash.colour;
      const float alpha = c.w * static_cast<float>(step) / 32.0f;
      f.material->handle = fades->get(*materials, Vec4(c.x, c.y, c.z, alpha), flash.alpha_mode, vfx->soft_glow_image);
    }
    if (f.light) {
      const float intensity = frac * flash.light_intensity;
      if (f.light.read().intensity != intensity) f.light->intensity = intensity;
    }
  }
}

void tick_particles(ecs::Res<engine::app::Time<>> time, ecs::Res<VfxAssets> vfx, ecs::Commands commands,
                    ecs::Query<ParticleRow> particles) {
  const float dt = time->delta_secs();
  for (auto p : particles) {
    Particle& particle = *p.particle;
    particle.remaining -= dt;
    if (particle.remaining <= 0.0f) {
      commands.entity(p.entity).despawn();
      continue;
    }
    particle.velocity.y -= dt * particle.gravity;
    // The floor at zero stops a long frame from reversing the motion: dt 0.5 with drag 2.5 would
    // give a factor of -0.25.
    particle.velocity *= std::max(1.0f - dt * particle.drag, 0.0f);
    engine::scene::Transform& at = *p.transform;
    at.translation += particle.velocity * dt;
    const float frac = core::clamp_f(particle.remaining / particle.lifetime, 0.0f, 1.0f);
    // A glint's factor swings between 0.7 and 1.0 and starts at 1.0; rate counts swings per
    // second.
    float twinkle = 1.0f;
    if (p.twinkle)
      twinkle = std::cos((particle.lifetime - particle.remaining) * p.twinkle->rate * 2.0f * std::numbers::pi_v<float>) *
                    0.15f +
                0.85f;
    const float size = twinkle * (particle.start_size + (1.0f - frac) * (particle.end_size - particle.start_size));
    at.scale = Vec3(size);
    // With 37% of life left this is step 6. The cap at 9 keeps a particle at its very end inside
    // the row of ten.
    const std::uint32_t step = std::min(core::sat_cast<std::uint32_t>((1.0f - frac) * 10.0f), 9u);
    if (step != particle.fade_step) {
      particle.fade_step = step;
      // The row indexes the table directly, so a bad one must stop here.
      if (particle.palette_row >= kParticleRows) engine::fatal_invariant("vfx: particle row beyond the material table");
      p.material->handle = vfx->particle_materials[particle.palette_row][step];
    }
  }
}

void cleanup_transients(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, ecs::Or<ecs::With<Flash>, ecs::With<Particle>, ecs::With<Beam>>> transients,
    std::optional<ecs::ResMut<SpellMaterialCache>> cache) {
  if (cache) (*cache)->clear();
  for (ecs::Entity e : transients) commands.entity(e).despawn();
}

}  // namespace brindlemar::client::vfx
