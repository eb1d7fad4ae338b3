// The corridor's admission at start-up, its set-up on the Demo floor and its clean-up.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/base/app_state.hpp"
#include "client/base/env.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "client/dev/warm_spell_lab/warm_corridor.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render_records/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::warm_corridor {

using namespace engine;

namespace {

// Holds references to the matched entity's components, so a row is good only while those
// components stay in place. setup copies the entity and the material handle out of it before it
// inserts or spawns anything.
struct FloorRow {
  using Fields = ecs::Fields<ecs::Entity, const render::Mesh3d&, const render::MeshMaterial3d<>&, const scene::Transform&>;
  ecs::Entity entity;
  const render::Mesh3d& mesh;
  const render::MeshMaterial3d<>& material;
  const scene::Transform& transform;
};

// The torch pairs stand 8 apart along x, so with a range of 12 each pair's light reaches past the
// next pair.
render::PointLight torch_light() {
  render::PointLight light;
  light.color = render::Color::srgb(1.0f, 0.57f, 0.28f);
  light.intensity = 18000.0f;
  light.range = 12.0f;
  light.radius = 0.08f;
  light.shadows_enabled = false;
  light.shadow_depth_bias = 0.08f;
  light.shadow_normal_bias = 0.6f;
  light.shadow_map_near_z = 0.1f;
  return light;
}

}  // namespace

// A missing SpellLabConfig or Env is refused like a forbidden option, and those null tests come
// first so the later reads are valid. The directory knob only has to be set; an empty value
// passes.
void validate_request(ecs::World& world) {
  const auto* config = world.resource_ptr<SpellLabConfig>();
  const auto* env = world.resource_ptr<Env>();
  if (!config || !env || !env->is_set(core::Knob::LabNamedShotDir) || config->track_projectile ||
      config->lifecycle || config->wall || config->protection)
    spell_lab::stop(kValidateRefusal);
}

// Every check runs before the first change, so a refused world keeps its floor material and gains
// no entities.
void setup(ecs::World& world) {
  const sim::MapDef& map = world.resource<sim::MapDef>();
  if (map.id != sim::MapId::DemoArena || map.grid) spell_lab::stop("warm corridor is Demo-only");
  if (!world.contains_resource<spell_lab::NamedSpellCapture>()) spell_lab::stop("named fixture must already be admitted");

  auto& meshes = world.resource<asset::Assets<render::Mesh>>();
  auto& materials = world.resource<asset::Assets<render::StandardMaterial>>();
  std::vector<FloorRow> floors;
  for (auto row : ecs::query<FloorRow>(world)) {
    const render::Mesh* mesh = meshes.get(row.mesh.handle);
    // A floor whose mesh is not in the asset store cannot be measured and is passed over, which
    // then shows up in the count below.
    if (mesh && is_demo_floor(row.transform, mesh->positions)) floors.push_back(row);
  }
  // Two matches are refused as well as none, because nothing would tell which one to repaint.
  if (floors.size() != 1)
    spell_lab::stop(fmt::format("exact original procedural Demo floor required (floors found: {}, expected: 1)",
                                floors.size()));

  Fixture fixture;
  fixture.floor = floors.front().entity;
  // Must be read before the insert below, which replaces the very component this row refers to;
  // cleanup needs the old handle.
  fixture.previous_floor_material = floors.front().material.handle;
  fixture.warm_floor_material = materials.add(warm_floor_material());
  const auto walls = materials.add(wall_material());
  world.insert(fixture.floor, render::MeshMaterial3d<>{fixture.warm_floor_material});

  // Ties the pieces and torches to the InGame state; cleanup despawns none of them itself.
  const app::StateScoped<AppState> in_match{AppState::InGame};
  for (const Piece& piece : kPieces) {
    // cuboid takes half extents while Piece stores full ones: a wall 0.4 thick centred at z = 6.2
    // spans 6.0 to 6.4, so its inner face meets the interior's limit of 6.
    const ecs::Entity e = world.spawn(render::Mesh3d{meshes.add(render::cuboid(piece.size * 0.5f))},
                                      render::MeshMaterial3d<>{walls}, scene::Transform::from_translation(piece.centre),
                                      in_match);
    fixture.boxes.push_back({e, piece.centre, piece.size});
  }
  for (const Vec3& at : kTorches)
    fixture.torches.push_back({at, world.spawn(torch_light(), scene::Transform::from_translation(at), in_match)});
  // Inserted last, so a Fixture in the world means the whole corridor was built.
  world.insert_resource(std::move(fixture));
  spdlog::info("spell-lab: warm sandstone corridor built: {} pieces, {} torches on the Demo floor", kPieces.size(),
               kTorches.size());
}

void cleanup(ecs::World& world) {
  // Taking the resource out makes a second call, or a call without a set-up, do nothing.
  auto fixture = world.remove_resource<Fixture>();
  if (!fixture) return;
  // The floor may already have been despawned by the time the match is left.
  if (world.exists(fixture->floor)) world.insert(fixture->floor, render::MeshMaterial3d<>{fixture->previous_floor_material});
}

}  // namespace brindlemar::client::warm_corridor
