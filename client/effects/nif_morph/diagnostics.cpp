/*
 * Walks the owner table and writes one JSON object per root, with a nested object for each shape
 * it owns, leaving the world unchanged. The entry function gathers the asset stores and sorts the
 * roots; each root and shape is then described from its components and its owner record side by
 * side, so a rebound entity shows up as a mismatch. A missing component, asset or store becomes
 * null or false under its usual key instead of an error. Roots that have lost their MorphInstance
 * are listed apart from the live ones.
 */
#include "client/effects/nif_morph/diagnostics.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/effects/nif_morph/diagnostic_forms.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "core/num.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_morph {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using core::json::Array;
using core::json::Object;
using core::json::Value;
using engine::asset::Assets;

namespace {

Value vec(engine::Vec3 v) { return vec_value(v); }

// Null means the store resource itself is absent, which differs from a store holding 0 assets.
template <typename T>
Value count_of(const Assets<T>* store) {
  return store ? Value(store->len()) : Value(nullptr);
}

Value sampler_of(const render::Image& image) {
  // A default sampler is reported by its kind alone; the descriptor is read only past this return.
  if (image.sampler.is_default()) return Object{{"kind", "default"}};
  const render::SamplerDescriptor& d = *image.sampler.descriptor;
  return Object{{"address_u", address_name(d.address_u)},
                {"address_v", address_name(d.address_v)},
                {"kind", "descriptor"},
                {"lod_max", d.lod_max_clamp},
                {"lod_min", d.lod_min_clamp},
                {"mag_filter", filter_name(d.mag_filter)},
                {"min_filter", filter_name(d.min_filter)},
                {"mipmap_filter", filter_name(d.mipmap_filter)}};
}

void add_positions(Object& out, const render::Mesh& mesh) {
  const auto& ps = mesh.positions;
  out.set("vertex_count", ps.size());
  out.set("position_sha256", position_digest(ps));
  // An empty mesh still reports a count of 0 and the digest of no bytes. It has to leave here
  // because front() and size() - 1 below need at least one vertex.
  if (ps.empty()) {
    out.set("position_bounds", nullptr);
    out.set("position_samples", nullptr);
    return;
  }
  // The box grows from the first vertex, not from zero, so a mesh lying away from the origin does
  // not get the origin in its bounds.
  engine::Vec3 lo = ps.front(), hi = ps.front();
  for (const engine::Vec3& p : ps)
    for (int c = 0; c < 3; ++c) {
      lo[c] = core::min_num(lo[c], p[c]);
      hi[c] = core::max_num(hi[c], p[c]);
    }
  out.set("position_bounds", Object{{"max", vec(hi)}, {"min", vec(lo)}});
  // First, middle and last vertex; the set drops repeats and keeps them ascending. Nine vertices
  // give 0, 4, 8, two give 0, 1, and a single one gives just 0.
  const std::set<std::size_t> picks{0, ps.size() / 2, ps.size() - 1};
  Array samples;
  for (std::size_t i : picks) samples.push_back(Object{{"index", i}, {"position", vec(ps[i])}});
  out.set("position_samples", std::move(samples));
}

// Minimum, mean and maximum of red, green and blue over the vertices; alpha is left out. Null when
// the mesh has no colours, which also keeps the mean from dividing by zero.
Value vertex_colour_of(const render::Mesh& mesh) {
  if (mesh.colors.empty()) return nullptr;
  Object out;
  constexpr const char* kKeys[] = {"min_mean_max_r", "min_mean_max_g", "min_mean_max_b"};
  for (int c = 0; c < 3; ++c) {
    // The extremes start at the far ends of the float range so that the first colour replaces
    // both. Values 0.2, 0.4 and 0.9 are written as 0.2, 0.5, 0.9.
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max(), sum = 0.0f;
    for (const engine::Vec4& colour : mesh.colors) {
      lo = core::min_num(lo, colour[c]);
      hi = core::max_num(hi, colour[c]);
      sum += colour[c];
    }
    out.set(kKeys[c], Array{lo, sum / static_cast<float>(mesh.colors.size()), hi});
  }
  return out;
}

// Borrowed from the world for the length of one snapshot; a pointer is null when its resource is
// not there.
struct Stores {
  const Assets<render::Mesh>* meshes;
  const Assets<render::MorphDepthMaterial>* materials;
  const Assets<render::Image>* images;
};

// False both when the store is absent and when the asset is no longer in it.
template <typename T>
bool holds(const Assets<T>* store, engine::asset::AssetId<T> id) {
  return store && store->contains(id);
}

// The "bound" keys follow the entity's current components, the "owned" keys follow the record
// spawn() made, and the vertex, material and image details are read through the bindings.
// `instance` may be null. `index` is the shape's place in the owner's list, which matches the
// cue's mesh order because spawn() appends shapes in that order.
Value shape_object(const ecs::World& world, const Stores& stores, ecs::Entity root, const OwnedShape& shape,
                   const MorphInstance* instance, std::size_t index) {
  const ecs::Entity e = shape.entity;
  Object out;
  const auto* mesh_binding = world.get<render::Mesh3d>(e);
  const auto* material_binding = world.get<render::MeshMaterial3d<render::MorphDepthMaterial>>(e);
  const render::Mesh* mesh = mesh_binding && stores.meshes ? stores.meshes->get(mesh_binding->handle) : nullptr;
  const render::MorphDepthMaterial* material =
      material_binding && stores.materials ? stores.materials->get(material_binding->handle) : nullptr;
  // The image is reached through the material, so a material missing from its store also leaves
  // the image keys null, even if the image itself is still loaded.
  const bool textured = material && material->base.base_color_texture;
  const render::Image* image =
      textured && stores.images ? stores.images->get(material->base.base_color_texture) : nullptr;

  out.set("bound_mesh", mesh_binding ? Value(mesh_binding->handle.id().to_string()) : Value(nullptr));
  out.set("bound_material", material_binding ? Value(material_binding->handle.id().to_string()) : Value(nullptr));
  out.set("bound_image", textured ? Value(material->base.base_color_texture.id().to_string()) : Value(nullptr));
  // A missing binding counts as a mismatch. The texture id comes from the material asset, so false
  // can mean an unloaded material as well as a rebound entity; "material_ready" tells the two
  // apart.
  out.set("bindings_match", mesh_binding && material_binding && textured &&
                                mesh_binding->handle.id() == shape.mesh.id() &&
                                material_binding->handle.id() == shape.material.id() &&
                                material->base.base_color_texture.id() == shape.image.id());
  out.set("mesh_ready", mesh != nullptr);
  out.set("material_ready", material != nullptr);
  out.set("image_ready", image != nullptr);

  out.set("alpha", material ? Value(material->base.base_color.a) : Value(nullptr));
  out.set("blend", material ? Value(blend_name(material->base.alpha_mode)) : Value(nullptr));
  if (material) {
    const render::Color& c = material->base.base_color;
    // Written as linear components, the form in which cue_material() supplies them.
    const engine::Vec4 linear = c.to_linear();
    out.set("colour", Array{linear.x, linear.y, linear.z, linear.w});
  } else {
    out.set("colour", nullptr);
  }
  out.set("source_depth_test", material ? Value(material->extension.test) : Value(nullptr));
  out.set("source_depth_write", material ? Value(material->extension.write) : Value(nullptr));

  // Null, not 0, when the image keeps no pixel bytes here; its size and mip count are still
  // written.
  out.set("image_data_bytes", image && !image->data.empty() ? Value(image->data.size()) : Value(nullptr));
  out.set("image_size", image ? Value(Array{image->width, image->height}) : Value(nullptr));
  out.set("mip_level_count", image ? Value(image->mip_level_count) : Value(nullptr));
  out.set("sampler", image ? sampler_of(*image) : Value(nullptr));

  out.set("owned_mesh", shape.mesh.id().to_string());
  out.set("owned_material", shape.material.id().to_string());
  out.set("owned_image", shape.image.id().to_string());
  out.set("owned_mesh_alive", holds(stores.meshes, shape.mesh.id()));
  out.set("owned_material_alive", holds(stores.materials, shape.material.id()));
  out.set("owned_image_alive", holds(stores.images, shape.image.id()));

  if (mesh) {
    add_positions(out, *mesh);
  } else {
    // The same four keys add_positions() writes, so the object has one shape with or without a
    // mesh. A new key there needs its null here.
    for (const char* key : {"vertex_count", "position_sha256", "position_bounds", "position_samples"})
      out.set(key, nullptr);
  }
  out.set("vertex_colour", mesh ? vertex_colour_of(*mesh) : Value(nullptr));
  // Fixed labels for the reader: the positions are the mesh's stored values without the entity's
  // transform applied, and the depth settings are those of the bound material.
  out.set("position_space", "effect_nif_units_after_parent_pose");
  out.set("depth_metadata_scope", "bound_material_specialization_key_not_gpu_readback");

  out.set("entity", root.to_string() + "/" + e.to_string());
  out.set("entity_bits", e.to_bits());
  const auto* sources = instance ? &instance->cue->file.meshes : nullptr;
  // The owner's list and the cue's meshes are separate records, so the index is checked before it
  // is used.
  out.set("source_shape", sources && index < sources->size() ? Value((*sources)[index].shape) : Value(nullptr));

  const auto* visibility = world.get<scene::Visibility>(e);
  const auto* inherited = world.get<scene::InheritedVisibility>(e);
  const auto* view = world.get<scene::ViewVisibility>(e);
  out.set("visibility", visibility ? Value(visibility_name(*visibility)) : Value(nullptr));
  out.set("inherited_visible", inherited ? Value(inherited->visible) : Value(nullptr));
  out.set("view_visible", view ? Value(view->visible) : Value(nullptr));
  if (const auto* global = world.get<scene::GlobalTransform>(e)) {
    // Sixteen numbers column by column, so the translation sits at entries 12, 13 and 14.
    Array m;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) m.push_back(global->matrix[c][r]);
    out.set("world_from_effect_matrix", std::move(m));
  } else {
    out.set("world_from_effect_matrix", nullptr);
  }
  return out;
}

// An owner entry can outlast its root's MorphInstance until collect_removed() runs. Each component
// is therefore looked up by itself, and a missing one nulls only the keys it feeds.
Value instance_object(const ecs::World& world, const Stores& stores, ecs::Entity root,
                      const std::vector<OwnedShape>& shapes) {
  const auto* instance = world.get<MorphInstance>(root);
  const auto* local = world.get<scene::Transform>(root);
  const auto* global = world.get<scene::GlobalTransform>(root);
  const auto* parent = world.get<ecs::ChildOf>(root);
  Object out;
  out.set("anchor", local ? vec(local->translation) : Value(nullptr));
  out.set("elapsed_seconds", instance ? Value(instance->elapsed) : Value(nullptr));
  out.set("lifetime_seconds", instance ? Value(instance->lifetime) : Value(nullptr));
  out.set("entity", root.to_string());
  out.set("entity_bits", root.to_bits());
  out.set("parent_entity", parent ? Value(parent->parent.to_string()) : Value(nullptr));
  out.set("parent_entity_bits", parent ? Value(parent->parent.to_bits()) : Value(nullptr));
  if (local) {
    const engine::Quat& q = local->rotation;
    out.set("root_transform", Object{{"rotation", Array{q.x, q.y, q.z, q.w}},
                                     {"scale", vec(local->scale)},
                                     {"translation", vec(local->translation)}});
  } else {
    out.set("root_transform", nullptr);
  }
  Array shape_list;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    shape_list.push_back(shape_object(world, stores, root, shapes[i], instance, i));
  out.set("shapes", std::move(shape_list));
  if (instance) {
    Array ids;
    for (const auto& mesh : instance->cue->file.meshes) ids.push_back(mesh.shape);
    out.set("source_shape_ids", std::move(ids));
  } else {
    out.set("source_shape_ids", nullptr);
  }
  // For a root under a parent this differs from "anchor", which is the translation relative to
  // that parent.
  out.set("world_anchor", global ? vec(global->translation()) : Value(nullptr));
  return out;
}

}  // namespace

Value diagnostics(const ecs::World& world) {
  const auto* owned = world.resource_ptr<OwnedCues>();
  // Without the owner table the document is a short one: both lists are present but empty, so a
  // reader can loop over them either way, while the totals are left out.
  if (!owned)
    return Object{{"initialized", false},
                  {"live_instances", Array{}},
                  {"orphaned_owners", Array{}},
                  {"schema", kDiagnosticsSchema}};
  const Stores stores{world.resource_ptr<Assets<render::Mesh>>(),
                      world.resource_ptr<Assets<render::MorphDepthMaterial>>(),
                      world.resource_ptr<Assets<render::Image>>()};
  // Pointers into the owner table avoid copying the shape lists and hold because nothing here
  // alters the table. Sorting by entity bits makes the output independent of the table's own
  // iteration order.
  std::vector<std::pair<ecs::Entity, const std::vector<OwnedShape>*>> entries;
  for (const auto& [root, shapes] : owned->roots) entries.emplace_back(root, &shapes);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first.to_bits() < b.first.to_bits(); });

  // Sets count distinct assets, so a shared image counts once. Two instances of a two-mesh cue
  // sharing their uploads give 4 shapes, 4 meshes, 4 materials and 2 images.
  std::set<engine::asset::AssetId<render::Mesh>> meshes;
  std::set<engine::asset::AssetId<render::MorphDepthMaterial>> materials;
  std::set<engine::asset::AssetId<render::Image>> images;
  std::size_t shape_count = 0;
  Array live, orphaned;
  for (const auto& [root, shapes] : entries) {
    for (const OwnedShape& s : *shapes) {
      meshes.insert(s.mesh.id());
      materials.insert(s.material.id());
      images.insert(s.image.id());
    }
    shape_count += shapes->size();
    // The owner entry alone gets a root listed; whether it still has a MorphInstance decides which
    // list it joins.
    Value object = instance_object(world, stores, root, *shapes);
    (world.has<MorphInstance>(root) ? live : orphaned).push_back(std::move(object));
  }
  // "asset_totals" counts whole stores, including assets unrelated to cues, whereas "ownership"
  // counts just what the owner table names.
  return Object{
      {"asset_totals", Object{{"images", count_of(stores.images)},
                              {"materials", count_of(stores.materials)},
                              {"meshes", count_of(stores.meshes)}}},
      {"evidence_scope", "actual_cpu_entity_bindings_and_assets; GPU readiness requires render/capture evidence"},
      {"initialized", true},
      {"live_instances", std::move(live)},
      {"orphaned_owners", std::move(orphaned)},
      {"ownership", Object{{"images", images.size()},
                           {"materials", materials.size()},
                           {"meshes", meshes.size()},
                           {"roots", entries.size()},
                           {"shapes", shape_count}}},
      {"schema", kDiagnosticsSchema}};
}

}  // namespace brindlemar::client::nif_morph
