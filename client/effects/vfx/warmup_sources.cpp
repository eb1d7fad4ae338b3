/*
 * Puts under one parent an instance of what the spell visuals draw. The helpers first gather plain
 * lists from the resources: scenes from the spell lookup, mesh and material pairs from the shared
 * assets, effects from the effect library. spawn_warmup_sources then spawns from those lists,
 * pairs first, scenes second, effects and morph cues last. The returned entities follow the same
 * order but leave the effects and cues out. A resource that is absent leaves its list empty.
 */
#include "client/effects/vfx/warmup_sources.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_effect/placement.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/scene_ready.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;

namespace {

// A scene with its row in the spell look table; the row later supplies the name and family of the
// scene's policy.
struct SceneSource {
  SceneHandle scene;
  std::uint32_t look = 0;
};

// Lists the model, impact, bounce, death and hit scenes of the slots whose presentation is a look.
// A scene used by two slots is listed twice, since the slots may bring different look rows.
std::vector<SceneSource> scene_sources(const SpellLookup& lookup) {
  std::vector<SceneSource> out;
  for (std::size_t c = 0; c < lookup.presentations.size(); ++c) {
    const auto kind = static_cast<sim::ClassKind>(c);
    const auto& presentations = lookup.presentations[c];
    // Slots are looked up as eight-bit numbers, so the loop ends at 255; slot 256 would wrap to 0
    // and list that slot's scenes again.
    for (std::size_t slot = 0; slot < presentations.size() && slot <= 255; ++slot) {
      const SpellPresentation& p = presentations[slot];
      if (p.kind != SpellPresentation::Kind::Look) continue;
      const auto s = static_cast<std::uint8_t>(slot);
      const auto add = [&](const SceneHandle& h) { out.push_back({h, p.look}); };
      // The first test covers a table without this slot, the second an entry that holds no scene.
      if (const auto* m = at_slot(lookup.model_scenes, kind, s); m && *m) add(**m);
      if (const auto* m = at_slot(lookup.impact_scenes, kind, s); m && *m) add(**m);
      if (const auto* m = at_slot(lookup.bounce_scenes, kind, s); m && *m) add((*m)->scene);
      if (const auto* m = at_slot(lookup.death_scenes, kind, s); m && *m) add((*m)->scene);
      if (const auto* m = at_slot(lookup.hit_scenes, kind, s); m && *m) add((*m)->scene);
    }
  }
  return out;
}

// WaterIce and HealingSupport blend over what is behind them; the other families add their light
// to it.
render::AlphaMode flash_mode(SpellFamily family) {
  return family == SpellFamily::WaterIce || family == SpellFamily::HealingSupport ? render::AlphaMode::blend()
                                                                                   : render::AlphaMode::add();
}

using Pair = std::pair<MeshHandle, MaterialHandle>;

// Longer than any warm-up; the stage takes the cues away when it goes.
constexpr double kCueSeconds = 600.0;

std::vector<Pair> procedural_pairs(const VfxAssets& assets, engine::asset::Assets<render::StandardMaterial>& materials,
                                   FadeMaterials& fades) {
  std::vector<Pair> out;
  // Three pairs per look, two per particle material, and four for the end: flash and beam in at
  // most two alpha modes, since flash_mode returns either blend or add.
  out.reserve(3 * assets.looks.size() + 2 * kParticleRows * kParticleSteps + 4);
  for (const LookMats& look : assets.looks) {
    out.emplace_back(assets.bolt_core_mesh, look.core);
    out.emplace_back(assets.bolt_glow_mesh, look.glow);
    out.emplace_back(assets.particle_sphere, look.glow);
  }
  for (const auto& row : assets.particle_materials)
    for (const MaterialHandle& m : row) {
      out.emplace_back(assets.particle_sphere, m);
      out.emplace_back(assets.glint_mesh, m);
    }
  std::vector<render::AlphaMode> modes;
  const auto note = [&](render::AlphaMode m) {
    if (std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
  };
  for (const SpellLook& look : SPELL_LOOKS) note(flash_mode(look.family));
  // Additive is noted even when no look's family asks for it.
  note(render::AlphaMode::add());
  for (render::AlphaMode m : modes)
    out.emplace_back(assets.flash_mesh, fades.get(materials, engine::Vec4(1.0f), m, assets.soft_glow_image));
  // Beams fade in the flashes' alpha modes, untextured.
  for (render::AlphaMode m : modes)
    out.emplace_back(assets.beam_mesh, fades.get(materials, engine::Vec4(1.0f), m, std::nullopt));
  return out;
}

// Every effect of the library once, in load order: the tables name each effect a spell, overlay,
// rune, class or fixture can play.
std::vector<nif_effect::EffectHandle> library_effects(const nif_effect::NifEffects& e) {
  std::vector<nif_effect::EffectHandle> out;
  // Null handles are dropped here, which lets the caller dereference the effects unchecked. An
  // effect named by several tables keeps its first place.
  const auto add = [&](const nif_effect::EffectHandle& h) {
    if (h && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  };
  const auto add_all = [&](const auto& list) {
    for (const auto& entry : list) add(entry.effect);
  };
  add_all(e.projectiles);
  add_all(e.deaths);
  add_all(e.team_deaths);
  add_all(e.bounces);
  add_all(e.riders);
  add_all(e.pierce_hits);
  add_all(e.overlays);
  add_all(e.rune_planes);
  add_all(e.class_casts);
  add_all(e.fixtures);
  add(e.cast);
  return out;
}

}  // namespace

std::vector<ecs::Entity> spawn_warmup_sources(ecs::World& world, ecs::Entity parent) {
  std::vector<SceneSource> scenes;
  if (const SpellLookup* lookup = world.resource_ptr<SpellLookup>()) scenes = scene_sources(*lookup);
  // All rows are checked before the first spawn, and the spell_look call below relies on it.
  for (const SceneSource& s : scenes)
    if (s.look >= kSpellLookCount) engine::fatal_invariant("vfx: a warm-up scene of a look beyond the table");

  std::vector<Pair> pairs;
  if (const VfxAssets* assets = world.resource_ptr<VfxAssets>()) {
    // Both stores leave the world while procedural_pairs writes to them beside the assets read
    // from it. They go back on separate tests, so one that exists is not lost when the other is
    // absent.
    auto materials = world.remove_resource<engine::asset::Assets<render::StandardMaterial>>();
    auto fades = world.remove_resource<FadeMaterials>();
    if (materials && fades) pairs = procedural_pairs(*assets, *materials, *fades);
    if (materials) world.insert_resource(std::move(*materials));
    if (fades) world.insert_resource(std::move(*fades));
  }

  std::vector<ecs::Entity> out;
  out.reserve(pairs.size() + scenes.size());
  for (const auto& [mesh, material] : pairs)
    out.push_back(world.spawn(render::Mesh3d{mesh}, render::MeshMaterial3d<>{material}, scene::Transform{},
                              scene::Visibility::Inherited, render::NotShadowCaster{}, render::NotShadowReceiver{},
                              ecs::ChildOf{parent}));
  for (const SceneSource& s : scenes) {
    const SpellLook& look = spell_look(s.look);
    const ecs::Entity e = world.spawn(SpellScenePolicy{std::string(look.name), 0, look.family, false, false},
                                      scene::SceneRoot{s.scene}, scene::Transform{}, scene::Visibility::Inherited,
                                      ecs::ChildOf{parent});
    ecs::observe(world, e, spell_scene_ready);
    out.push_back(e);
  }
  // Played where they stand, the effects build their draw sets under the stage, which shows what
  // starts hidden. A morph cue is spawned on its own as well: a projectile's rides its flight only.
  if (const auto* effects = world.resource_ptr<nif_effect::NifEffects>()) {
    // Several effects may share one cue, so a cue is collected once; a spawn that yields no root
    // is passed over.
    std::vector<nif_morph::CueHandle> cues;
    for (const nif_effect::EffectHandle& effect : library_effects(*effects)) {
      world.spawn(nif_effect::facing(effect, {nif_effect::EffectAnchor::Fixed{}}, 0.0f, -1.0f), scene::Transform{},
                  scene::Visibility::Inherited, ecs::ChildOf{parent});
      if (effect->morph_cue && std::find(cues.begin(), cues.end(), effect->morph_cue) == cues.end())
        cues.push_back(effect->morph_cue);
    }
    for (const nif_morph::CueHandle& cue : cues)
      if (const auto root = nif_morph::spawn(world, cue, engine::Vec3(0.0f), engine::Vec3(0.0f, 0.0f, -1.0f),
                                             kCueSeconds))
        world.add_child(parent, *root);
  }
  return out;
}

}  // namespace brindlemar::client::vfx
