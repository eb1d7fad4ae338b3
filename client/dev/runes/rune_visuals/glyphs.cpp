/*
 * Takes a placed rune through two steps that meet in components on the glyph root. attach_glyphs
 * spawns a hidden child that loads the scene, scene_ready marks that child once its instance
 * exists, and validate_glyphs then checks the mesh and material, tints a copy and reveals the
 * glyph. Marker components take finished or refused glyphs out of the later queries, so both
 * systems can run every frame.
 */
#include "client/dev/runes/rune_visuals/glyphs.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <deque>

#include "client/match/arena/team_colors.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::rune_visuals {

using namespace engine;
using ecs::Entity;

namespace {

constexpr std::array<std::string_view, 3> kCandidates = {"rune-fidelity-01", "rune-fidelity-02", "rune-fidelity-03"};

bool supported(std::string_view candidate) {
  return std::find(kCandidates.begin(), kCandidates.end(), candidate) != kCandidates.end();
}

}  // namespace

// Several spells share one family: 93 and 277 both give "explosion". A spell outside the table
// gives nullopt, which attach_glyphs turns into an error on the rune.
std::optional<std::string_view> family_for_reference(std::uint16_t reference_spell) {
  switch (reference_spell) {
    case 93: case 94: case 239: case 277: case 278: case 291: return "explosion";
    case 230: case 266: case 272: case 274: case 279: case 284: return "pain";
    // The shipped glyph file of this family is rune-slowplan.glb.
    case 8: case 280: return "slowplan";
    case 267: return "halt";
    case 269: return "confusion";
    case 271: return "bleed";
    case 275: return "fatigue";
    case 282: return "burn";
    default: return std::nullopt;
  }
}

std::string glyph_scene_path(std::string_view candidate, std::string_view family) {
  return fmt::format("dev://spell-candidates/{}/rune-{}.glb#Scene0", candidate, family);
}

// A refused rune does not get GlyphAttached, so the query returns it again on the next run and a
// cause that has gone away no longer blocks it.
void attach_glyphs(ecs::Commands commands, std::optional<ecs::Res<RuneGlyphReview>> review,
                   std::optional<ecs::Res<asset::AssetServer>> server,
                   ecs::Query<GlyphRune, ecs::Without<GlyphAttached>> runes) {
  if (!review) return;
  const std::string& candidate = (*review)->candidate;
  for (auto r : runes) {
    const auto refuse = [&](std::string text) { commands.entity(r.entity).insert(RuneGlyphError{std::move(text)}); };
    // Checked inside the loop so that each waiting rune carries the error itself.
    if (!supported(candidate)) {
      refuse("Unsupported Rune glyph candidate: " + candidate);
      continue;
    }
    if (!r.rune.reference_spell) {
      refuse("PlacedRune has no snapshotted reference_spell");
      continue;
    }
    const std::uint16_t reference = *r.rune.reference_spell;
    const auto family = family_for_reference(reference);
    if (!family) {
      refuse(fmt::format("No Rune glyph family for reference {}", reference));
      continue;
    }
    if (!r.team) {
      refuse("PlacedRune has no snapshotted Team");
      continue;
    }
    if (!server) {
      refuse("Rune glyph review requires AssetServer");
      continue;
    }
    auto scene = (*server)->load<scene::Scene>(glyph_scene_path(candidate, *family));
    // Added only where missing, so a rune that was hidden on purpose keeps its setting. The
    // glyph's later Inherited then has a parent value to follow.
    if (!r.has_visibility) commands.entity(r.entity).insert(scene::Visibility::Inherited);
    // Starts Hidden so that nothing unchecked appears while the scene loads. It sits 0.36 below
    // the rune's origin and, as a child, moves with it.
    const Entity glyph =
        commands
            .spawn(ecs::ChildOf{r.entity}, scene::Transform::from_xyz(0.0f, -0.36f, 0.0f), scene::Visibility::Hidden,
                   ecs::Name{fmt::format("RuneGlyph_{}_{}", reference, candidate)}, scene::SceneRoot{std::move(scene)},
                   RuneGlyph{reference, std::string(*family), candidate, *r.team}, SceneReady{})
            .id();
    commands.entity(glyph).observe(scene_ready);
    // Takes the rune out of this system's query; without it every run would spawn another glyph.
    // Any error from an earlier attempt is cleared next.
    commands.entity(r.entity).insert(GlyphAttached{});
    commands.entity(r.entity).remove<RuneGlyphError>();
  }
}

// Wrong content gets a RuneGlyphError, which ends the checks for that glyph. Assets not yet in
// their stores only skip the glyph for now, and the next run tries it again.
void validate_glyphs(ecs::Commands commands,
                     ecs::Query<PendingGlyph, ecs::Without<RuneGlyphReady>, ecs::Without<RuneGlyphError>> glyphs,
                     ecs::Query<const ecs::Children&> children, ecs::Query<GlyphMesh, ecs::With<render::Mesh3d>> meshes,
                     std::optional<ecs::ResMut<asset::Assets<render::StandardMaterial>>> materials,
                     std::optional<ecs::Res<asset::Assets<render::Image>>> images) {
  if (!materials || !images) return;
  for (auto g : glyphs) {
    if (!g.ready.value) continue;
    const auto refuse = [&](std::string text) { commands.entity(g.entity).insert(RuneGlyphError{std::move(text)}); };
    std::vector<GlyphMesh> found;
    std::deque<Entity> open{g.entity};
    // Walks all descendants breadth first, since the mesh may sit at any depth below the root. The
    // root itself is not tested for a mesh.
    while (!open.empty()) {
      const Entity e = open.front();
      open.pop_front();
      if (const ecs::Children* kids = children.get(e))
        for (Entity c : *kids) {
          if (auto m = meshes.get(c)) found.push_back(*m);
          open.push_back(c);
        }
    }
    // No mesh and several meshes are both refused, so found[0] below exists and is the only one.
    if (found.size() != 1) {
      refuse(fmt::format("Expected one glyph mesh, found {}", found.size()));
      continue;
    }
    if (!found[0].material) {
      refuse("Rune glyph mesh has no StandardMaterial binding");
      continue;
    }
    const render::StandardMaterial* source = (*materials)->get(found[0].material->handle);
    // The handle can exist before its material has loaded, so this is a wait and not a refusal.
    if (!source) continue;
    if (source->alpha_mode.kind != render::AlphaMode::Kind::Blend) {
      refuse("Rune glyph material must preserve BLEND");
      continue;
    }
    if (!source->unlit) {
      refuse("Rune glyph material must preserve unlit");
      continue;
    }
    if (!source->base_color_texture) {
      refuse("Rune glyph material has no base-color alpha texture");
      continue;
    }
    if (!(*images)->get(source->base_color_texture)) continue;
    // Tints a copy because the source material may be shared: changing it in place would let a red
    // rune's glyph recolour a blue one's.
    render::StandardMaterial tinted = *source;
    // Only the colour comes from the team; the alpha stays the source's, so the glyph keeps its
    // authored strength.
    tinted.base_color = team_color(g.glyph.team).with_alpha(source->base_color.a);
    auto copy = (*materials)->add(std::move(tinted));
    commands.entity(found[0].entity)
        .insert(scene::MeshMaterial3d{std::move(copy)})
        .insert(render::NotShadowCaster{})
        .insert(render::NotShadowReceiver{});
    // Revealed together with the ready marker, which also keeps the glyph from being tinted again
    // on the next run.
    commands.entity(g.entity).insert(RuneGlyphReady{}).insert(scene::Visibility::Inherited);
  }
}

// Only sets the flag; the checks wait for validate_glyphs, which has the asset stores at hand. An
// entity that is not a glyph root is ignored.
void scene_ready(ecs::Trigger<scene::SceneInstanceReady> ready, ecs::Query<SceneReady&, ecs::With<RuneGlyph>> flags) {
  if (auto flag = flags.get(ready.entity())) flag->value = true;
}

}  // namespace brindlemar::client::rune_visuals
