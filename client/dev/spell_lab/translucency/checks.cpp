/*
 * These are pass-or-fail tests over a visual-effect snapshot and the simulation's status effects,
 * and none of them changes state. policy_ready is the common core: it decides whether a scene is
 * fully bound and has the expected materials, and both the child test and the support test build
 * on it. child_live adds identity, place and lifetime for the projectile children, while
 * support_ready looks for each buff on each friend. carries_resistances asks the simulation
 * instead of the visuals, so the caller can require that the buff and its look exist together.
 */
#include "client/dev/spell_lab/translucency/checks.hpp"

#include <cmath>

#include "client/effects/vfx/spell_looks.hpp"

namespace brindlemar::client::spell_lab::translucency {

namespace {

bool finite(engine::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool positive(const std::optional<float>& v) { return v && std::isfinite(*v) && *v > 0.0f; }

constexpr std::array<std::string_view, 3> kBuffs = {"resist_heat", "resist_cold", "resist_light"};

// The index i ties together kBuffs, the review's slots and its support models, so these must stay
// in the same order.
bool supports(const vfx::VfxSceneObservation& s, const Review& review, engine::ecs::Entity friend_, std::size_t i) {
  if (s.role != "support" || s.target != friend_ || s.caster != review.caster) return false;
  if (i >= review.slots.size() || i >= review.support_models.size()) return false;
  if (s.slot != review.slots[i] || s.id != kBuffs[i] || s.model_path != review.support_models[i]) return false;
  if (!policy_ready(s, "HealingSupport", "Blend")) return false;
  for (const auto& m : s.materials)
    if (m.reflectance != 0.0f || !m.not_shadow_caster) return false;
  if (!positive(s.support_remaining) || !s.support_effect) return false;
  // The look must come from a real resistance of the matching element, numbered from 1:
  // resist_cold is index 1, so its element must be 2.
  const auto* r = std::get_if<sim::StatusEffect::Resistance>(&s.support_effect->value);
  return r && r->element == i + 1 && r->percent > 0.0f;
}

}  // namespace

// The limit is strict and in world units: a spawn 0.001 away matches, one 0.003 away does not.
bool child_matches(engine::Vec3 expected, engine::Vec3 spawn) {
  return finite(spawn) && glm::distance(expected, spawn) < 0.002f;
}

bool policy_ready(const vfx::VfxSceneObservation& s, std::string_view family, std::string_view alpha_mode) {
  if (!s.ready || !s.scene_ready || !s.material_bindings_complete || s.mesh_count == 0) return false;
  // A truncated list could hide a failing material, so it counts as not ready.
  if (s.descendants_truncated || s.materials_truncated || vfx::name_of(s.family) != family) return false;
  // Without this an empty list would pass the loop below unchecked.
  if (s.materials.empty()) return false;
  for (const auto& m : s.materials) {
    if (!m.available || m.alpha_mode != alpha_mode) return false;
    if (!m.alpha || !std::isfinite(*m.alpha) || *m.alpha < 0.0f || *m.alpha > 1.0f) return false;
  }
  return true;
}

bool child_live(const vfx::VfxSceneObservation& s, engine::ecs::Entity caster, std::uint8_t slot,
                std::string_view role, engine::Vec3 expected, const ChildSpec& spec, std::uint64_t step) {
  if (s.role != role || s.caster != caster || s.slot != slot || s.spawn_position_space != "world") return false;
  if (!s.spawn_position || !child_matches(expected, *s.spawn_position)) return false;
  if (s.id != spec.id) return false;
  const bool bounce = role == "bounce";
  if (s.model_path != (bounce ? spec.bounce_model : spec.death_model)) return false;
  const float declared = bounce ? spec.bounce_lifetime : spec.death_lifetime;
  // The negated comparison also refuses a NaN declared value, which a plain "greater than" would
  // let through.
  if (!s.declared_lifetime || !std::isfinite(*s.declared_lifetime) ||
      !(std::fabs(*s.declared_lifetime - declared) <= 0.0001f))
    return false;
  if (!positive(s.lifetime_remaining)) return false;
  // Odd steps expect the additive energy look and even steps the blended ice look, matching the
  // step % 2 choice of ChildSpec in observe.cpp.
  const bool fire = step % 2 == 1;
  return policy_ready(s, fire ? "Energy" : "WaterIce", fire ? "Add" : "Blend");
}

bool carries_resistances(float health, const sim::StatusEffects& effects) {
  if (!(health > 0.0f)) return false;
  // Each element needs its own running effect; two heat resistances do not stand in for a missing
  // cold one.
  for (std::uint8_t element = 1; element <= 3; ++element) {
    bool found = false;
    for (const auto& a : effects.active) {
      const auto* r = std::get_if<sim::StatusEffect::Resistance>(&a.effect.value);
      if (r && r->element == element && std::isfinite(r->percent) && r->percent > 0.0f &&
          std::isfinite(a.remaining) && a.remaining > 0.0f)
        found = true;
    }
    if (!found) return false;
  }
  return true;
}

bool support_ready(const Review& review, const vfx::VfxSnapshot& snapshot) {
  if (snapshot.scenes_truncated || snapshot.scenes.empty()) return false;
  for (engine::ecs::Entity f : review.friends)
    for (std::size_t i = 0; i < kBuffs.size(); ++i) {
      bool found = false;
      for (const auto& s : snapshot.scenes)
        if (supports(s, review, f, i)) {
          found = true;
          break;
        }
      if (!found) return false;
    }
  return true;
}

// Counts by role alone, whatever the caster, slot or readiness, so it is a looser measure than
// child_live.
std::uint64_t live_children(const vfx::VfxSnapshot& snapshot) {
  std::uint64_t n = 0;
  for (const auto& s : snapshot.scenes)
    if (s.role == "death" || s.role == "bounce") ++n;
  return n;
}

}  // namespace brindlemar::client::spell_lab::translucency
