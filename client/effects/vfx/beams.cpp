/*
 * Draws resolved beams in two stages that share the FadeMaterials cache. spawn_beam_vfx finds the
 * spell's look through the caster's class and latest cast, then makes the flashes, a root entity
 * with core, glow and light children, and loose sparks. From then on tick_beams counts the root
 * down, narrowing and fading its children, and despawns it at zero. Both stages must agree on the
 * 32-step opacity scale kept in BeamPart.
 */
#include "client/effects/vfx/beams.hpp"

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "core/num.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::Quat;
using engine::Vec3;
using engine::Vec4;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
const Vec4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);

Vec4 linear(const render::Color& c) { return c.to_linear(); }

// The rotation matters because the flash is flattened along its local z. Of the light, just the
// colour is set here; intensity and range stay at FlashSpec's defaults.
FlashSpec beam_flash(Quat rotation, Vec4 colour, float lifetime, float start_size, float end_size, SpellFamily family) {
  FlashSpec f;
  f.rotation = rotation;
  f.colour = colour;
  f.lifetime = lifetime;
  f.start_size = start_size;
  f.end_size = end_size;
  f.shape = Vec3(1.0f, 1.0f, 0.07f);  // a thin disc across the beam
  f.light_colour = render::Color::linear_rgba(kWhite.x, kWhite.y, kWhite.z, kWhite.w);
  f.family = family;
  return f;
}

}  // namespace

// A length of 21 gives floor(9.45) = 9 sparks; 8 gives 3, raised to 4; 30 gives 13, cut to 12.
std::uint32_t beam_spark_count(float length) {
  const auto dense = core::sat_cast<std::uint32_t>(std::floor(0.45f * length));
  return dense < 5 ? 4u : std::min(dense, 12u);
}

FlashLook beam_look(Vec4 colour, SpellFamily family, const VfxAssets& assets) {
  return flash_look(colour, family, assets.support_fidelity, assets.legacy_opacity);
}

void spawn_beam_vfx(VfxSpawner spawner, ecs::MessageReader<sim::BeamCast> beams, ecs::MessageReader<sim::SpellCast> casts,
                    ecs::Query<const sim::ClassKind&> classes, std::optional<ecs::Res<nif_effect::NifEffects>> effects) {
  // A later cast by the same caster overwrites an earlier one, so two beams from one caster in the
  // same run both use the last slot.
  std::unordered_map<ecs::Entity, std::uint8_t> slots;
  for (const sim::SpellCast& cast : casts.read()) slots[cast.caster] = cast.spell;
  const bool library_casts = effects && (*effects)->cast;
  const VfxAssets& assets = *spawner.vfx;
  for (const sim::BeamCast& beam : beams.read()) {
    const sim::ClassKind* kind = classes.get(beam.caster);
    // A caster without a readable class counts as Psionic, and one with no cast in this run falls
    // back to slot 0.
    const sim::ClassKind class_kind = kind ? *kind : sim::ClassKind::Psionic;
    const auto slot = slots.find(beam.caster);
    const std::uint8_t spell = slot == slots.end() ? 0 : slot->second;
    const auto index = resolve_look(*spawner.lookup, class_kind, spell);
    if (!index) continue;
    const SpellLook& look = slot_look(*index, class_kind, spell, art_overrides(spawner));

    const Vec3 span = beam.end - beam.origin;
    const float length = glm::length(span);
    // A beam of almost no length has no usable direction, and dividing by zero would carry NaN
    // into the transforms and sparks.
    const Vec3 d = length > 0.001f ? span / length : Vec3(0.0f, 0.0f, -1.0f);
    const Quat rotation = scene::Transform{}.looking_at(d).rotation;

    // The effect library's cast effects replace the muzzle flash alone; the end flash, cylinders
    // and sparks are still drawn.
    if (!library_casts)
      spawner.flash(beam.origin + 0.05f * d, beam_flash(rotation, linear(look.cast_colour), 0.12f,
                                                        0.1f * look.cast_scale, 0.55f * look.cast_scale, look.family));
    spawner.flash(beam.end, beam_flash(rotation, linear(look.burst_colour), 0.2f, 0.15f * look.impact_scale,
                                       1.15f * look.impact_scale, look.family));

    // Shorter beams get no root, so tick_beams has nothing to do for them, but their flashes and
    // sparks still appear.
    if (length >= 0.25f) {
      const FlashLook core = beam_look(linear(look.beam_core_colour), look.family, assets);
      const FlashLook glow = beam_look(linear(look.beam_glow_colour), look.family, assets);
      const MaterialHandle core_material = spawner.fades->get(*spawner.materials, core.colour, core.alpha_mode, std::nullopt);
      const MaterialHandle glow_material = spawner.fades->get(*spawner.materials, glow.colour, glow.alpha_mode, std::nullopt);
      // The root sits at the midpoint with unit scale, so the children's scales are plain world
      // sizes. For a length of 10 the core is scaled by 5 to reach both ends, and the glow by
      // 5.15, passing each end by 0.15.
      const ecs::Entity root =
          spawner.commands
              .spawn(SpellCue{std::string(look.name)}, Beam{kBeamLifetime, kBeamLifetime, kBeamLightIntensity},
                     scene::Transform{beam.origin + span * 0.5f, rotation, Vec3(1.0f)}, scene::Visibility::Inherited)
              .id();
      const ecs::ChildOf under{root};
      const float cr = look.beam_core_radius;
      const float gr = look.beam_glow_radius;
      // Step 32 is full opacity, matching the material just fetched, so tick_beams keeps that
      // material until the rounded step changes.
      spawner.commands.spawn(BeamPart{core.alpha_mode, cr, core.colour, 32}, render::Mesh3d{assets.beam_mesh},
                             render::MeshMaterial3d<>{core_material},
                             scene::Transform::from_scale(Vec3(cr, cr, length / 2.0f)), scene::Visibility::Inherited,
                             render::NotShadowCaster{}, render::NotShadowReceiver{}, under);
      spawner.commands.spawn(BeamPart{glow.alpha_mode, gr, glow.colour, 32}, render::Mesh3d{assets.beam_mesh},
                             render::MeshMaterial3d<>{glow_material},
                             scene::Transform::from_scale(Vec3(gr, gr, 1.03f * length / 2.0f)),
                             scene::Visibility::Inherited, render::NotShadowCaster{}, render::NotShadowReceiver{}, under);
      spawner.commands.spawn(VfxLight{look.bolt_light_colour, kBeamLightIntensity, 9.0f}, scene::Transform{},
                             scene::Visibility::Inherited, under);
    }

    const std::uint32_t count = beam_spark_count(length);
    // Sparks start 0.4 along the beam and stop 0.2 short of its end: a length of 10 gives 0.4 to
    // 9.8. The floor of 0.5 keeps the range positive on short beams.
    const float along = std::max(length - 0.2f, 0.5f) - 0.4f;
    const std::uint32_t row = look.particle_row + family_row_offset(look.family);
    for (std::uint32_t i = 0; i < count; ++i) {
      float r[8];
      // Drawing all eight numbers first makes each spark advance the generator equally, whatever
      // the arithmetic below does with them.
      for (float& v : r) v = spawner.draw();
      const float a = 0.4f + along * r[0];
      const float z = 2.0f * r[1] - 1.0f;
      const float theta = kTwoPi * r[2];
      const float rho = std::sqrt(std::max(0.0f, 1.0f - z * z));
      const Vec3 w(rho * std::cos(theta), z, rho * std::sin(theta));
      // Removing the part along the beam from a random unit direction leaves one pointing straight
      // out from the axis. If nothing is left, u is zero and the spark starts on the axis with no
      // outward speed.
      const Vec3 across = w - d * glm::dot(w, d);
      const float across_len = glm::length(across);
      const Vec3 u = across_len > 0.0f ? across / across_len : Vec3(0.0f);
      Particle p;
      p.remaining = p.lifetime = 0.2f + 0.2499999f * r[3];
      p.start_size = 0.03f + 0.02f * r[4];
      p.end_size = 0.008f;
      p.velocity = u * (0.8f + 1.4f * r[6]) + d * (0.6f * r[7] - 0.3f);
      p.gravity = 0.5f;
      p.drag = 1.2f;
      p.palette_row = row;
      spawner.particle(beam.origin + a * d + (0.08f * r[5]) * u, p, false, 0.0f);
    }
  }
}

void tick_beams(ecs::Res<engine::app::Time<>> time, ecs::Commands commands,
                ecs::ResMut<engine::asset::Assets<render::StandardMaterial>> materials, ecs::ResMut<FadeMaterials> fades,
                ecs::Query<BeamRoot, ecs::Without<BeamPart>> beams, ecs::Query<BeamSegment> segments,
                ecs::Query<VfxLight&, ecs::Without<BeamPart>, ecs::Without<Beam>> lights) {
  const float dt = time->delta_secs();
  for (auto b : beams) {
    Beam& beam = *b.beam;
    beam.remaining -= dt;
    if (beam.remaining <= 0.0f) {
      commands.entity(b.entity).despawn();
      continue;
    }
    const float frac = core::clamp_f(beam.remaining / beam.lifetime, 0.0f, 1.0f);
    // At half life the step is 16, so s is 0.5 and the opacity a quarter of its peak. Rounding to
    // steps limits how many distinct colours the fade cache is asked for.
    const auto step = static_cast<std::uint8_t>(core::sat_round<std::uint32_t>(frac * 32.0f));
    if (!b.children) continue;
    for (ecs::Entity child : *b.children) {
      if (auto segment = segments.get(child)) {
        BeamPart& part = *segment->part;
        const float width = frac * part.width;
        // The z scale is kept from spawn, so the beam thins without getting shorter.
        const Vec3 scale(width, width, segment->transform.read().scale.z);
        if (segment->transform.read().scale != scale) segment->transform->scale = scale;
        if (step != part.alpha_step) {
          part.alpha_step = step;
          const float s = static_cast<float>(step) / 32.0f;
          const Vec4 c = part.colour;
          segment->material->handle = fades->get(*materials, Vec4(c.x, c.y, c.z, c.w * s * s), part.alpha_mode, std::nullopt);
        }
      } else if (auto light = lights.get(child)) {
        const float intensity = frac * beam.light_intensity;
        if (light.read().intensity != intensity) light->intensity = intensity;
      }
    }
  }
}

}  // namespace brindlemar::client::vfx
