/*
 * Puts a marker scene at each pool of the map and recolours it once its meshes exist.
 * spawn_pool_markers settles model, height and plate once for the whole arena, then shares the
 * handles among all pools. PoolModel on the scene root links the two steps: attach_pool_materials
 * looks for it when a scene instance is ready.
 */
#include "client/base/app_state.hpp"
#include "client/match/arena/arena_looks.hpp"
#include "client/match/arena/grid_extras.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/app/state.hpp"
#include "engine/render/primitives.hpp"

namespace brindlemar::client {

using namespace engine;

void spawn_pool_markers(ecs::Commands& commands, asset::Assets<render::Mesh>& meshes,
                        asset::Assets<render::StandardMaterial>& materials, const asset::AssetServer& server,
                        const sim::MapDef& map, std::optional<std::string_view> staged_model) {
  if (map.pools.empty()) return;
  const ArenaLooks& looks = arena_looks(map.id);
  // Checked here as well as in spawn_nodes, so a staged path passed for any other arena still
  // falls back to the shipped marker.
  const bool staged = staged_model && looks.stages_site_models;
  const std::string_view model = staged ? *staged_model : "models/props/earthnode_source.glb#Scene0";
  const float drop = staged ? 0.0f : looks.pool_marker_drop;
  const bool plate = !staged && looks.pool_plates;

  asset::Handle<render::Mesh> plate_mesh;
  asset::Handle<render::StandardMaterial> plate_material;
  if (plate) {
    plate_mesh = meshes.add(render::cuboid(Vec3(2.0f, 0.06f, 2.0f)));
    render::StandardMaterial m;
    m.base_color_texture = server.load<render::Image>("models/props/earthnode_floor.png");
    m.perceptual_roughness = 0.9f;
    m.emissive = render::Color::linear_rgba(0.35f, 0.35f, 0.35f, 0.35f);
    plate_material = materials.add(m);
  }
  const auto scene = server.load<scene::Scene>(model);
  const app::StateScoped<AppState> in_match{AppState::InGame};
  for (const sim::PoolSite& pool : map.pools) {
    const Vec3 p = pool.position;
    // With a pool at height 1 and a drop of 0.5, the ground is at -0.5, the plate at -0.44 and the
    // model at -0.38. Without a plate the model stands at the ground height itself.
    const float ground = p.y - 1.0f - drop;
    float model_y = ground;
    if (plate) {
      commands.spawn(render::Mesh3d{plate_mesh}, render::MeshMaterial3d<>{plate_material},
                     scene::Transform::from_xyz(p.x, ground + 0.06f, p.z), in_match);
      model_y = ground + 0.12f;
    }
    commands.spawn(scene::SceneRoot{scene}, PoolModel{}, scene::Transform::from_xyz(p.x, model_y, p.z), in_match);
  }
}

void attach_pool_materials(ecs::Trigger<scene::SceneInstanceReady> ready, ecs::Query<const PoolModel&> pools,
                           ecs::Query<const ecs::Children&> children,
                           ecs::Query<scene::MeshMaterial3d&, const scene::GltfMaterialName&> meshes,
                           ecs::ResMut<asset::Assets<render::StandardMaterial>> materials) {
  // The trigger also fires for scenes that are not pool markers; those are left alone.
  if (!pools.contains(ready.entity())) return;
  remake_named_materials(children, meshes, materials.get_mut(), ready.entity(), "TEAM_Pool_",
                         [](const render::StandardMaterial* current, std::string_view) -> std::optional<render::StandardMaterial> {
                           // With no loaded material to copy, the mesh keeps the handle it has.
                           if (!current) return std::nullopt;
                           return recolored(*current, kShrineOrange);
                         });
}

}  // namespace brindlemar::client
