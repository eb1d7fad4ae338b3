/*
 * Shows casts and hits as flashes and sprays of particles coloured by the spell's look. Both
 * systems go from the caster's class and spell slot to a look, then take the particles' variation
 * from the spawner's generator. The effect library has priority: its cast effects silence
 * spawn_cast_vfx altogether, while spawn_impact_vfx asks hit_covered about one hit at a time. A
 * hit hidden that way, or because it struck the local player, still uses up its random numbers.
 */
#include "client/effects/vfx/cast_impact.hpp"

#include <cmath>
#include <numbers>

#include "client/effects/nif_effect/status_overlays.hpp"
#include "core/num.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
using engine::Vec3;
using engine::Vec4;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Null when the class has no definition or the slot lies past the end of its spell list, so
// callers must test the result.
const data::SpellDef* spell_at(const LoadedContent& content, sim::ClassKind class_kind, std::uint8_t slot) {
  const data::ClassDef* def = content.content.find_class(class_kind);
  if (!def || slot >= def->spells.size()) return nullptr;
  return &def->spells[slot];
}

template <typename List>
bool names(const List& list, std::string_view id) {
  for (const auto& entry : list)
    if (entry.spell == id) return true;
  return false;
}

// Remaining time starts equal to the lifetime, so the particle begins at age zero. The palette row
// is the look's ramp moved into its family's group: ramp 2 of a WaterIce spell is row 2 + 7 = 9.
Particle particle_of(const SpellLook& look, Vec3 velocity, float life, float start_size, float gravity, float drag) {
  Particle p;
  p.palette_row = look.particle_row + family_row_offset(look.family);
  p.remaining = life;
  p.lifetime = life;
  p.velocity = velocity;
  p.gravity = gravity;
  p.drag = drag;
  p.start_size = start_size;
  p.end_size = 0.012f;
  return p;
}

Vec4 linear(const engine::render::Color& c) { return c.to_linear(); }

}  // namespace

// Falls back to Wizard when the caster has no readable class, so the slot is then read in the
// Wizard's list.
sim::ClassKind caster_class(ecs::Query<const sim::ClassKind&>& classes, ecs::Entity caster) {
  const sim::ClassKind* kind = classes.get(caster);
  return kind ? *kind : sim::ClassKind::Wizard;
}

// Answers whether the library has its own visual for this hit, in which case the procedural one
// stays hidden. Without content or effects the answer is no, so the procedural impact is shown.
bool hit_covered(const sim::SpellHit& hit, sim::ClassKind caster, const LoadedContent* content,
                 const nif_effect::NifEffects* effects) {
  if (!content || !effects) return false;
  const data::SpellDef* own = spell_at(*content, caster, hit.spell);
  if (own && names(effects->deaths, own->id)) return true;
  // With a team identity, the slot is read in the identity's class instead of the caster's, and an
  // entry must match both spell and team. This branch settles the answer: the overlays below are
  // not consulted.
  if (hit.identity && hit.identity->team) {
    const data::SpellDef* shown = spell_at(*content, hit.identity->class_kind, hit.spell);
    if (!shown) return false;
    for (const nif_effect::TeamSpellEffect& e : effects->team_deaths)
      if (e.spell == shown->id && e.team == *hit.identity->team) return true;
    return false;
  }
  if (!own) return false;
  if (nif_effect::overlay::hit_overlay_loaded(effects->overlays, own->id)) return true;
  // A status overlay counts just for hits without an identity; one with an identity but no team
  // needs a hit overlay.
  return !hit.identity && nif_effect::overlay::status_overlay_loaded(effects->overlays, own->id);
}

void spawn_cast_vfx(VfxSpawner spawner, ecs::MessageReader<sim::SpellCast> casts,
                    ecs::Query<const sim::ClassKind&> classes, std::optional<ecs::Res<nif_effect::NifEffects>> effects) {
  if (effects && (*effects)->cast) {
    // Consuming the messages keeps them from being left for a later run. Unlike a hidden impact,
    // this path draws no random numbers.
    casts.clear();  // the effect runtime shows casts
    return;
  }
  for (const sim::SpellCast& cast : casts.read()) {
    const sim::ClassKind caster = caster_class(classes, cast.caster);
    const auto index = resolve_look(*spawner.lookup, caster, cast.spell);
    if (!index) continue;
    const SpellLook& look = slot_look(*index, caster, cast.spell, art_overrides(spawner));
    const float s = look.cast_scale;
    FlashSpec flash;
    flash.colour = linear(look.cast_colour);
    flash.lifetime = 0.11f;
    flash.start_size = 0.12f * s;
    flash.end_size = 0.5f * s;
    flash.light_intensity = look.cast_light;
    flash.light_range = 8.0f;
    flash.light_colour = look.light_colour;
    flash.family = look.family;
    const ecs::Entity e = spawner.flash(cast.origin, flash);
    spawner.commands.entity(e).insert(SpellCue{std::string(look.name)});

    // A cast scale of 2 gives 14 particles.
    const auto count = core::sat_round<std::uint32_t>(7.0f * s);
    const Vec3 at = cast.origin + 0.1f * cast.direction;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Each draw has its own statement, which fixes their order; as arguments of one call they
      // could be evaluated in any order.
      const float z = 2.0f * spawner.draw() - 1.0f;
      const float theta = kTwoPi * spawner.draw();
      const float rho = std::sqrt(std::max(0.0f, 1.0f - z * z));
      const float m = 0.5f + 1.5f * spawner.draw();
      const float k = 7.0f + 5.0f * spawner.draw();
      // The forward part is 7 to 12 and the random part at most 2, so with a unit direction the
      // particles all head forward in a narrow spray.
      const Vec3 velocity = k * cast.direction + m * Vec3(rho * std::cos(theta), z, rho * std::sin(theta));
      const float life = 0.14f * (1.0f + spawner.draw());
      const float size = s * (0.045f + 0.035f * spawner.draw());
      spawner.particle(at, particle_of(look, velocity, life, size, 4.0f, 2.5f), false, 0.0f);
    }
  }
}

void spawn_impact_vfx(VfxSpawner spawner, ecs::MessageReader<sim::SpellHit> hits,
                      ecs::Query<const sim::ClassKind&> classes, ecs::Query<ecs::Entity, ecs::With<LocalPlayer>> local,
                      std::optional<ecs::Res<LoadedContent>> content,
                      std::optional<ecs::Res<nif_effect::NifEffects>> effects) {
  for (const sim::SpellHit& hit : hits.read()) {
    if (hit.rune_reference) continue;
    const sim::ClassKind caster = caster_class(classes, hit.attacker);
    const auto index = resolve_look(*spawner.lookup, caster, hit.spell);
    if (!index) continue;
    const SpellLook& look = slot_look(*index, caster, hit.spell, art_overrides(spawner));
    const float s = look.impact_scale;
    // Worked out before the hidden case, which needs the same count to know how many numbers to
    // spend.
    const auto count = core::sat_round<std::uint32_t>(18.0f * s);
    // The factor 5 matches the draws per particle in the loop below: height, angle, speed, life
    // and size. At scale 1 that is 18 * 5 = 90. A draw added to or taken from that loop must
    // change the factor too.
    if (local.contains(hit.target) ||
        hit_covered(hit, caster, content ? &content->get() : nullptr, effects ? &effects->get() : nullptr)) {
      // Nothing is shown, but the generator moves on as if it had been.
      for (std::uint32_t i = 0; i < count * 5; ++i) spawner.draw();
      continue;
    }
    FlashSpec impact;
    impact.colour = linear(look.impact_colour);
    impact.lifetime = 0.2f;
    impact.start_size = 0.2f * s;
    impact.end_size = 0.8f * s;
    impact.light_intensity = 1'300'000.0f * s;
    impact.light_range = 13.0f;
    impact.light_colour = look.light_colour;
    impact.family = look.family;
    spawner.flash(hit.point, impact);
    // The burst outlasts the impact flash and grows to 2.5 times its final size. It sets no light
    // intensity of its own, while the impact flash does.
    FlashSpec burst;
    burst.colour = linear(look.burst_colour);
    burst.lifetime = 0.3f;
    burst.start_size = 0.25f * s;
    burst.end_size = 2.0f * s;
    burst.light_colour = engine::render::Color::linear_rgba(1, 1, 1, 1);
    burst.family = look.family;
    spawner.flash(hit.point, burst);

    for (std::uint32_t i = 0; i < count; ++i) {
      const float z = 2.0f * spawner.draw() - 1.0f;
      const float theta = kTwoPi * spawner.draw();
      const float v = look.impact_speed.min + (look.impact_speed.max - look.impact_speed.min) * spawner.draw();
      const float rho = std::sqrt(std::max(0.0f, 1.0f - z * z));
      // The 1.2 is added after scaling by speed, so it lifts slow particles relatively more: with
      // v = 4 and z = -0.2, y becomes -0.8 + 1.2 = 0.4.
      const Vec3 velocity(v * rho * std::cos(theta), v * z + 1.2f, v * rho * std::sin(theta));
      const float life = look.impact_life.min + (look.impact_life.max - look.impact_life.min) * spawner.draw();
      const float size = s * (0.06f + 0.07f * spawner.draw());
      spawner.particle(hit.point, particle_of(look, velocity, life, size, look.impact_gravity, 1.7f), false, 0.0f);
    }
  }
}

}  // namespace brindlemar::client::vfx
