/*
 * Recolours the named materials of a scene after it is instanced. tint_scene_materials picks a
 * colour from the root's TintTeam and the active teams, and remake_named_materials gives each
 * matching mesh a copy made by recolored, so the shared originals stay unchanged.
 */
#include "client/match/arena/scene_tint.hpp"

#include <algorithm>

#include "client/match/arena/team_colors.hpp"

namespace brindlemar::client {

using namespace engine;

render::StandardMaterial recolored(const render::StandardMaterial& material, render::Color color) {
  render::StandardMaterial out = material;
  const Vec4 glow = material.emissive.to_linear();
  // An emission of (0.2, 0.5, 0.1) gives 0.5, so a new colour with linear red 0.8 glows at 0.4 in
  // red.
  const float strength = std::max({glow.r, glow.g, glow.b});
  const Vec4 lin = color.to_linear();
  out.base_color = color;
  out.emissive = render::Color::linear_rgba(lin.r * strength, lin.g * strength, lin.b * strength, lin.a);
  return out;
}

void tint_scene_materials(ecs::Trigger<scene::SceneInstanceReady> ready, ecs::Query<const TintTeam&> tints,
                          std::optional<ecs::Res<sim::ActiveTeams>> active, ecs::Query<const ecs::Children&> children,
                          ecs::Query<scene::MeshMaterial3d&, const scene::GltfMaterialName&> meshes,
                          ecs::ResMut<asset::Assets<render::StandardMaterial>> materials) {
  const TintTeam* tint = tints.get(ready.entity());
  if (!tint) return;
  // Without an ActiveTeams resource every team counts as in the match.
  const bool out_of_match = active && !(*active)->contains(tint->team);
  const render::Color team = out_of_match ? kInactiveTeamGrey : team_color(tint->team);
  remake_named_materials(children, meshes, materials.get_mut(), ready.entity(), "TEAM_",
                         [&](const render::StandardMaterial* current, std::string_view name) -> std::optional<render::StandardMaterial> {
                           // Shrine names also begin with "TEAM_", so they arrive here and must be
                           // told apart.
                           const render::Color c = name.starts_with("TEAM_Shrine_") ? kShrineOrange : team;
                           // A material that is not loaded is replaced by a default one in the
                           // colour, which does not glow unless the default does.
                           return recolored(current ? *current : render::StandardMaterial{}, c);
                         });
}

}  // namespace brindlemar::client
