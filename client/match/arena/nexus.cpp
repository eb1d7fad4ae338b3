/*
 * Shows each team's nexus at its node and keeps it in step with the nodes that exist. spawn_nodes
 * picks the staged or shipped models, hands the pools to spawn_pool_markers, then spawns a model
 * per team and, on some maps, a floor plate. Both carry NexusVisual, the tag by which
 * hide_nodeless_nexus later matches them to the BiasNode entities.
 */
#include "client/match/arena/nexus.hpp"

#include <array>

#include "client/base/app_state.hpp"
#include "client/match/arena/arena_looks.hpp"
#include "client/match/arena/grid_extras.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "engine/app/state.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::client {

using namespace engine;

namespace match_setup {

void spawn_nodes(ecs::Commands commands, ecs::Res<sim::MapDef> map, std::optional<ecs::Res<StagedSiteModels>> staged_models,
                 ecs::Res<asset::AssetServer> server, ecs::ResMut<asset::Assets<render::Mesh>> meshes,
                 ecs::ResMut<asset::Assets<render::StandardMaterial>> materials) {
  // The presence test must come first, as the rest reads through the resource. Staged models for
  // another map, or on an arena whose looks do not stage them, count as absent.
  const StagedSiteModels* staged = staged_models && (*staged_models)->map == map->id &&
                                           arena_looks(map->id).stages_site_models
                                       ? &staged_models->get()
                                       : nullptr;
  spawn_pool_markers(commands, meshes.get_mut(), materials.get_mut(), *server, *map,
                     staged ? std::optional<std::string_view>(staged->pool_marker_scene) : std::nullopt);
  const auto nexus = server->load<scene::Scene>(staged ? std::string_view(staged->nexus_scene)
                                                       : std::string_view("models/props/nexus_source.glb#Scene0"));
  const bool plates = !sim::is_channel_map_or_unnamed(map->id);
  asset::Handle<render::Mesh> plate_mesh;
  asset::Handle<render::StandardMaterial> plate_material;
  if (plates) {
    const auto texture = server->load<render::Image>("models/props/nexus_floor.png");
    render::StandardMaterial m;
    m.base_color_texture = texture;
    // One texture serves as colour and emission, so the plate glows in its own pattern.
    m.emissive_texture = texture;
    m.emissive = render::Color::linear_rgba(0.35f, 0.35f, 0.35f, 0.35f);
    m.perceptual_roughness = 0.9f;
    plate_mesh = meshes->add(render::plane(Vec2(3.0f, 3.0f)));
    plate_material = materials->add(m);
  }
  const app::StateScoped<AppState> in_match{AppState::InGame};
  for (sim::Team team : sim::kTeams) {
    // Indexed by the team's numeric value, so the map's nodes must follow that order.
    const Vec3 node = map->nodes[static_cast<std::size_t>(team)];
    // A node at height 1 puts the model at 0 and the plate at 0.02, just above the model's origin.
    commands.spawn(scene::SceneRoot{nexus}, TintTeam{team}, NexusVisual{team}, scene::Visibility::Inherited,
                   scene::Transform::from_xyz(node.x, node.y - 1.0f, node.z), in_match);
    // The plate has no TintTeam and keeps its own colours, but its NexusVisual hides it along with
    // the model.
    if (plates)
      commands.spawn(render::Mesh3d{plate_mesh}, render::MeshMaterial3d<>{plate_material}, NexusVisual{team},
                     scene::Visibility::Inherited, scene::Transform::from_xyz(node.x, node.y - 0.98f, node.z),
                     in_match);
  }
}

}  // namespace match_setup

void hide_nodeless_nexus(ecs::Query<const sim::BiasNode&> nodes,
                         ecs::Query<const NexusVisual&, scene::Visibility&> visuals) {
  std::array<bool, 3> owns{};
  // Without this flag a world with no nodes would hide every nexus. With a Red node alone, Blue
  // and Yellow are hidden.
  bool any = false;
  for (const sim::BiasNode& node : nodes) {
    owns[static_cast<std::size_t>(node.team)] = true;
    any = true;
  }
  for (auto [visual, visibility] : visuals) {
    const bool hide = any && !owns[static_cast<std::size_t>(visual.team)];
    // Writes only on a difference, so a steady state does not count as a change on each run.
    visibility.set_if_neq(hide ? scene::Visibility::Hidden : scene::Visibility::Inherited);
  }
}

}  // namespace brindlemar::client
