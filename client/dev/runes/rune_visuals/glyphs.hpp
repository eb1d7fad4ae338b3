#pragma once
// Floor glyphs of the live rune review: a candidate scene under every placed rune, chosen by the
// review's candidate and the rune's glyph family, shown only once its one mesh and its material pass
// the checks, with a per-team copy of that material. Nothing happens without RuneGlyphReview.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/scene.hpp"
#include "sim/model/team.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_visuals {

// Resource: the candidate id; its presence switches glyphs on.
struct RuneGlyphReview {
  std::string candidate;
};

struct RuneGlyph {
  std::uint16_t reference_spell = 0;
  std::string family;
  std::string candidate;
  sim::Team team = sim::Team::Red;
  friend bool operator==(const RuneGlyph&, const RuneGlyph&) = default;
};
// On a glyph root: its scene instance reported ready.
struct SceneReady {
  bool value = false;
};
struct RuneGlyphReady {
  std::size_t mesh_count = 1;
  std::size_t material_count = 1;
};
// Why a glyph cannot be made (on the rune, retried) or shown (on the glyph root, final).
struct RuneGlyphError {
  std::string text;
};
struct GlyphAttached {};

enum class RuneGlyphSystems : std::uint8_t { Attach, Validate };
constexpr std::string_view label_name(RuneGlyphSystems s) { return s == RuneGlyphSystems::Attach ? "Attach" : "Validate"; }

// The glyph family of a rune's reference spell; none outside the table.
std::optional<std::string_view> family_for_reference(std::uint16_t reference_spell);
// "dev://spell-candidates/rune-fidelity-02/rune-explosion.glb#Scene0"
std::string glyph_scene_path(std::string_view candidate, std::string_view family);

struct GlyphRune {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::PlacedRune&, const sim::Team*,
                                     engine::ecs::Has<engine::scene::Visibility>>;
  engine::ecs::Entity entity;
  const sim::PlacedRune& rune;
  const sim::Team* team;
  bool has_visibility;
};

void attach_glyphs(engine::ecs::Commands commands, std::optional<engine::ecs::Res<RuneGlyphReview>> review,
                   std::optional<engine::ecs::Res<engine::asset::AssetServer>> server,
                   engine::ecs::Query<GlyphRune, engine::ecs::Without<GlyphAttached>> runes);

struct PendingGlyph {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const RuneGlyph&, const SceneReady&>;
  engine::ecs::Entity entity;
  const RuneGlyph& glyph;
  const SceneReady& ready;
};

struct GlyphMesh {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::scene::MeshMaterial3d*>;
  engine::ecs::Entity entity;
  const engine::scene::MeshMaterial3d* material;
};

void validate_glyphs(engine::ecs::Commands commands,
                     engine::ecs::Query<PendingGlyph, engine::ecs::Without<RuneGlyphReady>,
                                        engine::ecs::Without<RuneGlyphError>>
                         glyphs,
                     engine::ecs::Query<const engine::ecs::Children&> children,
                     engine::ecs::Query<GlyphMesh, engine::ecs::With<engine::render::Mesh3d>> meshes,
                     std::optional<engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>>> materials,
                     std::optional<engine::ecs::Res<engine::asset::Assets<engine::render::Image>>> images);

// Observer on one glyph root.
void scene_ready(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready,
                 engine::ecs::Query<SceneReady&, engine::ecs::With<RuneGlyph>> flags);

}  // namespace brindlemar::client::rune_visuals
