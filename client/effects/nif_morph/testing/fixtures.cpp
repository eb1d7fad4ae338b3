/*
 * Builds morph meshes and cues in memory, so that tests need no asset files. A band starts as two
 * flat rings joined by triangles, then gets morph targets, keys, material settings and a parent
 * chain made with the spinning nodes. The finished meshes go into a cue, which pairs each with a
 * plain texture.
 */
#include "client/effects/nif_morph/testing/fixtures.hpp"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace brindlemar::client::nif_morph::testing {

format::ParentNode spinning_node(std::uint64_t id) {
  format::ParentNode node = format::animation_node(id, "Spin " + std::to_string(id), format::running(0.0, 2.0, 0));
  // With w first, (h, 0, 0, h) is a quarter turn about z and (0, 0, 0, 1) a half turn, so the keys
  // stand at 0, 90 and 180 degrees.
  const double h = std::numbers::sqrt2 / 2.0;
  format::ParentRotation track{1, {}};
  for (const auto& [t, q] :
       {std::pair{0.0, format::DQuat{1, 0, 0, 0}}, {1.0, format::DQuat{h, 0, 0, h}}, {2.0, format::DQuat{0, 0, 0, 1}}})
    track.keys.push_back(format::RotationKey{t, q, std::nullopt, std::nullopt, 0, 0});
  node.rotation_keys = track;
  return node;
}

format::MeshDef band(const BandOptions& o) {
  format::MeshDef mesh;
  mesh.shape = o.shape;
  const std::uint32_t ring = o.vertices / 2;
  auto& m = mesh.morph;
  for (std::uint32_t r = 0; r < 2; ++r)
    for (std::uint32_t i = 0; i < ring; ++i) {
      const double a = 2.0 * std::numbers::pi * i / ring;
      // The inner ring has radius 1 and indices 0..ring-1, the outer radius 2 and indices from
      // ring on; the triangles and the targets below rely on this order.
      const auto radius = static_cast<double>(r + 1);
      m.base.push_back({static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)), 0.0f});
      mesh.normals.push_back({0.0f, 0.0f, 1.0f});
      mesh.uvs.push_back({static_cast<float>(i) / static_cast<float>(ring), static_cast<float>(r)});
    }
  for (std::uint32_t i = 0; i < ring; ++i) {
    // The modulo closes the band: with 8 vertices per ring, i = 7 joins up with 0. Both triangles
    // wind counter-clockwise seen from +z, in agreement with the stored normals.
    const std::uint32_t j = (i + 1) % ring;
    mesh.triangles.push_back({i, ring + i, ring + j});
    mesh.triangles.push_back({i, ring + j, j});
  }
  mesh.vertices = m.base;
  m.initial = m.base;
  // Raw target 0 is the base shape, so there is one more raw target than offset targets. Raw
  // targets hold whole positions, the others offsets from the base.
  m.raw_targets.push_back(m.base);
  for (std::uint32_t k = 0; k < o.targets; ++k) {
    std::vector<format::Vec3> offset, raw;
    for (std::uint32_t v = 0; v < m.base.size(); ++v) {
      const format::Vec3& p = m.base[v];
      const float outer = v >= ring ? 1.0f : 0.5f;
      format::Vec3 d{0.0f, 0.0f, 0.0f};
      // Half the position is added, so the outer radius grows from 2 to 3.
      if (k == 0) d = {p[0] * 0.5f, p[1] * 0.5f, 0.0f};
      if (k == 1) d = {0.0f, 0.0f, outer};
      if (k >= 2) d = {0.0f, 0.0f, 0.1f * std::sin(static_cast<float>(k * v))};
      offset.push_back(d);
      raw.push_back({p[0] + d[0], p[1] + d[1], p[2] + d[2]});
    }
    m.targets.push_back(offset);
    m.raw_targets.push_back(raw);
  }
  const std::size_t raw = m.raw_targets.size();
  m.key_type = o.key_type;
  m.time = format::running(0.0, 1.0);
  if (o.key_type == 5) {
    std::vector<double> first(raw, 0.0), last(raw, 1.0);
    // The first key puts all weight on the base shape; the last gives weight 1 to each raw target.
    first[0] = 1.0;
    m.keys = {format::weight_key(0.0, first), format::weight_key(1.0, last)};
  } else {
    // Three raw targets get keys at 0, 0.5 and 1 with values 0, 1 and 2. A lone raw target gets no
    // key, which avoids dividing by zero.
    for (std::size_t j = 0; j < raw && raw > 1; ++j) {
      const double t = static_cast<double>(j) / static_cast<double>(raw - 1);
      m.keys.push_back(format::value_key(t, static_cast<double>(j), j));
    }
  }
  m.normal_policy = o.envmap ? "recompute_for_envmap" : "unlit_only_no_envmap";
  if (o.envmap) mesh.envmap = format::EnvMapDef{{0.0f, 0.0f, 0.0f}};
  if (o.lit) {
    mesh.source_material = format::SourceMaterial{{1.0f, 1.0f, 1.0f}};
    mesh.entity_light = format::EntityLight{50.0f, 200.0f, {255, 200, 150}};
  }
  mesh.texture = "band.png";
  mesh.blend = format::CueBlend::Additive;
  mesh.address = format::CueAddress::Wrap;
  mesh.source_filter = 1;
  mesh.source_vertex_colour_mode = o.lit ? 4 : 5;
  mesh.source_zbuffer_flags = {1, 0};
  mesh.emissive = {1.0f, 0.5f, 0.25f};
  mesh.alpha = 1.0f;
  mesh.alpha_keys = {format::material_key(0.0, {1.0}), format::material_key(1.0, {0.0})};
  mesh.alpha_time = format::running(0.0, 1.0);
  mesh.parent_controllers.schema = "nif23.parent-chain.v1";
  mesh.parent_controllers.nodes.push_back(format::rest_node());
  // Starts at 1 because the root is already there.
  for (std::uint32_t n = 1; n < o.nodes; ++n) mesh.parent_controllers.nodes.push_back(spinning_node(n));
  return mesh;
}

engine::render::Image plain_texture(std::uint32_t w, std::uint32_t h) {
  return engine::render::Image::solid(w, h, 255, 220, 180, 255);
}

CueHandle cue_of(std::vector<format::MeshDef> meshes, float units_per_metre) {
  auto cue = std::make_shared<MorphCue>();
  cue->file.schema = "brindlemar.nif-morph-candidate.v2";
  cue->file.units_per_metre = units_per_metre;
  cue->file.heading = {1.0f, 0.0f, 0.0f};
  cue->file.up = {0.0f, 0.0f, 1.0f};
  // Counted before the meshes are moved away below.
  for (std::size_t i = 0; i < meshes.size(); ++i) cue->source_textures.push_back(plain_texture());
  cue->file.meshes = std::move(meshes);
  return cue;
}

}  // namespace brindlemar::client::nif_morph::testing
