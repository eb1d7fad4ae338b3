/*
 * Advances every live morph cue by the frame's delta and brings its shapes up to date. tick first
 * ages all instances and notes them, then goes through the notes, despawning the expired and
 * handing each shape of the rest to update_shape. That evaluates the shape once into a ShapeFrame,
 * and the write functions compare the result with what the world holds before touching it. World
 * transforms read here come from the previous propagation, so a new root or camera takes effect a
 * frame late.
 */
#include "client/effects/nif_morph/tick.hpp"

#include <vector>

#include "client/camera/camera.hpp"
#include "client/effects/nif_morph/attributes.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_morph {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::asset::Assets;

std::optional<Vec3> find_viewer(ecs::World& world) {
  std::optional<Vec3> viewer;
  int count = 0;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<PlayerCamera>>(world)) {
    const auto* global = world.get<scene::GlobalTransform>(e);
    // A camera that has not been through propagation yet has no world position and does not count
    // towards the total.
    if (!global) continue;
    const engine::Vec3 t = global->translation();
    viewer = Vec3{t.x, t.y, t.z};
    ++count;
  }
  // With two cameras the last one found would depend on query order, so none is used.
  return count == 1 ? viewer : std::nullopt;
}

namespace {

// What the shape shows at t, evaluated once for all the attributes that need it.
struct ShapeFrame {
  Pose pose;
  std::vector<Vec3> morph;      // before the parent pose
  std::vector<Vec3> positions;  // after it
  // Unset means that the mesh keeps the coordinates it has, not that they are cleared; the same
  // goes for the colours.
  std::optional<std::vector<Vec2>> uvs;
  std::optional<std::vector<Rgba>> colours;
};

ShapeFrame evaluate(const format::MeshDef& mesh, double t, const std::optional<Vec3>& viewer,
                    const std::optional<engine::Mat4>& root_world, float units_per_metre) {
  ShapeFrame f;
  f.pose = parent_at(mesh.parent_controllers.nodes, t);
  f.morph = validated_positions(mesh.morph, t);
  f.positions.reserve(f.morph.size());
  for (const Vec3& p : f.morph) f.positions.push_back(apply_pose(f.pose.matrix, p));
  // Positions are in the effect frame and need no world matrix. Everything below does, so in a
  // root's first frame only the positions are evaluated.
  if (!root_world) return f;
  const bool mapped = mesh.envmap && viewer;
  const bool lit = has_lit_colours(mesh);
  if (!mapped && !lit) return f;
  const engine::Mat4 c = combined(*root_world, f.pose.matrix);
  // Taken from the points before the parent pose, because c already contains that pose and would
  // otherwise apply it twice.
  const std::vector<Vec3> normals = env_normals(mesh, f.morph);
  if (mapped) f.uvs = env_uvs(*mesh.envmap, c, *viewer, normals);
  if (lit) {
    std::vector<Light> lights;
    if (viewer) lights.push_back(viewer_light(*viewer));
    if (mesh.entity_light) {
      // Column 3 of the matrix holds the root's world translation.
      const engine::Vec3 at((*root_world)[3]);
      lights.push_back(entity_light({at.x, at.y, at.z}, *mesh.entity_light));
    }
    f.colours =
        lit_colours(mesh.source_material->diffuse, c, lights, colour_at(mesh, t), f.morph, normals, units_per_metre);
  }
  return f;
}

// Compares in the stored form, after to_engine, so a value changed by the conversion does not look
// different every frame.
bool positions_differ(const render::Mesh& mesh, const std::vector<Vec3>& positions) {
  if (mesh.positions.size() != positions.size()) return true;
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (mesh.positions[i] != to_engine(positions[i])) return true;
  return false;
}

void write_mesh(Assets<render::Mesh>& meshes, const OwnedShape& shape, ShapeFrame& f) {
  // Read access first: get_mut is reached only once a difference is known, which keeps unchanged
  // frames free of Modified events.
  const render::Mesh* held = meshes.get(shape.mesh);
  if (!held) return;
  std::optional<std::vector<engine::Vec2>> uvs;
  std::optional<std::vector<engine::Vec4>> colours;
  if (f.uvs) uvs = to_engine(*f.uvs);
  if (f.colours) colours = to_engine(*f.colours);
  const bool differs = positions_differ(*held, f.positions) ||
                       (uvs && !attribute_is<engine::Vec2>(*held, &render::Mesh::uv0, *uvs)) ||
                       (colours && !attribute_is<engine::Vec4>(*held, &render::Mesh::colors, *colours));
  if (!differs) return;
  render::Mesh& mesh = *meshes.get_mut(shape.mesh);
  write_attribute(mesh, &render::Mesh::positions, to_engine(f.positions));
  if (uvs) write_attribute(mesh, &render::Mesh::uv0, std::move(*uvs));
  if (colours) write_attribute(mesh, &render::Mesh::colors, std::move(*colours));
}

void write_material(Assets<render::MorphDepthMaterial>& materials, const OwnedShape& shape, const Rgba& c) {
  const render::Color wanted = render::Color::linear_rgba(c[0], c[1], c[2], c[3]);
  const auto* held = materials.get(shape.material);
  if (!held || held->base.base_color == wanted) return;
  materials.get_mut(shape.material)->base.base_color = wanted;
}

void write_visibility(ecs::World& world, ecs::Entity entity, bool visible) {
  const scene::Visibility wanted = visible ? scene::Visibility::Inherited : scene::Visibility::Hidden;
  const auto* held = world.get<scene::Visibility>(entity);
  // Entities without the component are left as they are; none is added.
  if (!held || *held == wanted) return;
  *world.get_mut<scene::Visibility>(entity) = wanted;
}

}  // namespace

void update_shape(ecs::World& world, const format::MeshDef& mesh, const OwnedShape& shape, double t,
                  const std::optional<Vec3>& viewer, const std::optional<engine::Mat4>& root_world,
                  float units_per_metre) {
  ShapeFrame f = evaluate(mesh, t, viewer, root_world, units_per_metre);
  write_mesh(world.resource<Assets<render::Mesh>>(), shape, f);
  write_material(world.resource<Assets<render::MorphDepthMaterial>>(), shape, material_colour_at(mesh, t));
  write_visibility(world, shape.entity, f.pose.visible);
}

void tick(ecs::World& world) {
  const double dt = world.resource<engine::app::Time<>>().delta_secs_f64();
  // Copies what the second pass needs, so that it can despawn roots without disturbing a running
  // query or reading a destroyed instance.
  struct Noted {
    ecs::Entity root;
    CueHandle cue;
    double elapsed;
    double lifetime;
  };
  std::vector<Noted> noted;
  for (ecs::Entity root : ecs::query<ecs::Entity, ecs::With<MorphInstance>>(world)) {
    auto instance = world.get_mut<MorphInstance>(root);
    instance->elapsed += dt;
    noted.push_back({root, instance->cue, instance->elapsed, instance->lifetime});
  }
  // Looked up once, so that all shapes of a frame are shaded for the same viewer.
  const std::optional<Vec3> viewer = find_viewer(world);
  // Checked up front: a missing record or store is a broken set-up even when no shape needs it.
  world.resource<OwnedCues>();
  world.resource<Assets<render::Mesh>>();
  world.resource<Assets<render::MorphDepthMaterial>>();
  for (const Noted& n : noted) {
    // Reaching the lifetime exactly ends the cue. Written as a negation, the test also ends one
    // whose lifetime is NaN, which would otherwise live forever.
    if (!(n.elapsed < n.lifetime)) {
      despawn(world, n.root);
      continue;
    }
    const auto& roots = world.resource<OwnedCues>().roots;
    const auto it = roots.find(n.root);
    if (it == roots.end()) continue;
    // A copy, so the list stays valid whatever the updates below do to the world.
    const std::vector<OwnedShape> shapes = it->second;
    std::optional<engine::Mat4> root_world;
    if (const auto* global = world.get<scene::GlobalTransform>(n.root)) root_world = global->matrix;
    const auto& meshes = n.cue->file.meshes;
    // Meshes and shapes are paired by index, so shapes must be recorded in the order of the file's
    // meshes; the shorter list sets the limit.
    for (std::size_t i = 0; i < meshes.size() && i < shapes.size(); ++i)
      update_shape(world, meshes[i], shapes[i], n.elapsed, viewer, root_world, n.cue->file.units_per_metre);
  }
}

}  // namespace brindlemar::client::nif_morph
