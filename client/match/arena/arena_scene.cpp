/*
 * Builds the visible arena when a match is set up, choosing by the map and its row in the
 * arena_looks table. After a sun common to all arenas, setup_arena takes one of three ways: a
 * plain walled ground for a map without a grid, the duel arena, or a model scene with its
 * fixtures, levitators, overlays and torches. The duel has a fallback of its own, a mesh made from
 * the tile grid when its model file is not found. Entities spawned here carry the same state
 * scope, which ties them to the match.
 */
#include "client/match/arena/arena_scene.hpp"

#include <glm/gtc/quaternion.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>

#include "client/base/app_state.hpp"
#include "client/match/arena/arena_looks.hpp"
#include "client/match/arena/grid_extras.hpp"
#include "client/match/map_mips.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/physics/components.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render/primitives.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client {

using namespace engine;
using sim::MapId;

namespace {

// Put on every entity that this file spawns directly; a new spawn needs it too, or it would not be
// bound to the InGame state.
const app::StateScoped<AppState> kInMatch{AppState::InGame};

// The path carries its scene label, such as "#Scene0". The entity is returned so that a caller can
// add components to the scene root.
ecs::Entity spawn_scene(ecs::Commands& commands, const asset::AssetServer& server, std::string_view path,
                        Vec3 at = Vec3(0.0f)) {
  return commands.spawn(scene::SceneRoot{server.load<scene::Scene>(path)}, scene::Transform::from_translation(at), kInMatch)
      .id();
}

// The developer tree's texture when it has one, repeating, else a plain colour.
render::StandardMaterial demo_material(const asset::AssetServer& server, const DevAssets& dev, std::string_view file,
                                       float roughness, Vec2 uv_scale, render::Color plain) {
  render::StandardMaterial m;
  std::error_code ec;
  if (dev.root && std::filesystem::exists(*dev.root / file, ec)) {
    render::SamplerDescriptor repeat;
    // A uv_scale above 1 takes the coordinates past the edge of the image, so the sampler has to
    // repeat.
    repeat.address_u = repeat.address_v = render::AddressMode::Repeat;
    asset::ImageLoaderSettings settings;
    settings.sampler.descriptor = repeat;
    m.base_color_texture = server.load_with_settings<render::Image>("dev://" + std::string(file), settings);
    m.perceptual_roughness = roughness;
    m.uv_scale = uv_scale;
  } else {
    m.base_color = plain;
  }
  return m;
}

// The demo arena: a 60 by 60 ground with its top at 0, closed by four walls 6 high, each a static body
// with a box of its own size.
void spawn_demo_ground(ecs::Commands& commands, const asset::AssetServer& server, const DevAssets& dev,
                       asset::Assets<render::Mesh>& meshes, asset::Assets<render::StandardMaterial>& materials) {
  const auto ground = demo_material(server, dev, "textures/arena_ground.png", 0.95f, Vec2(8.0f, 8.0f),
                                    render::Color::srgb(0.3f, 0.32f, 0.35f));
  const auto wall = demo_material(server, dev, "textures/arena_wall.png", 0.9f, Vec2(10.0f, 1.0f),
                                  render::Color::srgb(0.45f, 0.42f, 0.5f));
  // These are half sizes, so the ground is 60 by 0.2 by 60 and its centre at -0.1 puts the top at
  // 0. A wall is 60 long, 6 high and 1 thick; centred 30 out, its inner face lies at 29.5.
  constexpr Vec3 kGroundHalf(30.0f, 0.1f, 30.0f), kWallHalf(30.0f, 3.0f, 0.5f);
  commands.spawn(render::Mesh3d{meshes.add(render::cuboid(kGroundHalf))}, render::MeshMaterial3d<>{materials.add(ground)},
                 scene::Transform::from_xyz(0.0f, -0.1f, 0.0f), physics::RigidBody::Static,
                 physics::Collider{kGroundHalf}, kInMatch);
  const auto wall_mesh = meshes.add(render::cuboid(kWallHalf));
  const auto wall_material = materials.add(wall);
  struct Wall {
    float x, z, turn;
  };
  // A quarter turn in radians. It swings the x-long wall box along z for the two side walls, so
  // all four share one mesh, material and collider size.
  constexpr float kQuarter = 1.5707964f;
  for (const Wall& w : {Wall{0, -30, 0}, Wall{0, 30, 0}, Wall{-30, 0, kQuarter}, Wall{30, 0, kQuarter}}) {
    scene::Transform t = scene::Transform::from_xyz(w.x, 3.0f, w.z);
    t.rotation = glm::angleAxis(w.turn, Vec3(0, 1, 0));
    commands.spawn(render::Mesh3d{wall_mesh}, render::MeshMaterial3d<>{wall_material}, t, physics::RigidBody::Static,
                   physics::Collider{kWallHalf}, kInMatch);
  }
}

}  // namespace

namespace match_setup {

std::string_view arena_scene_path(MapId id) { return arena_looks(id).scene; }

// Sites are (x, z) pairs, and their order counts for the flicker phases: fixed sites, then pools,
// then nodes. For the keep lab the shift of -13 turns (-70, 0) into (-83, -13). The glacier stops
// after nine pools, while the default limit takes all the pools a map has. The demo and duel rows
// yield none.
std::vector<Vec2> torch_sites(const sim::MapDef& map) {
  const TorchSites& rule = arena_looks(map.id).torches;
  std::vector<Vec2> sites;
  for (const Vec2 s : rule.fixed) sites.push_back(s + rule.shift);
  if (rule.at_pools_and_nodes) {
    for (std::size_t i = 0; i < map.pools.size() && i < rule.pools; ++i)
      sites.emplace_back(map.pools[i].position.x, map.pools[i].position.z);
    for (const Vec3& n : map.nodes) sites.emplace_back(n.x, n.z);
  }
  return sites;
}

std::vector<Vec3> levitator_sites(MapId id) {
  const auto sites = arena_looks(id).levitators;
  return {sites.begin(), sites.end()};
}

void setup_arena(ecs::Commands commands, ecs::Res<sim::MapDef> map, ecs::Res<asset::AssetServer> server,
                 ecs::Res<DevAssets> dev, ecs::ResMut<asset::Assets<render::Mesh>> meshes,
                 ecs::ResMut<asset::Assets<render::StandardMaterial>> materials) {
  // Spawned before the early returns below, so every kind of arena is lit. For a directional light
  // the position matters only through looking_at, which aims it from (8, 16, 8) at the origin.
  render::DirectionalLight sun;
  sun.color = render::Color::white();
  sun.illuminance = 9000.0f;
  sun.shadows_enabled = true;
  commands.spawn(sun, scene::Transform::from_xyz(8, 16, 8).looking_at(Vec3(0), Vec3(0, 1, 0)), kInMatch);

  // This test has to come first: the tile overlays further down dereference the grid.
  if (!map->grid) {
    spawn_demo_ground(commands, *server, *dev, meshes.get_mut(), materials.get_mut());
    return;
  }
  // The duel's promoted model, or the grey-box of its grid when the assets lack it.
  if (sim::is_duel_arena(map->id)) {
    duel_greybox::spawn(commands, *server, *map, meshes.get_mut(), materials.get_mut());
    return;
  }
  // The static_assert beside the table ensures that each grid arena other than the duel names a
  // scene, so the path used here is not empty.
  const ArenaLooks& looks = arena_looks(map->id);
  const ecs::Entity arena = spawn_scene(commands, *server, looks.scene);
  // Only the main scene's root is tagged; the fixtures and levitators are spawned without it.
  if (looks.scene_mips) commands.entity(arena).insert(MapSceneMips{});
  for (std::string_view fixture : looks.fixtures)
    spawn_scene(commands, *server, "models/" + std::string(fixture) + "#Scene0");
  for (const Vec3& at : levitator_sites(map->id)) spawn_scene(commands, *server, "models/props/levitator.glb#Scene0", at);
  spawn_tile_overlays(commands, *map->grid, meshes.get_mut(), materials.get_mut());
  const auto sites = torch_sites(*map);
  spawn_torches(commands, *map, sites, meshes.get_mut(), materials.get_mut());
}

}  // namespace match_setup

namespace duel_greybox {

namespace {

// Kept without a scene label because it is also checked as a file on disk; the label is added for
// loading.
constexpr std::string_view kPromotedModel = "models/maps/duel/duel-arena.glb";
constexpr float kWallHeight = 4.0f;
constexpr float kFloorDepth = 0.5f;
constexpr render::Color kFloorGrey = render::Color::srgb(0.5f, 0.5f, 0.53f);
constexpr render::Color kWallGrey = render::Color::srgb(0.72f, 0.72f, 0.75f);

// Appends a box with corners lo and hi to the mesh. Positions, normals, uvs and colours must grow
// by the same number of entries, because one index addresses all four. Normals are copied as they
// are, since the box is moved but never turned.
void add_box(render::Mesh& out, Vec3 lo, Vec3 hi, render::Color colour) {
  render::Mesh box = render::cuboid((hi - lo) * 0.5f);
  const Vec3 centre = (lo + hi) * 0.5f;
  // Taken before the new positions go in: if 24 vertices are already there, the box's index 0
  // becomes 24. Read afterwards, it would point past the box's own vertices.
  const auto base = static_cast<std::uint32_t>(out.positions.size());
  for (const Vec3 p : box.positions) out.positions.push_back(p + centre);
  out.normals.insert(out.normals.end(), box.normals.begin(), box.normals.end());
  out.uv0.insert(out.uv0.end(), box.uv0.begin(), box.uv0.end());
  out.colors.insert(out.colors.end(), box.positions.size(), colour.to_linear());
  for (const std::uint32_t i : box.indices) out.indices.push_back(base + i);
}

}  // namespace

// Makes one floor slab with its top at 0 and a box on each tile that cannot be passed. Tiles are 2
// units wide and the origin's y is world z: with an origin of (-20, -20), column 3, row 1 covers x
// from -14 to -12 and z from -18 to -16.
render::Mesh grid_mesh(const sim::TileGrid& grid) {
  render::Mesh m;
  const Vec2 o = grid.origin();
  const Vec2 far = o + 2.0f * Vec2(grid.width(), grid.height());
  add_box(m, Vec3(o.x, -kFloorDepth, o.y), Vec3(far.x, 0.0f, far.y), kFloorGrey);
  for (std::int32_t row = 0; row < grid.height(); ++row)
    for (std::int32_t col = 0; col < grid.width(); ++col) {
      if (grid.passable(col, row)) continue;
      const Vec2 lo = o + 2.0f * Vec2(col, row);
      add_box(m, Vec3(lo.x, 0.0f, lo.y), Vec3(lo.x + 2.0f, kWallHeight, lo.y + 2.0f), kWallGrey);
    }
  // Set once all boxes are in, when the vertex count is final. A 16-bit index ends at 65535, which
  // a large grid with many walls can pass.
  m.wide_indices = m.positions.size() > 65535;
  return m;
}

ecs::Entity spawn(ecs::Commands& commands, const asset::AssetServer& server, const sim::MapDef& map,
                  asset::Assets<render::Mesh>& meshes, asset::Assets<render::StandardMaterial>& materials) {
  const auto root = server.source_root("");
  std::error_code ec;
  // The model is chosen in three cases: there is no source root to look in, the file exists, or
  // there is no grid to build from. The root test comes first because the next one dereferences
  // it, and past this point the grid is known to be present.
  const bool promoted = !root || std::filesystem::exists(*root / kPromotedModel, ec) || !map.grid;
  if (promoted) {
    const std::string path = std::string(kPromotedModel) + "#Scene0";
    spdlog::info("duel arena: loading promoted model {}", path);
    return spawn_scene(commands, server, path);
  }
  spdlog::info("duel arena: no promoted model under the asset root; building the grey-box from the duel grid");
  // Sets no colour of its own, as the greys are stored per vertex by add_box. The transform stays
  // at identity because grid_mesh already works in world coordinates.
  render::StandardMaterial plain;
  plain.perceptual_roughness = 0.9f;
  return commands
      .spawn(render::Mesh3d{meshes.add(grid_mesh(*map.grid))}, render::MeshMaterial3d<>{materials.add(plain)},
             scene::Transform{}, kInMatch)
      .id();
}

}  // namespace duel_greybox

}  // namespace brindlemar::client
