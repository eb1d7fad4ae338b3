/*
 * Turns a mesh definition into an engine triangle list. Both checks run before anything is copied,
 * so the loops after them index by vertex without further tests, and a failure returns no partly
 * filled mesh.
 */
#include "client/effects/nif_effect/clone_mesh.hpp"

#include <fmt/format.h>

#include "core/num.hpp"

namespace brindlemar::client::nif_effect {

engine::Result<engine::render::Mesh, std::string> clone_mesh(const format::CloneMeshDef& def) {
  const std::size_t n = def.vertices.size();
  engine::render::Mesh mesh;
  // Untextured geometry may come with no uvs at all: 4 vertices pass with 4 uvs, or with 0 when
  // there is no texture, but not with 3.
  if (def.uvs.size() != n && !(def.uvs.empty() && !def.texture))
    return engine::fail(fmt::format("{} uvs for {} vertices", def.uvs.size(), n));
  for (const auto& t : def.triangles)
    for (const std::uint32_t i : t)
      if (i >= n) return engine::fail(std::string("triangle index out of range"));

  mesh.topology = engine::render::PrimitiveTopology::TriangleList;
  mesh.positions.reserve(n);
  for (const auto& v : def.vertices) mesh.positions.emplace_back(v[0], v[1], v[2]);
  const bool own_normals = def.normals.size() == n;
  mesh.normals.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& v = own_normals ? def.normals[i] : format::Vec3{0.0f, 0.0f, 1.0f};
    mesh.normals.emplace_back(v[0], v[1], v[2]);
  }
  mesh.uv0.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& uv = def.uvs.size() == n ? def.uvs[i] : format::Vec2{0.0f, 0.0f};
    mesh.uv0.emplace_back(uv[0], uv[1]);
  }
  mesh.indices.reserve(def.triangles.size() * 3);
  for (const auto& t : def.triangles) mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
  mesh.wide_indices = true;
  // Meshes that miss this test keep an empty colour list; the others start with the clamped
  // emissive at each vertex.
  if (def.lit && def.apply == format::CueApply::Modulate) {
    const auto c = [](float v) { return core::clamp_f(v, 0.0f, 1.0f); };
    mesh.colors.assign(n, engine::Vec4(c(def.emissive[0]), c(def.emissive[1]), c(def.emissive[2]), 1.0f));
  }
  return mesh;
}

}  // namespace brindlemar::client::nif_effect
