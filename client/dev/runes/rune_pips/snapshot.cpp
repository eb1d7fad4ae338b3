/*
 * Turns the pip ledger and the live state behind it into JSON without changing either. snapshot
 * builds one object per ledger row through row_object, which looks up the row's components and
 * assets and leaves the mesh and image parts to geometry and image_keys. Whatever cannot be found
 * becomes null under its usual key, so rows have the same keys whether waiting, failed or
 * accepted.
 */
#include "client/dev/runes/rune_pips/snapshot.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "client/dev/runes/rune_pips/components.hpp"
#include "core/hash.hpp"
#include "engine/asset/assets.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::rune_pips {

using namespace engine;
namespace json = core::json;
using ecs::Entity;

namespace {

std::string_view alpha_mode_name(render::AlphaMode::Kind k) {
  // Indexed by the enumerator's value, so the names must keep the enum's order and cover all of
  // it; address_name relies on the same.
  constexpr std::string_view names[] = {"Opaque", "Mask", "Blend", "Premultiplied", "AlphaToCoverage", "Add",
                                        "Multiply"};
  return names[static_cast<std::size_t>(k)];
}
std::string_view address_name(render::AddressMode m) {
  constexpr std::string_view names[] = {"ClampToEdge", "Repeat", "MirrorRepeat", "ClampToBorder"};
  return names[static_cast<std::size_t>(m)];
}
std::string_view filter_name(render::FilterMode m) { return m == render::FilterMode::Linear ? "Linear" : "Nearest"; }

json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }
json::Value vec(Vec2 v) { return json::Array{v.x, v.y}; }
json::Value vec(Vec4 v) { return json::Array{v.x, v.y, v.z, v.w}; }
// Written with w last, while the Quat constructor takes w first.
json::Value quat(Quat q) { return json::Array{q.x, q.y, q.z, q.w}; }

template <typename T, typename F>
json::Value list(const std::vector<T>& items, F each) {
  json::Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(each(item));
  return out;
}

// Size of the axis-aligned box around the points. They must not be empty, as the first one seeds
// both bounds; geometry checks this before each call.
json::Value extent(const std::vector<Vec3>& points) {
  Vec3 lo = points[0], hi = points[0];
  for (const Vec3& p : points) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return vec(hi - lo);
}

// An empty vertex or index array is written as null, not as an empty list. world_at may be null,
// which leaves only world_dimensions null.
json::Value geometry(const render::Mesh& mesh, const scene::GlobalTransform* world_at) {
  json::Object g;
  g.set("dimensions", mesh.positions.empty() ? json::Value() : extent(mesh.positions));
  g.set("indices", mesh.indices.empty() ? json::Value() : list(mesh.indices, [](std::uint32_t i) { return json::Value(i); }));
  g.set("normals", mesh.normals.empty() ? json::Value() : list(mesh.normals, [](Vec3 n) { return vec(n); }));
  g.set("positions", mesh.positions.empty() ? json::Value() : list(mesh.positions, [](Vec3 p) { return vec(p); }));
  g.set("uvs", mesh.uv0.empty() ? json::Value() : list(mesh.uv0, [](Vec2 uv) { return vec(uv); }));
  json::Value world_dims;
  if (!mesh.positions.empty() && world_at) {
    std::vector<Vec3> moved;
    // Each vertex is moved before measuring, so rotation and parent scale count, while translation
    // cancels out in the subtraction. A one-pip row 0.0625 wide under a total scale of 3 and no
    // rotation measures 0.1875.
    for (const Vec3& p : mesh.positions) moved.push_back(Vec3(world_at->matrix * Vec4(p, 1.0f)));
    world_dims = extent(moved);
  }
  g.set("world_dimensions", std::move(world_dims));
  return g;
}

// Sets its four keys even without an image, all null in that case.
void image_keys(json::Object& row, const render::Image* image) {
  json::Value sampler, bounds, hash, size;
  if (image) {
    // A default sampler is reported by a flag alone, and its descriptor is not dereferenced.
    if (image->sampler.is_default()) {
      sampler = json::Object{{"default", true}};
    } else {
      const render::SamplerDescriptor& s = *image->sampler.descriptor;
      sampler = json::Object{{"height", image->height},        {"mag", filter_name(s.mag_filter)},
                             {"min", filter_name(s.min_filter)}, {"u", address_name(s.address_u)},
                             {"v", address_name(s.address_v)},   {"width", image->width}};
    }
    size = json::Array{image->width, image->height};
    if (!image->data.empty()) hash = fnv64_text(image->data);
    // 65536 is 128 * 128 * 4, the length image_contract demands. Alpha is then byte 3 of each
    // four; at other lengths the bounds stay null.
    if (image->data.size() == 65536) {
      std::uint8_t lo = 255, hi = 0;
      for (std::size_t i = 3; i < image->data.size(); i += 4) {
        lo = std::min(lo, image->data[i]);
        hi = std::max(hi, image->data[i]);
      }
      bounds = json::Array{lo, hi};
    }
  }
  row.set("sampler", std::move(sampler));
  row.set("texture_alpha_bounds", std::move(bounds));
  row.set("texture_rgba_fnv64", std::move(hash));
  row.set("texture_size", std::move(size));
}

// Reads the present state of the world rather than what was true on acceptance. The asset stores,
// the binding and the components may each be absent, so each pointer is tested before use.
json::Value row_object(const ecs::World& world, Entity root, const LedgerRow& row) {
  const auto* materials = world.resource_ptr<asset::Assets<render::StandardMaterial>>();
  const auto* images = world.resource_ptr<asset::Assets<render::Image>>();
  const auto* meshes = world.resource_ptr<asset::Assets<render::Mesh>>();
  const std::optional<Binding>& b = row.binding;

  // The material is taken from the mesh entity as it is now, not from the binding. A bound_handle
  // that differs from owned_handle therefore shows that the mesh no longer carries its tinted
  // material.
  const scene::MeshMaterial3d* bound = b ? world.get<scene::MeshMaterial3d>(b->mesh_entity) : nullptr;
  const render::StandardMaterial* material = bound && materials ? materials->get(bound->handle) : nullptr;
  const render::StandardMaterial* source = b && materials ? materials->get(b->source_handle) : nullptr;
  // Follows the material now on the mesh, so the texture keys describe the image in use.
  const render::Image* image =
      material && images && material->base_color_texture ? images->get(material->base_color_texture) : nullptr;
  const render::Mesh* mesh = b && meshes ? meshes->get(b->mesh_handle) : nullptr;
  const auto* local = world.get<scene::Transform>(root);
  const auto* global = world.get<scene::GlobalTransform>(root);
  const auto* ready = world.get<RunePipReady>(root);
  const auto* error = world.get<RunePipError>(root);

  json::Object o;
  o.set("actual_rgba", material ? vec(material->base_color.to_linear()) : json::Value());
  o.set("alpha_mode", material ? json::Value(alpha_mode_name(material->alpha_mode.kind)) : json::Value());
  o.set("bound_handle", bound ? json::Value(bound->handle.id().to_string()) : json::Value());
  o.set("candidate", candidate_id(row.pip.candidate));
  o.set("error", error ? json::Value(error->message) : json::Value());
  // The binding is dereferenced only when mesh is set, which already implies a binding.
  o.set("geometry", mesh ? geometry(*mesh, world.get<scene::GlobalTransform>(b->mesh_entity)) : json::Value());
  o.set("image_selector", row.pip.image_selector);
  o.set("layout", layout_name(row.pip.layout));
  o.set("local_position", local ? vec(local->translation) : json::Value());
  o.set("local_rotation", local ? quat(local->rotation) : json::Value());
  o.set("local_scale", local ? vec(local->scale) : json::Value());
  // Both counts come from RunePipReady and stay null until the candidate is accepted.
  o.set("material_count", ready ? json::Value(ready->material_count) : json::Value());
  o.set("mesh_count", ready ? json::Value(ready->mesh_count) : json::Value());
  o.set("mesh_entity", b ? json::Value(b->mesh_entity.to_bits()) : json::Value());
  o.set("mesh_handle", b ? json::Value(b->mesh_handle.id().to_string()) : json::Value());
  o.set("owned_handle", b ? json::Value(b->owned_handle.id().to_string()) : json::Value());
  o.set("parent", row.parent.to_bits());
  o.set("ready", ready != nullptr);
  o.set("reference_spell", row.pip.reference_spell);
  o.set("repeats", row.pip.repeats);
  o.set("root", root.to_bits());
  image_keys(o, image);
  o.set("source_handle", b ? json::Value(b->source_handle.id().to_string()) : json::Value());
  o.set("source_rgba", source ? vec(source->base_color.to_linear()) : json::Value());
  // Indexed by the team's value, so kTeamNames must follow the order of sim::Team.
  o.set("team", sim::kTeamNames[static_cast<std::size_t>(row.pip.team)]);
  o.set("unlit", material ? json::Value(material->unlit) : json::Value());
  o.set("world_position", global ? vec(global->translation()) : json::Value());
  return o;
}

}  // namespace

std::string fnv64_text(std::span<const std::uint8_t> bytes) {
  // Padded to 16 lowercase hex digits, so the length is fixed: a hash of 255 reads
  // 00000000000000ff.
  return fmt::format("{:016x}", core::fnv1a_64(bytes));
}

json::Value snapshot(const ecs::World& world) {
  const auto* book = world.resource_ptr<Ledger>();
  // Nulls mean there is no ledger at all, as opposed to the empty arrays of a ledger with nothing
  // in it.
  if (!book) return json::Object{{"active", nullptr}, {"cleaned", nullptr}, {"errors", nullptr}};
  std::vector<std::pair<std::uint64_t, json::Value>> rows;
  for (const auto& [root, row] : book->rows) rows.emplace_back(root.to_bits(), row_object(world, root, row));
  // Orders rows by the same number that is written as root, whatever order the map gives its
  // entity keys.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Array active;
  for (auto& r : rows) active.push_back(std::move(r.second));
  json::Array errors(book->errors.begin(), book->errors.end());
  // Disposal records and errors are copied, so taking a snapshot does not drain the ledger and
  // later ones list them again.
  return json::Object{{"active", std::move(active)}, {"cleaned", json::Array(book->cleaned)}, {"errors", std::move(errors)}};
}

}  // namespace brindlemar::client::rune_pips
