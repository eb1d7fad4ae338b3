#include "tools/gen_effects/json_write.hpp"

#include <string_view>
#include <variant>

#include "engine/base/fatal.hpp"

namespace brindlemar::tools::gen_effects {

using core::json::Array;
using core::json::Object;
using core::json::Value;

namespace {

template <typename T, std::size_t N>
Value list(const std::array<T, N>& values) {
  Array out;
  for (const T& v : values) out.emplace_back(v);
  return out;
}
template <typename T>
Value list(const std::vector<T>& values) {
  Array out;
  for (const T& v : values) {
    if constexpr (requires { to_json(v); })
      out.push_back(to_json(v));
    else if constexpr (requires { list(v); })
      out.push_back(list(v));
    else
      out.push_back(v);
  }
  return out;
}

Value tangent(const format::Tangent& t) {
  if (const double* number = std::get_if<double>(&t)) return *number;
  return list(std::get<std::vector<double>>(t));
}

constexpr std::string_view kBlend[] = {"additive", "alpha", "opaque"};
constexpr std::string_view kApply[] = {"modulate", "replace"};
constexpr std::string_view kAddress[] = {"clamp", "wrap", "u_clamp", "v_clamp"};

template <typename E, std::size_t N>
Value word(E value, const std::string_view (&words)[N]) {
  return words[static_cast<std::size_t>(value)];
}

template <typename T>
void set_if(Object& o, std::string_view key, const std::optional<T>& v) {
  if (!v) return;
  if constexpr (requires { to_json(*v); })
    o.set(key, to_json(*v));
  else
    o.set(key, list(*v));
}

}  // namespace

Value to_json(const format::MorphTime& t) {
  return Object{{"head", t.head},   {"cycle", t.cycle}, {"frequency", t.frequency},
                {"phase", t.phase}, {"begin", t.begin}, {"end", t.end}};
}

Value to_json(const format::MorphKey& k) {
  Object o{{"time", k.time}, {"tin", tangent(k.tin)}, {"tout", tangent(k.tout)}};
  if (!k.w.empty()) o.set("w", list(k.w));
  if (std::holds_alternative<double>(k.tin)) {
    o.set("v", k.v);
    o.set("target", k.target);
  }
  return o;
}

Value to_json(const format::MorphDef& m) {
  return Object{{"time", to_json(m.time)},
                {"key_type", m.key_type},
                {"base", list(m.base)},
                {"targets", list(m.targets)},
                {"raw_targets", list(m.raw_targets)},
                {"initial", list(m.initial)},
                {"normal_policy", m.normal_policy},
                {"keys", list(m.keys)}};
}

Value to_json(const format::MaterialKey& k) {
  return Array{k.time, list(k.value), list(k.tangent_in), list(k.tangent_out)};
}

Value to_json(const format::RotationKey& k) {
  Object o{{"time", k.time}, {"q", list(k.q)}, {"mode", k.mode}, {"spins", k.spins}};
  set_if(o, "a", k.a);
  set_if(o, "b", k.b);
  return o;
}

Value to_json(const format::PositionKey& k) {
  Object o{{"time", k.time}, {"v", list(k.v)}};
  set_if(o, "tout", k.tout);
  set_if(o, "c2", k.c2);
  set_if(o, "c3", k.c3);
  return o;
}

Value to_json(const format::ParentNode& n) {
  Array visibility;
  for (const auto& k : n.visibility_keys) visibility.push_back(Object{{"time", k.time}, {"visible", k.visible}});
  Object o{{"id", n.id},
           {"name", n.name},
           {"source_type", n.source_type},
           {"translation", list(n.translation)},
           {"rotation", Array{list(n.rotation[0]), list(n.rotation[1]), list(n.rotation[2])}},
           {"scale", n.scale},
           {"app_culled", n.app_culled},
           {"visibility_keys", std::move(visibility)}};
  set_if(o, "time", n.time);
  if (n.rotation_keys)
    o.set("rotation_keys", Object{{"key_type", n.rotation_keys->key_type}, {"keys", list(n.rotation_keys->keys)}});
  if (n.position_keys)
    o.set("position_keys", Object{{"key_type", n.position_keys->key_type}, {"keys", list(n.position_keys->keys)}});
  return o;
}

Value to_json(const format::ParentChain& c) { return Object{{"schema", c.schema}, {"nodes", list(c.nodes)}}; }

Value to_json(const format::MeshDef& m) {
  Object o{{"shape", m.shape},
           {"vertices", list(m.vertices)},
           {"normals", list(m.normals)},
           {"uvs", list(m.uvs)},
           {"triangles", list(m.triangles)},
           {"texture", m.texture},
           {"blend", word(m.blend, kBlend)},
           {"apply", word(m.apply, kApply)},
           {"address", word(m.address, kAddress)},
           {"source_filter", m.source_filter},
           {"source_vertex_colour_mode", m.source_vertex_colour_mode},
           {"source_zbuffer_flags", list(m.source_zbuffer_flags)},
           {"emissive", list(m.emissive)},
           {"alpha", m.alpha},
           {"alpha_keys", list(m.alpha_keys)},
           {"colour_keys", list(m.colour_keys)},
           {"parent_controllers", to_json(m.parent_controllers)},
           {"morph", to_json(m.morph)}};
  set_if(o, "alpha_time", m.alpha_time);
  set_if(o, "colour_time", m.colour_time);
  if (m.envmap) o.set("envmap", Object{{"bound_centre", list(m.envmap->bound_centre)}});
  if (m.source_material) o.set("source_material", Object{{"diffuse", list(m.source_material->diffuse)}});
  if (m.entity_light)
    o.set("entity_light", Object{{"intensity", m.entity_light->intensity},
                                 {"distance", m.entity_light->distance},
                                 {"rgb", list(m.entity_light->rgb)}});
  return o;
}

Value to_json(const format::EffectFile& f) {
  const auto* meshes = std::get_if<std::vector<format::MeshDef>>(&f.meshes);
  ENGINE_CHECK(meshes, "the generator writes source meshes only");
  Object o{{"units_per_metre", f.units_per_metre},
           {"heading", list(f.heading)},
           {"up", list(f.up)},
           {"one_shot", f.one_shot},
           {"meshes", list(*meshes)}};
  if (f.duration) o.set("duration", *f.duration);
  return o;
}

}  // namespace brindlemar::tools::gen_effects
