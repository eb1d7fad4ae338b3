/*
 * Dresses the meshes of a candidate scene: each mesh is matched by name to one of the candidate's
 * authored cards, given a derived copy of its material, taken out of shadows and tagged with the
 * component that the facing systems and the observation query for. Derived copies go through the
 * pass's cache, so meshes with the same source material and variant share one copy. A scene that
 * doesn't match its candidate exactly ends in a fatal invariant.
 */
#include "client/dev/effects/vfx_candidates/candidate_materials.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/base/fatal.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace render = engine::render;

namespace {

// Bounds the climb so that a cyclic parent chain can't loop forever; the mesh and at most 32
// ancestors are read.
constexpr int kNameSteps = 32;

// The first of `wanted` named on the mesh or on an ancestor, up to the scene entity.
template <typename Names>
std::optional<std::size_t> authored_name(ecs::Entity mesh, ecs::Entity scene, ecs::Query<SceneNames>& names,
                                         const Names& wanted) {
  ecs::Entity e = mesh;
  for (int step = 0; step <= kNameSteps; ++step) {
    const auto row = names.get(e);
    if (!row) return std::nullopt;
    // A name that isn't wanted doesn't end the search: a mesh with some other name under a wanted
    // node still resolves to that node's index. The nearest match wins.
    if (row->name)
      for (std::size_t i = 0; i < wanted.size(); ++i)
        if (row->name->value == wanted[i]) return i;
    // Tested after the name, so the scene entity's own name still counts but nothing above it
    // does.
    if (e == scene || !row->parent) return std::nullopt;
    e = row->parent->parent;
  }
  return std::nullopt;
}

// The cached copy of the mesh's material for a candidate variant, made by `make` on a miss.
template <typename Make>
void rebind(ecs::Entity mesh, std::uint8_t variant, OverridePass& pass, Make make) {
  auto material = pass.materials_of.get(mesh);
  const MaterialHandle& source = material.read().handle;
  // The variant keeps copies of one source apart: Sunfires uses 0, Firestreak its gain of 1 or 2.
  const SpellMaterialCache::OverrideKey key{source.id().raw, variant};
  MaterialHandle copy;
  if (const MaterialHandle* hit = pass.cache.find(key)) {
    copy = *hit;
  } else {
    copy = pass.store.add(make(*pass.store.get(source)));
    pass.cache.put(key, copy);
  }
  material->handle = copy;
  pass.commands.entity(mesh).insert(render::NotShadowCaster{});
  pass.commands.entity(mesh).insert(render::NotShadowReceiver{});
}

}  // namespace

render::StandardMaterial candidate_billboard_material(const render::StandardMaterial& source) {
  render::StandardMaterial m = source;
  m.alpha_mode = render::AlphaMode::add();
  m.unlit = true;
  m.double_sided = true;
  m.cull_mode = std::nullopt;
  m.reflectance = 0.0f;
  return m;
}

render::StandardMaterial candidate_card_material(const render::StandardMaterial& source, std::uint8_t gain) {
  render::StandardMaterial m = candidate_billboard_material(source);
  const float g = static_cast<float>(gain);
  // The base colour multiplies the texture, so gain 2 gives (2, 2, 2, 1) and doubles what the card
  // adds to the picture.
  m.base_color = render::Color::linear_rgba(g, g, g, 1.0f);
  m.emissive = render::Color::linear_rgba(0.0f, 0.0f, 0.0f, 1.0f);
  m.fog_enabled = false;
  return m;
}

void apply_sunfires_candidate(const SunfiresCandidateScene& marker, OverridePass pass) {
  const auto& wanted = marker.candidate.billboards;
  std::array<bool, 3> found{};
  for (ecs::Entity mesh : pass.meshes) {
    const auto at = authored_name(mesh, pass.scene, pass.names, wanted);
    if (!at) engine::fatal_invariant("candidate mesh must have one of the three authored billboard names");
    // With the name check before it and the completeness check after the loop, this leaves exactly
    // three meshes, one per name; a fourth would stop here or on its name.
    if (found[*at]) engine::fatal_invariant("candidate billboard names must be unique");
    found[*at] = true;
    rebind(mesh, 0, pass, candidate_billboard_material);
    pass.commands.entity(mesh).insert(SunfiresBillboard{wanted[*at]});
  }
  if (!std::all_of(found.begin(), found.end(), [](bool f) { return f; }))
    engine::fatal_invariant("candidate requires all three authored billboard meshes");
}

void apply_firestreak_candidate(const FirestreakCandidateScene& marker, OverridePass pass) {
  const std::array<std::string_view, 1> wanted = {marker.candidate.card};
  std::optional<ecs::Entity> card;
  for (ecs::Entity mesh : pass.meshes) {
    if (!authored_name(mesh, pass.scene, pass.names, wanted))
      engine::fatal_invariant("Firestreak mesh must have the exact authored card name");
    if (card) engine::fatal_invariant("Firestreak requires a single card");
    card = mesh;
  }
  if (!card) engine::fatal_invariant("Firestreak requires its sole authored card");
  const auto material = pass.materials_of.get(*card);
  if (!pass.store.get(material.read().handle)->base_color_texture)
    engine::fatal_invariant("Firestreak requires its embedded texture");
  // Whoever builds the marker must already have turned an unset gain into 1, since 0 is refused
  // here.
  if (marker.gain != 1 && marker.gain != 2) engine::fatal_invariant("validated Firestreak gain");
  const std::uint8_t gain = marker.gain;
  rebind(*card, gain, pass, [gain](const render::StandardMaterial& source) {
    return candidate_card_material(source, gain);
  });
  pass.commands.entity(*card).insert(FirestreakCard{marker.candidate.card, marker.projectile, false, false});
}

}  // namespace brindlemar::client::vfx
