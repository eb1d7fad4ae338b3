/*
 * Gives projectiles that end without any other visible ending a small flash and a puff of
 * particles. For each end message, fizzle_expired_bolts finds the caster's class, asks fizzles
 * whether something else already shows the end, then resolves the spell's look and spawns the
 * effect from its colours. Content is looked up by class and spell slot, so the class decides
 * which spell a slot means.
 */
#include "client/effects/vfx/fizzle.hpp"

#include <cmath>
#include <numbers>

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
using engine::Vec3;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr int kPuff = 6;

// Null when the class is not in the content or the slot lies past its spell list; callers treat
// that as a spell without authored endings.
const data::SpellDef* spell_at(const LoadedContent& content, sim::ClassKind class_kind, std::uint8_t slot) {
  const data::ClassDef* def = content.content.find_class(class_kind);
  if (!def || slot >= def->spells.size()) return nullptr;
  return &def->spells[slot];
}

}  // namespace

bool fizzles(const sim::SpellEnded& ended, sim::ClassKind caster, const LoadedContent& content,
             const nif_effect::NifEffects* effects) {
  if (ended.silent) return false;
  const data::SpellDef* spell = spell_at(content, caster, ended.spell);
  if (spell) {
    if (spell->invisible_projectile) return false;
    // A death model counts only with a positive, finite lifetime; otherwise the fizzle still
    // plays.
    if (spell->death_model && spell->death_lifetime > 0.0f && std::isfinite(spell->death_lifetime)) return false;
    if (effects)
      for (const nif_effect::SpellEffect& e : effects->deaths)
        if (e.spell == spell->id) return false;
  }
  // Team effects are matched by the class in the projectile's identity, which may differ from the
  // caster's, so the same slot is looked up again.
  if (effects && ended.identity && ended.identity->team)
    if (const data::SpellDef* shown = spell_at(content, ended.identity->class_kind, ended.spell))
      for (const nif_effect::TeamSpellEffect& e : effects->team_deaths)
        if (e.spell == shown->id && e.team == *ended.identity->team) return false;
  return true;
}

void fizzle_expired_bolts(VfxSpawner spawner, ecs::MessageReader<sim::SpellEnded> ended, ecs::Res<LoadedContent> content,
                          ecs::Query<const sim::ClassKind&> classes,
                          std::optional<ecs::Res<nif_effect::NifEffects>> effects) {
  for (const sim::SpellEnded& end : ended.read()) {
    const sim::ClassKind* kind = end.owner ? classes.get(*end.owner) : nullptr;
    // An owner that is absent or has no class must still yield a look, so the slot is read as a
    // Wizard's.
    const sim::ClassKind caster = kind ? *kind : sim::ClassKind::Wizard;
    if (!fizzles(end, caster, *content, effects ? &effects->get() : nullptr)) continue;
    const auto index = resolve_look(*spawner.lookup, caster, end.spell);
    if (!index) continue;
    const SpellLook& look = slot_look(*index, caster, end.spell, art_overrides(spawner));

    FlashSpec flash;
    flash.colour = look.fizzle_colour.to_linear();
    flash.lifetime = 0.16f;
    flash.start_size = 0.18f;
    flash.end_size = 0.45f;
    flash.light_intensity = 60'000.0f;
    flash.light_range = 5.0f;
    flash.light_colour = look.light_colour;
    flash.family = look.family;
    spawner.flash(end.position, flash);

    const float speed = glm::length(end.velocity);
    // A bolt at rest or with an unusable speed puffs evenly, without a forward drift and without
    // dividing by zero.
    const Vec3 heading = speed > 0.0f && std::isfinite(speed) ? end.velocity / speed : Vec3(0.0f);
    for (int i = 0; i < kPuff; ++i) {
      const float a = spawner.draw();
      const float b = spawner.draw();
      const float c = spawner.draw();
      const float e = spawner.draw();
      // A height spread evenly over -1 to 1 and an even angle cover a sphere evenly, without
      // crowding the poles. With a = 0.75, y is 0.5 and the ring radius r about 0.87.
      const float y = 2.0f * a - 1.0f;
      const float r = std::sqrt(std::max(1.0f - y * y, 0.0f));
      const float phi = kTwoPi * b;
      Particle p;
      p.velocity = 0.12f * heading + 1.1f * Vec3(std::cos(phi) * r, y, std::sin(phi) * r) + Vec3(0.0f, 0.6f, 0.0f);
      p.remaining = p.lifetime = 0.25f + 0.2f * c;
      p.gravity = -1.5f;  // drifts upwards
      p.drag = 2.0f;
      p.start_size = 0.05f + 0.04f * e;
      p.end_size = 0.01f;
      p.palette_row = look.particle_row + family_row_offset(look.family);
      spawner.particle(end.position, p, false, 0.0f);
    }
  }
}

}  // namespace brindlemar::client::vfx
