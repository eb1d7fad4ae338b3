/*
 * Creates and tears down morph cue instances: a root entity with the placement and elapsed time, a
 * child entity per mesh, and an OwnedCues entry naming the assets each child uses. Spawning makes
 * its checks before it creates anything, so a rejected call leaves the world as it was. Teardown
 * works from the owner entry, so meshes and materials are removed even if the entities have
 * already gone. The child variants queue the same spawn as a command and attach the new root to an
 * existing entity.
 */
#include "client/effects/nif_morph/lifecycle.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "client/effects/nif_morph/attributes.hpp"
#include "client/effects/nif_morph/shading.hpp"
#include "engine/asset/assets.hpp"
#include "engine/base/log.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_morph {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::asset::Assets;
using engine::asset::Handle;

namespace {

bool finite(engine::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The rotation whose matrix is cast x source^T: the source frame's axes onto the cast frame's.
engine::Quat rotation_between(const Basis& cast, const Basis& source) {
  // Each product pairs the same axis of both frames, so with perpendicular unit axes source[k] is
  // carried onto cast[k], and equal frames give the identity. Matrices are indexed column first,
  // hence m[c][r].
  engine::Mat3 m;
  for (int r = 0; r < 3; ++r) {
    const auto row = static_cast<std::size_t>(r);
    for (int c = 0; c < 3; ++c) {
      const auto col = static_cast<std::size_t>(c);
      m[c][r] = (cast[0][row] * source[0][col] + cast[1][row] * source[1][col]) + cast[2][row] * source[2][col];
    }
  }
  return quat_from_rotation(m);
}

// The cue's uploaded textures: reused while every one is still in the store, else uploaded anew.
std::vector<Handle<render::Image>> uploaded_images(const MorphCue& cue, Assets<render::Image>& images) {
  // Instances of one cue share this cache, so the check, the upload and the returned copy all
  // happen under the lock.
  std::lock_guard lock(cue.uploads.mutex);
  auto& cache = cue.uploads.images;
  const bool intact = cache.size() == cue.source_textures.size() &&
                      std::all_of(cache.begin(), cache.end(), [&](const auto& h) { return images.contains(h.id()); });
  // One missing image causes the whole set to be uploaded again, keeping the handles in mesh
  // order. Instances already spawned keep the handles they were given.
  if (!intact) {
    std::vector<Handle<render::Image>> fresh;
    fresh.reserve(cue.source_textures.size());
    for (const render::Image& texture : cue.source_textures) fresh.push_back(images.add(texture));
    cache = std::move(fresh);
  }
  return cache;
}

render::AlphaMode alpha_mode(format::CueBlend blend) {
  switch (blend) {
    case format::CueBlend::Additive: return render::AlphaMode::add();
    case format::CueBlend::Alpha: return render::AlphaMode::blend();
    case format::CueBlend::Opaque: break;
  }
  return render::AlphaMode::opaque();
}

// Unlit and without fog, the surface shows its own colour whatever the scene's lighting; no cull
// mode means both faces are drawn.
render::MorphDepthMaterial cue_material(const format::MeshDef& mesh, Handle<render::Image> image) {
  const Rgba c = material_colour(mesh);
  render::MorphDepthMaterial m;
  m.base.base_color = render::Color::linear_rgba(c[0], c[1], c[2], c[3]);
  m.base.base_color_texture = std::move(image);
  m.base.alpha_mode = alpha_mode(mesh.blend);
  m.base.unlit = true;
  m.base.fog_enabled = false;
  m.base.cull_mode = std::nullopt;
  m.extension = render::MorphDepth{mesh.source_zbuffer_flags[0] != 0, mesh.source_zbuffer_flags[1] != 0};
  return m;
}

render::Mesh cue_mesh(const format::MeshDef& mesh) {
  render::Mesh m;
  m.positions = to_engine(positions_at(mesh));
  m.normals = to_engine(mesh.normals);
  m.uv0 = to_engine(mesh.uvs);
  // When lit_colours() yields nothing, the mesh simply has no colour attribute.
  if (auto colours = lit_colours(mesh, engine::Mat4(1.0f), {}, 0.0, 1.0f)) m.colors = to_engine(*colours);
  m.indices.reserve(mesh.triangles.size() * 3);
  for (const auto& tri : mesh.triangles) m.indices.insert(m.indices.end(), tri.begin(), tri.end());
  m.wide_indices = true;
  return m;
}

}  // namespace

Eval<ecs::Entity> spawn(ecs::World& world, CueHandle cue, engine::Vec3 position, engine::Vec3 direction,
                        double lifetime) {
  // The largest finite double passes this test, which spawn_following_child() relies on; infinity
  // would be refused.
  if (!finite(position) || !finite(direction) || !std::isfinite(lifetime) || !(lifetime > 0.0))
    return engine::fail(kInvalidPlacement);
  auto* owned = world.resource_ptr<OwnedCues>();
  auto* meshes = world.resource_ptr<Assets<render::Mesh>>();
  auto* materials = world.resource_ptr<Assets<render::MorphDepthMaterial>>();
  auto* images = world.resource_ptr<Assets<render::Image>>();
  if (!owned || !meshes || !materials || !images) return engine::fail(kNotInitialized);
  const CueFile& file = cue->file;
  const auto source = frame_basis(file.heading, file.up);
  if (!source) return engine::fail(kInvalidSourceFrame);
  // Dropping y keeps the cue upright however steeply it is aimed. A direction of {0, 1, 0}
  // flattens to zero; where no basis can be formed, the cue faces -Z.
  const Basis cast = frame_basis({direction.x, 0.0f, direction.z}, {0.0f, 1.0f, 0.0f})
                         .value_or(Basis{Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f}});

  scene::Transform placed;
  placed.translation = position;
  placed.rotation = rotation_between(cast, *source);
  // Brings source units to world units: at 100 units per metre the scale is 0.01.
  placed.scale = engine::Vec3(1.0f / file.units_per_metre);
  const ecs::Entity root = world.spawn(ecs::Name("NIF source morph cue"), placed, scene::Visibility::Inherited);

  const std::vector<Handle<render::Image>> shared = uploaded_images(*cue, *images);
  std::vector<OwnedShape> shapes;
  // Stops at the shorter list so shared[i] exists. Shapes must stay in mesh order, since the
  // diagnostics match them to the cue's meshes by index.
  for (std::size_t i = 0; i < file.meshes.size() && i < shared.size(); ++i) {
    const format::MeshDef& mesh = file.meshes[i];
    auto material = materials->add(cue_material(mesh, shared[i]));
    auto built = meshes->add(cue_mesh(mesh));
    const bool visible = parent_at(mesh.parent_controllers.nodes, 0.0).visible;
    // The child's own transform is the identity; placement, facing and unit scale come from the
    // root alone.
    const ecs::Entity shape =
        world.spawn(ecs::Name("NIF morph " + std::to_string(mesh.shape)), render::Mesh3d{built},
                    render::MeshMaterial3d<render::MorphDepthMaterial>{material}, scene::Transform{},
                    visible ? scene::Visibility::Inherited : scene::Visibility::Hidden, render::NoFrustumCulling{},
                    render::NotShadowCaster{}, render::NotShadowReceiver{});
    world.add_child(root, shape);
    shapes.push_back(OwnedShape{std::move(built), std::move(material), shared[i], shape});
  }
  owned->roots.insert_or_assign(root, std::move(shapes));
  world.insert(root, MorphInstance{std::move(cue), 0.0, lifetime});
  return root;
}

// The entry leaves the table first, so the shape list outlives the root. A repeated call finds no
// entry and returns early.
void despawn(ecs::World& world, ecs::Entity root) {
  std::vector<OwnedShape> shapes;
  auto& roots = world.resource<OwnedCues>().roots;
  if (auto it = roots.find(root); it != roots.end()) {
    shapes = std::move(it->second);
    roots.erase(it);
  }
  if (world.exists(root)) world.despawn(root);
  if (shapes.empty()) return;
  auto& meshes = world.resource<Assets<render::Mesh>>();
  auto& materials = world.resource<Assets<render::MorphDepthMaterial>>();
  for (OwnedShape& shape : shapes) {
    // The child may already have gone along with its root. Its mesh and material belong to this
    // instance and are removed, but the image stays because other instances of the cue may share
    // it.
    if (world.exists(shape.entity)) world.despawn(shape.entity);
    meshes.remove(shape.mesh.id());
    materials.remove(shape.material.id());
  }
}

// Position and direction are relative to the parent, as the root is placed first and attached
// afterwards. The parent is checked when the command runs, since it may have gone since queueing.
void spawn_child(ecs::Commands& commands, ecs::Entity parent, CueHandle cue, double lifetime, engine::Vec3 position,
                 engine::Vec3 direction) {
  commands.queue([parent, cue = std::move(cue), lifetime, position, direction](ecs::World& world) mutable {
    if (!world.exists(parent)) return;
    auto root = spawn(world, std::move(cue), position, direction, lifetime);
    if (!root) {
      ENGINE_WARN("source morph child rejected: {}", root.error());
      return;
    }
    world.add_child(parent, *root);
  });
}

void spawn_following_child(ecs::Commands& commands, ecs::Entity followed, CueHandle cue) {
  commands.queue([followed, cue = std::move(cue)](ecs::World& world) mutable {
    if (!world.exists(followed)) return;
    // Read before the cue is moved into spawn(), after which this handle is empty.
    const float units_per_metre = cue->file.units_per_metre;
    auto root = spawn(world, std::move(cue), engine::Vec3(0.0f), engine::Vec3(0.0f, 0.0f, -1.0f),
                      std::numeric_limits<double>::max());
    if (!root) {
      ENGINE_WARN("source morph projectile rejected: {}", root.error());
      return;
    }
    world.add_child(followed, *root);
    // Replaces the transform spawn() set, dropping its heading rotation and keeping the unit
    // scale, so the source axes line up with the followed entity's own.
    world.insert(*root, scene::Transform::from_scale(engine::Vec3(1.0f / units_per_metre)));
  });
}

// Roots are copied out first because despawn() erases from the table being walked.
void clear(ecs::World& world) {
  std::vector<ecs::Entity> roots;
  for (const auto& [root, shapes] : world.resource<OwnedCues>().roots) roots.push_back(root);
  for (ecs::Entity root : roots) despawn(world, root);
}

// Finds roots that vanished or lost their MorphInstance by other means and releases what they
// still own; a root that still exists is despawned too.
void collect_removed(ecs::World& world) {
  std::vector<ecs::Entity> gone;
  for (const auto& [root, shapes] : world.resource<OwnedCues>().roots)
    if (!world.exists(root) || !world.has<MorphInstance>(root)) gone.push_back(root);
  for (ecs::Entity root : gone) despawn(world, root);
}

}  // namespace brindlemar::client::nif_morph
