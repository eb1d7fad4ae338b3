/*
 * Spawns the sun and the visible scenery of a match. setup_arena picks one of three routes from
 * the map: primitive ground and walls when there is no grid, the duel model, or the scene file
 * that arena_scene_path names. What it spawns carries the kInMatch tag, which ties it to the
 * InGame state.
 */
#include "client/arena_scene.hpp"

#include <glm/gtc/quaternion.hpp>
#include <spdlog/spdlog.h>

#include <array>
#include <string>

#include "client/app_state.hpp"
#include "engine/app/state.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render/primitives.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client {

using namespace engine;
using sim::MapId;

namespace {

// New scenery spawned here needs this tag as well, or it would not be tied to the match state like
// the rest.
const app::StateScoped<AppState> kInMatch{AppState::InGame};

void spawn_scene(ecs::Commands& commands, const asset::AssetServer& server, std::string_view path) {
  commands.spawn(scene::SceneRoot{server.load<scene::Scene>(path)}, scene::Transform{}, kInMatch);
}

// The demo arena: a 60 by 60 ground with its top at 0, closed by four walls 6 high.
void spawn_demo_ground(ecs::Commands& commands, asset::Assets<render::Mesh>& meshes,
                       asset::Assets<render::StandardMaterial>& materials) {
  render::StandardMaterial ground;
  ground.base_color = render::Color::srgb(0.3f, 0.32f, 0.35f);
  render::StandardMaterial wall;
  wall.base_color = render::Color::srgb(0.45f, 0.42f, 0.5f);
  // The cuboid takes half sizes: 30 gives the 60 side, and a half height of 0.1 centred at y -0.1
  // puts the top at exactly 0.
  commands.spawn(render::Mesh3d{meshes.add(render::cuboid(Vec3(30.0f, 0.1f, 30.0f)))},
                 render::MeshMaterial3d<>{materials.add(ground)}, scene::Transform::from_xyz(0.0f, -0.1f, 0.0f),
                 kInMatch);
  // Half sizes again: 60 long, 6 high and 1 thick. The four walls share this mesh and material and
  // differ only in their transform.
  const auto wall_mesh = meshes.add(render::cuboid(Vec3(30.0f, 3.0f, 0.5f)));
  const auto wall_material = materials.add(wall);
  struct Wall {
    float x, z, turn;
  };
  constexpr float kQuarter = 1.5707964f;
  // The mesh is long along x, which suits the walls at z -30 and 30. Those at x -30 and 30 take a
  // quarter turn about the y axis to run along z. The centre height of 3 sets their feet on the
  // ground.
  for (const Wall& w : {Wall{0, -30, 0}, Wall{0, 30, 0}, Wall{-30, 0, kQuarter}, Wall{30, 0, kQuarter}}) {
    scene::Transform t = scene::Transform::from_xyz(w.x, 3.0f, w.z);
    t.rotation = glm::angleAxis(w.turn, Vec3(0, 1, 0));
    commands.spawn(render::Mesh3d{wall_mesh}, render::MeshMaterial3d<>{wall_material}, t, kInMatch);
  }
}

// The Keep Lab's fixture models, spawned beside its shell.
constexpr std::array<std::string_view, 15> kKeepLabFixtures{
    "maps/grid00/arches.glb",      "maps/grid00/autumn-trees.glb",   "maps/grid00/barrels.glb",
    "maps/grid00/beams.glb",       "maps/grid00/bookcases.glb",      "maps/grid00/bushes.glb",
    "maps/grid00/carts.glb",       "maps/grid00/columns.glb",        "maps/grid00/conifers.glb",
    "maps/grid00/decorations.glb", "maps/grid00/doorways.glb",       "maps/grid00/gateways.glb",
    "maps/grid00/lanterns.glb",    "maps/grid00/single-barrels.glb", "maps/grid00/small-arches.glb",
};

}  // namespace

namespace match_setup {

// The "#Scene0" suffix picks a scene inside the file. The demo and duel arenas give an empty path
// because setup_arena builds them by other routes and returns before asking for one. With no
// default case, a compiler can warn when a new map id is not handled.
std::string_view arena_scene_path(MapId id) {
  switch (id) {
    case MapId::VezuviroKeep: return "models/maps/vezuviro.glb#Scene0";
    case MapId::VadarovoTemple: return "models/maps/vadarovo.glb#Scene0";
    case MapId::RorivuzeziRuins: return "models/maps/rorivuzezi.glb#Scene0";
    case MapId::DiderGlacier: return "models/maps/grid03/layered-candidate.glb#Scene0";
    case MapId::VezuviroKeepLab: return "models/maps/grid00/fixture-shell.glb#Scene0";
    case MapId::DemoArena:
    case MapId::DuelArena: return {};
  }
  return {};
}

void setup_arena(ecs::Commands commands, ecs::Res<sim::MapDef> map, ecs::Res<asset::AssetServer> server,
                 ecs::ResMut<asset::Assets<render::Mesh>> meshes,
                 ecs::ResMut<asset::Assets<render::StandardMaterial>> materials) {
  render::DirectionalLight sun;
  sun.color = render::Color::white();
  sun.illuminance = 9000.0f;
  sun.shadows_enabled = true;
  // A directional light shines the same way everywhere, so the position serves only to set the
  // slant, from (8, 16, 8) down towards the origin.
  commands.spawn(sun, scene::Transform::from_xyz(8, 16, 8).looking_at(Vec3(0), Vec3(0, 1, 0)), kInMatch);

  // This test comes before any look at the id, so a map without a grid gets the primitive arena
  // whatever its id is.
  if (!map->grid) {
    spawn_demo_ground(commands, meshes.get_mut(), materials.get_mut());
    return;
  }
  if (map->id == MapId::DuelArena) {
    duel_greybox::spawn(commands, *server);
    return;
  }
  spawn_scene(commands, *server, arena_scene_path(map->id));
  // The lab's shell has been spawned just above; each fixture is a scene of its own at the same
  // identity transform, so the models must already hold their places. "maps/grid00/carts.glb"
  // becomes "models/maps/grid00/carts.glb#Scene0".
  if (map->id == MapId::VezuviroKeepLab)
    for (std::string_view fixture : kKeepLabFixtures) spawn_scene(commands, *server, "models/" + std::string(fixture) + "#Scene0");
}

}  // namespace match_setup

namespace duel_greybox {

// Returns the id of the scene's root entity so a caller can refer to it; setup_arena has no use
// for it.
ecs::Entity spawn(ecs::Commands& commands, const asset::AssetServer& server) {
  const std::string path = std::string("models/maps/duel/duel-arena.glb") + "#Scene0";
  spdlog::info("duel arena: loading promoted model {}", path);
  return commands.spawn(scene::SceneRoot{server.load<scene::Scene>(path)}, scene::Transform{}, kInMatch).id();
}

}  // namespace duel_greybox

}  // namespace brindlemar::client
