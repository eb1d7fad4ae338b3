/*
 * Replaces the authored materials of spell model scenes with versions treated for the spell's
 * family. apply_spell_scene_materials waits until a scene is ready and its materials are loaded,
 * then handles it once and marks it applied. Treated materials are kept in a shared cache, so
 * scenes with the same source and settings use one copy. Scenes that show override art go to the
 * developer hook instead, and physical ones keep what they have.
 */
#include "client/effects/vfx/scene_materials.hpp"

#include <algorithm>

#include "client/effects/vfx/overrides.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace render = engine::render;
using engine::Vec4;

namespace {

float brightest(Vec4 c) { return std::max({c.x, c.y, c.z}); }

// Base and glow must both be dark in linear colour: a black base with a glow of 0.5 does not
// count.
bool dark_surface(const render::StandardMaterial& m) {
  const Vec4 base = m.base_color.to_linear();
  const Vec4 glow = m.emissive.to_linear();
  return brightest(base) <= 0.02f && brightest(glow) <= 0.02f;
}

// Walks the descendants of `root` depth first and keeps those with a mesh and a standard material.
void collect_meshes(ecs::Entity root, ecs::Query<const ecs::Children&>& children, SceneMeshes& meshes,
                    std::vector<ecs::Entity>& stack, std::vector<ecs::Entity>& found) {
  stack.clear();
  found.clear();
  stack.push_back(root);
  while (!stack.empty()) {
    const ecs::Entity e = stack.back();
    stack.pop_back();
    // The root itself is never kept. Children are pushed in reverse below, so the first child is
    // popped first and the list follows scene order.
    if (e != root && meshes.contains(e)) found.push_back(e);
    if (const ecs::Children* list = children.get(e))
      for (auto it = list->list.rbegin(); it != list->list.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

std::optional<render::StandardMaterial> treated_material(const render::StandardMaterial& source, SpellFamily family,
                                                         SupportFidelity fidelity, bool resistance) {
  // An empty result means the mesh keeps its authored material.
  if (family == SpellFamily::Physical) return std::nullopt;
  if (family == SpellFamily::Void && dark_surface(source)) return std::nullopt;
  render::StandardMaterial m = source;
  const float alpha = source.base_color.a;
  switch (family) {
    case SpellFamily::WaterIce:
      m.alpha_mode = render::AlphaMode::blend();
      // The limit only lowers alpha: 0.9 becomes 0.4, while 0.2 stays.
      m.base_color.a = std::min(alpha, 0.4f);
      break;
    case SpellFamily::HealingSupport:
      m.alpha_mode = render::AlphaMode::blend();
      if (fidelity == SupportFidelity::Current) {
        m.base_color.a = std::min(alpha, 0.35f);
      } else {
        const float a = std::min(alpha, 0.15f);
        const float t = support_glow_scale(fidelity);
        if (source.unlit) {
          const Vec4 base = source.base_color.to_linear();
          // Caps the brightest channel times alpha at t. With t at 2, alpha 0.15 and a brightest
          // base of 10, the peak is 3, so f is 2 * 2/3, about 1.33; the base becomes 13.3, and
          // times 0.15 that is 2 again.
          const float peak = t * a * brightest(base);
          const float f = t * (peak > t ? t / peak : 1.0f);
          m.base_color = render::Color::linear_rgba(base.x * f, base.y * f, base.z * f, a);
        } else {
          const Vec4 glow = source.emissive.to_linear();
          // Same cap for a lit surface, but on the glow and with alpha counted twice: t at 2,
          // alpha 0.15 and a glow of 100 peak at 4.5, so f is about 0.89.
          const float peak = t * a * a * brightest(glow);
          const float f = t * (peak > t ? t / peak : 1.0f);
          m.emissive = render::Color::linear_rgba(glow.x * f, glow.y * f, glow.z * f, glow.w);
          m.base_color.a = a;
        }
      }
      break;
    default:  // Energy, and Void surfaces that glow
      m.alpha_mode = render::AlphaMode::add();
      m.base_color.a = std::min(alpha, 0.6f);
      break;
  }
  if (resistance) m.reflectance = 0.0f;
  if (m.alpha_mode == render::AlphaMode::opaque()) return std::nullopt;
  return m;
}

void apply_spell_scene_materials(ecs::Query<SpellSceneRow> scenes, ecs::Query<const ecs::Children&> children,
                                 SceneMeshes meshes,
                                 ecs::ResMut<engine::asset::Assets<render::StandardMaterial>> materials,
                                 ecs::ResMut<SpellMaterialCache> cache, std::optional<ecs::Res<VfxAssets>> vfx,
                                 ecs::Commands commands, ecs::Local<std::vector<ecs::Entity>> scratch,
                                 ecs::Query<SceneNames> names, std::optional<ecs::Res<VfxDeveloperHooks>> hooks) {
  const SupportFidelity fidelity = vfx ? (*vfx)->support_fidelity : SupportFidelity::Current;
  std::vector<ecs::Entity> found;
  for (auto s : scenes) {
    const SpellScenePolicy& policy = s.policy.read();
    if (!policy.ready || policy.applied) continue;
    collect_meshes(s.entity, children, meshes, *scratch, found);
    const auto& store = materials.read();
    // A scene with a material still loading is left untouched and tried again on the next run.
    // With no meshes found this is true, so an empty scene is marked applied with a count of zero.
    const bool loaded = std::all_of(found.begin(), found.end(),
                                    [&](ecs::Entity e) { return store.get(meshes.get(e).read().handle) != nullptr; });
    if (!loaded) continue;
    SpellScenePolicy& out = *s.policy;
    if (s.override_scene) {
      const OverridePass pass{s.entity, found, meshes, names, *materials, *cache, commands};
      // Without a dress hook the scene keeps its materials, yet is still marked applied.
      if (hooks && (*hooks)->dress) (*hooks)->dress(*s.override_scene, pass);
      out.meshes = found.size();
      out.applied = true;
      continue;
    }
    if (policy.family == SpellFamily::Physical) {
      // Kept as authored, yet visited: its meshes count, so a physical scene reads as ready.
      out.meshes = found.size();
      out.applied = true;
      continue;
    }
    const bool resistance = s.support && s.support->effect &&
                            s.support->effect->kind() == sim::StatusEffectKind::Resistance;
    for (ecs::Entity e : found) {
      auto material = meshes.get(e);
      const MaterialHandle& source = material.read().handle;
      // Holds everything the treatment depends on; a new input to treated_material must be added
      // here, or scenes would share a wrong copy.
      const SpellMaterialCache::Key key{source.id().raw, policy.family, fidelity, resistance};
      MaterialHandle treated;
      if (const MaterialHandle* hit = cache->find(key)) {
        treated = *hit;
      } else {
        auto made = treated_material(*store.get(source), policy.family, fidelity, resistance);
        // Nothing is cached for such a mesh, and it stays a shadow caster.
        if (!made) continue;  // kept as authored
        treated = materials->add(std::move(*made));
        cache->put(key, treated);
      }
      // source refers to the very handle overwritten here, so it must not be read after this.
      material->handle = treated;
      commands.entity(e).insert(render::NotShadowCaster{});
    }
    out.meshes = found.size();
    out.applied = true;
  }
}

}  // namespace brindlemar::client::vfx
