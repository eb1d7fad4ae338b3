/*
 * Decides whether an effect file's source morph meshes keep the rules they must meet, and changes
 * nothing in the file. admit_source_meshes checks the file's basis first, then takes each mesh
 * through morph_rules, mesh_rules and chain_rules, which goes down to the nodes and their tracks.
 * The first broken rule ends the run, and its text travels back unchanged as the error. The order
 * matters, since later checks lean on earlier ones: mesh_rules takes the morph's base shape as
 * already non-empty and finite.
 */
#include "client/effects/nif_effect/morph_admission.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <variant>

#include "client/effects/nif_morph/material_keys.hpp"
#include "client/effects/nif_morph/shading.hpp"

namespace brindlemar::client::nif_effect {

namespace {

using format::MeshDef;
using format::MorphDef;
using format::ParentNode;
using format::Vec3;
using Check = engine::Result<void, std::string>;

Check refuse(std::string_view text) { return engine::fail(std::string(text)); }

template <typename A>
bool all_finite(const A& values) {
  return std::all_of(values.begin(), values.end(), [](auto v) { return std::isfinite(v); });
}
bool all_finite(const std::vector<Vec3>& points) {
  return std::all_of(points.begin(), points.end(), [](const Vec3& p) { return all_finite(p); });
}
// Works in floats, so extreme vectors fail too: a component of 1e20 squares to infinity, and one
// of 1e-30 squares to zero.
bool finite_length(const Vec3& v) {
  const float len = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
  return std::isfinite(len) && len > 0.0f;
}
// Strict order: equal times fail, and so does a NaN beside another key, because the comparison is
// negated. Lists of no or one key pass, so a lone NaN or an infinity at either end has to be
// caught by the callers' own finiteness tests.
bool increasing(const auto& keys) {
  for (std::size_t i = 0; i + 1 < keys.size(); ++i)
    if (!(keys[i].time < keys[i + 1].time)) return false;
  return true;
}

Check source_basis(const format::EffectFile& file) {
  const bool upm = std::isfinite(file.units_per_metre) && file.units_per_metre > 0.0f;
  const bool basis = finite_length(file.heading) && nif_morph::frame_basis(file.heading, file.up).has_value();
  if (!upm || !basis) return refuse("invalid source basis");
  return {};
}

// Type-5 keys carry lists with one number for each raw target. A tangent held as a single number
// gives a null pointer here and fails before anything is dereferenced.
bool weight_key_sound(const format::MorphKey& key, std::size_t raw) {
  const auto* tin = std::get_if<std::vector<double>>(&key.tin);
  const auto* tout = std::get_if<std::vector<double>>(&key.tout);
  return tin && tout && tin->size() == raw && tout->size() == raw && key.w.size() == raw && all_finite(*tin) &&
         all_finite(*tout) && all_finite(key.w);
}

// Type-6 keys carry single numbers and name one raw target by index, so with three raw targets the
// index may be 0, 1 or 2.
bool value_key_sound(const format::MorphKey& key, std::size_t raw) {
  const auto* tin = std::get_if<double>(&key.tin);
  const auto* tout = std::get_if<double>(&key.tout);
  return tin && tout && key.target < raw && std::isfinite(*tin) && std::isfinite(*tout) && std::isfinite(key.v);
}

Check morph_rules(const MeshDef& mesh) {
  const MorphDef& m = mesh.morph;
  const bool envmapped = m.normal_policy == "recompute_for_envmap";
  if (!envmapped && m.normal_policy != "unlit_only_no_envmap")
    return refuse("requires unlit non-environment-mapped morphs");
  if ((m.key_type != 5 && m.key_type != 6) || m.time.head > 1) return refuse("untraced morph key type/head");
  // There is one raw target more than there are targets: two targets need three raw ones, and a
  // morph without targets still needs one.
  if (m.base.empty() || m.targets.size() > kMaxMorphTargets || m.raw_targets.size() != m.targets.size() + 1)
    return engine::fail(fmt::format(
        "invalid morph target count: {} targets and {} raw targets (at most {} morph targets, one raw target more)",
        m.targets.size(), m.raw_targets.size(), kMaxMorphTargets));
  const std::size_t n = m.base.size();
  auto same_count = [n](const auto& shape) { return shape.size() == n; };
  // Every shape must match the base vertex for vertex, since mesh_rules later uses the base count
  // as the size of the whole mesh.
  if (m.initial.size() != n || !std::all_of(m.targets.begin(), m.targets.end(), same_count) ||
      !std::all_of(m.raw_targets.begin(), m.raw_targets.end(), same_count))
    return refuse("inconsistent vertex count");
  if (!all_finite(m.base) || !all_finite(m.initial) ||
      !std::all_of(m.targets.begin(), m.targets.end(), [](const auto& s) { return all_finite(s); }) ||
      !std::all_of(m.raw_targets.begin(), m.raw_targets.end(), [](const auto& s) { return all_finite(s); }))
    return refuse("nonfinite vertex");
  if (!increasing(m.keys)) return refuse("key times must increase");
  const std::size_t raw = m.raw_targets.size();
  for (const format::MorphKey& key : m.keys) {
    // Increasing order alone doesn't prove this: minus infinity before 0 is in order.
    if (!std::isfinite(key.time)) return refuse("nonfinite key time");
    if (!(m.key_type == 5 ? weight_key_sound(key, raw) : value_key_sound(key, raw)))
      return refuse("invalid tangent/weight payload");
  }
  // Only neighbours are compared, and exactly: values 0.5, 0.5 are refused, while 0.5, 0.7, 0.5
  // pass.
  if (m.key_type == 6)
    for (std::size_t i = 0; i + 1 < m.keys.size(); ++i)
      if (m.keys[i].v == m.keys[i + 1].v) return refuse("zero type-6 value interval");
  // Refuses both mismatches: an env map under the unlit policy, and the recompute policy without
  // an env map.
  if (envmapped != mesh.envmap.has_value())
    return engine::fail(fmt::format("shape {} env map without recomputed normals", mesh.shape));
  if (!nif_morph::sound_timing(m.time)) return refuse(nif_morph::kInvalidTiming);
  return {};
}

// Refusing both kinds of slash keeps the name to a bare file name. The ending is case-sensitive,
// so "a.PNG" fails.
bool plain_png_name(const std::string& name) {
  return name.ends_with(".png") && name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

Check mesh_rules(const MeshDef& mesh) {
  const std::size_t n = mesh.morph.base.size();
  bool well_formed =
      mesh.vertices.size() == n && mesh.normals.size() == n && mesh.uvs.size() == n && !mesh.triangles.empty();
  // The sizes were compared above, and well_formed in the loop condition stops the indexing when
  // they differ. Vertices must equal the base exactly, which is also why the finiteness test below
  // can leave them out.
  for (std::size_t i = 0; well_formed && i < n; ++i) well_formed = mesh.vertices[i] == mesh.morph.base[i];
  // Indices count from 0, so a mesh of three vertices admits 0, 1 and 2.
  for (const auto& tri : mesh.triangles)
    well_formed = well_formed && std::all_of(tri.begin(), tri.end(), [n](std::uint32_t v) { return v < n; });
  if (!well_formed) return engine::fail(fmt::format("shape {} malformed mesh", mesh.shape));
  const bool finite = all_finite(mesh.normals) && all_finite(mesh.emissive) && std::isfinite(mesh.alpha) &&
                      std::all_of(mesh.uvs.begin(), mesh.uvs.end(), [](const auto& uv) { return all_finite(uv); });
  if (!finite) return refuse("nonfinite mesh/material");
  const auto flags = mesh.source_zbuffer_flags;
  if (!plain_png_name(mesh.texture) || (mesh.source_vertex_colour_mode != 4 && mesh.source_vertex_colour_mode != 5) ||
      mesh.source_filter > 2 || flags[0] > 1 || flags[1] > 1)
    return refuse("unsupported texture/filter/colour/depth mode");
  if (auto alpha = nif_morph::validate_material_keys(mesh.alpha_keys, mesh.alpha_time, 1); !alpha)
    return refuse(alpha.error());
  if (auto colour = nif_morph::validate_material_keys(mesh.colour_keys, mesh.colour_time, 3); !colour)
    return refuse(colour.error());
  return {};
}

bool node_numbers_finite(const ParentNode& node) {
  return all_finite(node.translation) && std::isfinite(node.scale) &&
         std::all_of(node.rotation.begin(), node.rotation.end(), [](const auto& row) { return all_finite(row); });
}

Check rotation_track(const format::ParentRotation& track) {
  // Types 1 and 3 are the ones taken; a track that is present but has no keys is refused, unlike a
  // track left out of the node.
  if ((track.key_type != 1 && track.key_type != 3) || track.keys.empty() || !increasing(track.keys))
    return refuse("unsupported quaternion track");
  for (const format::RotationKey& key : track.keys)
    if (key.mode != 0 || key.spins != 0 || !std::isfinite(key.time) || !all_finite(key.q))
      return refuse("only traced mode-0 quaternion interpolation is supported");
  // Type 3 needs both tangents on every key, the first and last included. Type 1 may leave them
  // out, but the next loop still refuses any that are present and not finite.
  if (track.key_type == 3)
    for (const format::RotationKey& key : track.keys)
      if (!key.a || !key.b) return refuse("TCB rotation requires rebuilt SQUAD tangents");
  for (const format::RotationKey& key : track.keys)
    if ((key.a && !all_finite(*key.a)) || (key.b && !all_finite(*key.b))) return refuse("nonfinite SQUAD tangent");
  return {};
}

Check position_track(const format::ParentPosition& track) {
  bool sound = (track.key_type >= 1 && track.key_type <= 3) && !track.keys.empty() && increasing(track.keys);
  for (std::size_t i = 0; sound && i < track.keys.size(); ++i) {
    const format::PositionKey& key = track.keys[i];
    sound = std::isfinite(key.time) && all_finite(key.v);
    for (const auto* c : {&key.tout, &key.c2, &key.c3}) sound = sound && (!*c || all_finite(**c));
    // For types 2 and 3, each key with a successor must carry all three coefficient sets. With
    // three keys, the first two need them and the last may omit them; a single key needs none.
    if (track.key_type != 1 && i + 1 < track.keys.size()) sound = sound && key.tout && key.c2 && key.c3;
  }
  if (!sound) return refuse("unsupported/malformed position track");
  return {};
}

Check node_rules(const ParentNode& node) {
  constexpr std::array<std::string_view, 4> kTypes = {"NiNode", "Ni3dsAnimationNode", "Ni3dsEnvMorphShape",
                                                      "Ni3dsMorphShape"};
  if (std::find(kTypes.begin(), kTypes.end(), node.source_type) == kTypes.end() || !node_numbers_finite(node))
    return refuse("unsupported/nonfinite parent node");
  if (node.time && !nif_morph::sound_timing(*node.time)) return refuse(nif_morph::kInvalidTiming);
  const bool animation = node.source_type == "Ni3dsAnimationNode";
  // Timing, tracks and visibility events belong to Ni3dsAnimationNode alone. Such a node needs
  // timing even when it has no tracks.
  if (!animation && (node.time || node.rotation_keys || node.position_keys || !node.visibility_keys.empty()))
    return refuse("controllers on non-animation node");
  if (animation && !node.time) return refuse("animation node missing source controller timing");
  if (node.rotation_keys)
    if (auto r = rotation_track(*node.rotation_keys); !r) return r;
  if (node.position_keys)
    if (auto p = position_track(*node.position_keys); !p) return p;
  // An empty event list passes. Times are tested for finiteness as well as order, for the same
  // reason as in the morph keys.
  const bool events_sound =
      increasing(node.visibility_keys) && std::all_of(node.visibility_keys.begin(), node.visibility_keys.end(),
                                                      [](const auto& k) { return std::isfinite(k.time); });
  if (!events_sound) return refuse("invalid source visibility event sequence");
  return {};
}

Check chain_rules(const format::ParentChain& chain) {
  // A chain with no nodes can be written in a file, but is refused here.
  if (chain.schema != kParentChainSchema || chain.nodes.empty())
    return refuse("requires an explicit continuous source parent chain");
  for (const ParentNode& node : chain.nodes)
    if (auto n = node_rules(node); !n) return n;
  return {};
}

}  // namespace

engine::Result<void, std::string> admit_source_meshes(const format::EffectFile& file) {
  // Applies to every file passed in, even one without source meshes, which is then admitted
  // without further checks.
  if (auto basis = source_basis(file); !basis) return basis;
  const auto* meshes = std::get_if<std::vector<MeshDef>>(&file.meshes);
  if (!meshes) return {};
  for (const MeshDef& mesh : *meshes) {
    // morph_rules has to come first, because mesh_rules relies on the base shape it has checked.
    for (auto rules : {morph_rules, mesh_rules})
      if (auto r = rules(mesh); !r) return r;
    if (auto c = chain_rules(mesh.parent_controllers); !c) return c;
  }
  return {};
}

}  // namespace brindlemar::client::nif_effect
