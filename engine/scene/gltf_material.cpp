/*
 * Turns the `materials` array of a parsed glTF document into plain records, or into one message
 * naming the first value it cannot accept. The entry point makes a record per array element and
 * hands each to `read_material`, which passes the growing JSON path down to the small readers so
 * that a fault can say where it lies. An empty `Fault` means success. Absent keys write nothing,
 * so the defaults in the records' declarations are the values used for them. Indices and whole
 * numbers must have been checked beforehand, since they are converted here without a test.
 */
#include "engine/scene/gltf_material.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine/scene/gltf_preflight.hpp"

namespace engine::scene {
namespace {

using nlohmann::json;

using Fault = std::optional<std::string>;

// Returns a pointer into the document itself, so it holds only while the JSON stays unchanged. A
// non-object gives null just as a missing key does, which lets lookups be chained; a key whose
// value is JSON `null` is still found, and so reaches the callers' type checks.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Fault number(const json& object, const char* key, const std::string& place, double& out) {
  const json* v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) return fmt::format("{}.{}: {} is not a number", place, key, clipped(v->dump()));
  // Reached only for a real number: an absent key or a fault leaves `out` with the value the
  // caller put there.
  out = v->get<double>();
  return std::nullopt;
}

template <std::size_t N>
Fault numbers(const json& object, const char* key, const std::string& place, std::array<double, N>& out) {
  const json* v = member(object, key);
  if (!v) return std::nullopt;
  // The length must match exactly: three numbers for `baseColorFactor`, where N is 4, are a fault.
  // Everything is checked before the first write, so `out` is never half filled.
  const bool ok = v->is_array() && v->size() == N &&
                  std::all_of(v->begin(), v->end(), [](const json& x) { return x.is_number(); });
  if (!ok) return fmt::format("{}.{}: {} is not {} numbers", place, key, clipped(v->dump()), N);
  for (std::size_t i = 0; i < N; ++i) out[i] = (*v)[i].get<double>();
  return std::nullopt;
}

// The extension's offset, rotation and scale, each left at the identity when it is not as the
// extension writes it.
GltfUvTransform uv_transform_of(const json& info) {
  GltfUvTransform t;
  const json* extensions = member(info, "extensions");
  const json* e = extensions ? member(*extensions, "KHR_texture_transform") : nullptr;
  if (!e) return t;
  const auto pair = [&](const char* key, Vec2 fallback) {
    const json* a = member(*e, key);
    if (!a || !a->is_array() || a->size() != 2) return fallback;
    // Each component falls back by itself: a scale of [2, "x"] becomes (2, 1), while a list of
    // three numbers is dropped whole.
    const auto at = [&](std::size_t i, float f) { return (*a)[i].is_number() ? (*a)[i].get<float>() : f; };
    return Vec2(at(0, fallback.x), at(1, fallback.y));
  };
  t.offset = pair("offset", t.offset);
  t.scale = pair("scale", t.scale);
  if (const json* r = member(*e, "rotation"); r && r->is_number()) t.rotation = r->get<float>();
  // Kept apart from the slot's own `tex_coord`; it stays empty unless the extension names a set,
  // so a reader can tell "no override" from set 0.
  if (const json* c = member(*e, "texCoord"); c && c->is_number_integer()) t.tex_coord = c->get<int>();
  return t;
}

Fault texture_slot(const json& object, const char* key, const std::string& place, GltfTextureSlot& out) {
  const json* info = member(object, key);
  if (!info) return std::nullopt;
  const std::string here = fmt::format("{}.{}", place, key);
  if (!info->is_object()) return fmt::format("{}: {} is not a texture reference", here, clipped(info->dump()));
  const json* index = member(*info, "index");
  if (!index) return fmt::format("{}: a texture reference needs its index", here);
  // `get` throws on a value of the wrong type rather than giving a `Fault`, hence the need for the
  // earlier check of indices. The same goes for `texCoord` below.
  out.index = index->get<int>();
  if (const json* set = member(*info, "texCoord")) out.tex_coord = set->get<int>();
  out.transform = uv_transform_of(*info);
  return std::nullopt;
}

// Stops at the first fault, leaving `out` partly filled; the caller then discards the whole list.
Fault read_material(const json& m, const std::string& place, GltfMaterial& out) {
  if (!m.is_object()) return fmt::format("{}: {} is not a material", place, clipped(m.dump()));
  if (const json* name = member(m, "name")) {
    if (!name->is_string()) return fmt::format("{}.name: {} is not a name", place, clipped(name->dump()));
    out.name = name->get<std::string>();
  }
  if (const json* pbr = member(m, "pbrMetallicRoughness")) {
    const std::string here = place + ".pbrMetallicRoughness";
    if (!pbr->is_object()) return fmt::format("{}: {} is not an object", here, clipped(pbr->dump()));
    if (auto why = numbers(*pbr, "baseColorFactor", here, out.base_color)) return why;
    if (auto why = number(*pbr, "metallicFactor", here, out.metallic)) return why;
    if (auto why = number(*pbr, "roughnessFactor", here, out.roughness)) return why;
    if (auto why = texture_slot(*pbr, "baseColorTexture", here, out.base_color_texture)) return why;
    if (auto why = texture_slot(*pbr, "metallicRoughnessTexture", here, out.metallic_roughness_texture)) return why;
  }
  if (auto why = numbers(m, "emissiveFactor", place, out.emissive)) return why;
  if (auto why = number(m, "alphaCutoff", place, out.alpha_cutoff)) return why;
  if (const json* sided = member(m, "doubleSided")) {
    if (!sided->is_boolean()) return fmt::format("{}.doubleSided: {} is not true or false", place, clipped(sided->dump()));
    out.double_sided = sided->get<bool>();
  }
  // The preflight let only glTF's three names through.
  if (const json* mode = member(m, "alphaMode"))
    out.alpha_mode = *mode == "MASK" ? GltfAlphaMode::Mask : *mode == "BLEND" ? GltfAlphaMode::Blend : GltfAlphaMode::Opaque;
  if (auto why = texture_slot(m, "normalTexture", place, out.normal_texture)) return why;
  if (auto why = texture_slot(m, "occlusionTexture", place, out.occlusion_texture)) return why;
  if (auto why = texture_slot(m, "emissiveTexture", place, out.emissive_texture)) return why;
  if (const json* extensions = member(m, "extensions")) {
    // Presence alone decides: an empty object under this key is enough to set it.
    out.unlit = member(*extensions, "KHR_materials_unlit") != nullptr;
    if (const json* strength = member(*extensions, "KHR_materials_emissive_strength")) {
      // Matches the record's default, so the extension without an `emissiveStrength` changes
      // nothing.
      double s = 1.0;
      if (auto why = number(*strength, "emissiveStrength", place + ".extensions.KHR_materials_emissive_strength", s))
        return why;
      out.emissive_strength = s;
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<std::deque<GltfMaterial>, std::string> read_gltf_materials(const json& root) {
  std::deque<GltfMaterial> out;
  const json* materials = member(root, "materials");
  if (!materials) return out;
  if (!materials->is_array()) return fmt::format("materials: {} is not a list", clipped(materials->dump()));
  // One default record per element up front, so position i here is material i in the file, the
  // number by which glTF refers to it.
  out.resize(materials->size());
  for (std::size_t i = 0; i < materials->size(); ++i)
    if (auto why = read_material((*materials)[i], fmt::format("materials[{}]", i), out[i])) return *why;
  return out;
}

}  // namespace engine::scene
