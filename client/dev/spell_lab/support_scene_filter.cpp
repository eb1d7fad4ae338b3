// The support matrix's scene filter and its material test.
#include <algorithm>
#include <cmath>

#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/support_matrix.hpp"

namespace brindlemar::client::spell_lab {

namespace {

// A vector that was not observed counts as not finite, so callers need no separate presence test.
bool finite(const std::optional<engine::Vec3>& v) {
  return v && std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
}
bool finite(const std::optional<engine::Vec4>& v) {
  return v && std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z) && std::isfinite(v->w);
}

}  // namespace

bool support_materials_ok(const std::vector<vfx::VfxMaterialObservation>& materials) {
  // all_of is true for an empty range, so without the first test a scene with no materials would
  // pass.
  return !materials.empty() && std::all_of(materials.begin(), materials.end(), [](const vfx::VfxMaterialObservation& m) {
    // The presence of alpha is tested before it is read. For unlit only an observed value is asked
    // for; true and false both pass.
    return m.available && m.alpha_mode == "Blend" && m.alpha && std::isfinite(*m.alpha) && *m.alpha > 0.0f &&
           *m.alpha <= 1.0f && finite(m.base_color_rgba) && finite(m.emissive_rgba) && m.unlit.has_value() &&
           m.not_shadow_caster;
  });
}

bool support_scene_filter(const vfx::VfxSceneObservation& scene, std::size_t k, const HealerMatrix& matrix,
                          const std::vector<sim::ActiveEffect>& target_effects, const data::SpellDef& spell) {
  // Must come before the matrix arrays are indexed with k.
  if (k >= kMatrixBuffs) return false;
  // Exactly one cast is required, since after a second one the scene could belong to either. The
  // buff must also still be live on the target, which ties the scene to a cast that took effect.
  const bool cast = matrix.cast_requested[k] && matrix.casts[k] == 1 && matrix.buff_admissions[k] &&
                    matrix.cast_at[k] && std::isfinite(*matrix.cast_at[k]) && matrix_live(target_effects, k);
  if (!cast) return false;
  const std::size_t slot = matrix.slots[k];
  // A slot above 255 must not be narrowed: 256 would wrap to 0 and match the scene of another
  // spell.
  const std::optional<std::uint8_t> wanted_slot =
      slot <= 255 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(slot)) : std::nullopt;
  // The scene must be parented to the target and its spawn position given in the parent's space; a
  // scene placed freely in the world at the same spot does not count.
  const bool origin = scene.id == spell.id && scene.role == "support" &&
                      scene.family == vfx::SpellFamily::HealingSupport && scene.class_kind == sim::ClassKind::Healer &&
                      scene.caster == matrix.caster && scene.target == matrix.target &&
                      scene.parent_entity == matrix.target && scene.spawn_position_space == "parent_local" &&
                      finite(scene.spawn_position) && finite(scene.world_position) && scene.slot == wanted_slot &&
                      spell.model && scene.model_path == *spell.model;
  // A truncated listing is refused because the part cut off could hold a material that fails the
  // test below.
  const bool settled = scene.ready && scene.scene_ready && scene.mesh_count > 0 && scene.material_bindings_complete &&
                       !scene.descendants_truncated && !scene.materials_truncated;
  // The declared lifetime has a tolerance of 0.0001, the remaining time none. With a spell
  // lifetime of 2.0, anything above 0 up to 2.0 passes, while a scene that has just run out fails.
  const bool timed = scene.declared_lifetime && std::abs(*scene.declared_lifetime - spell.lifetime) <= 0.0001f &&
                     scene.lifetime_remaining && *scene.lifetime_remaining > 0.0f &&
                     *scene.lifetime_remaining <= spell.lifetime;
  return origin && settled && timed && support_materials_ok(scene.materials);
}

}  // namespace brindlemar::client::spell_lab
