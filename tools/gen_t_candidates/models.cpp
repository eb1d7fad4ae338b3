#include "tools/gen_t_candidates/models.hpp"

#include <cmath>

#include "tools/gen_art/arena_terrain.hpp"
#include "tools/gen_art/gltf_builder.hpp"
#include "tools/gen_art/image.hpp"

namespace brindlemar::gen_t_candidates {

using gen_art::GltfBuilder;
using gen_art::MaterialDesc;
using gen_art::Mesh;
using gen_art::terrain::Role;

namespace {

int group_of(Role r) {
  switch (r) {
    case Role::Wall: return 1;
    case Role::Trim:
    case Role::Roof:
    case Role::Underside: return 2;
    default: return 0;
  }
}

constexpr glm::vec4 kFlat[3] = {{0.62f, 0.55f, 0.44f, 1.0f}, {0.48f, 0.45f, 0.41f, 1.0f}, {0.36f, 0.34f, 0.31f, 1.0f}};

Blob scene(GltfBuilder& g, const TerrainMeshes& meshes, const std::string& root, const int materials[3]) {
  std::vector<int> children;
  for (std::size_t i = 0; i < 3; ++i) {
    const int mesh = g.mesh(root + "_" + kGroups[i], {{&meshes.groups[i], materials[i]}});
    children.push_back(g.node({.name = root + "_" + kGroups[i], .mesh = mesh}));
  }
  const int top = g.node({.name = root});
  for (int c : children) g.add_child(top, c);
  g.scene(root, {top});
  return g.glb();
}

}  // namespace

TerrainMeshes terrain_meshes(const sim::MapDef& candidate) {
  const gen_art::terrain::ArenaField field(candidate, {.margin_units = 4});
  const gen_art::terrain::MeshOptions options{.uv_origin = field.tile_origin()};
  TerrainMeshes out;
  for (const auto& [owner, parts] : gen_art::terrain::mesh_field(field.field(), options))
    for (const auto& [key, mesh] : parts) out.groups[static_cast<std::size_t>(group_of(key.second))].append(mesh);
  for (std::size_t i = 0; i < 3; ++i) out.triangles[i] = out.groups[i].indices.size() / 3;
  return out;
}

Blob flat_glb(const TerrainMeshes& meshes, const std::string& root) {
  GltfBuilder g;
  int materials[3];
  for (int i = 0; i < 3; ++i)
    materials[i] = g.material({.name = std::string("flat_") + kGroups[static_cast<std::size_t>(i)], .base = kFlat[i], .roughness = 0.9f});
  return scene(g, meshes, root, materials);
}

std::array<Blob, 9> surface_images(std::uint32_t seed) {
  constexpr int kSize = 512;
  std::array<Blob, 9> out;
  for (int group = 0; group < 3; ++group) {
    gen_art::Image base(kSize, kSize, {}), mr(kSize, kSize, {}), normal(kSize, kSize, {});
    const std::uint32_t s = seed * 16 + static_cast<std::uint32_t>(group);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Stone blocks 64 texels a side with mortar seams, a little grain on top.
        const bool seam = x % 64 < 3 || (y + (x / 64 % 2) * 32) % 64 < 3;
        const float grain = gen_art::hash_noise(x / 4, y / 4, s);
        const float block = gen_art::hash_noise(x / 64, (y + (x / 64 % 2) * 32) / 64, s + 7);
        const float tone = seam ? 0.45f : 0.7f + 0.2f * block + 0.08f * grain;
        const glm::vec4 c = kFlat[group] * tone / 0.7f;
        base.set(x, y, gen_art::rgb(std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f)));
        const auto rough = static_cast<std::uint8_t>(seam ? 250 : 190 + static_cast<int>(50 * grain));
        mr.set(x, y, {255, rough, 0, 255});
        // Seams lean the normal across them; flat elsewhere.
        const float lean = seam ? (x % 64 < 3 ? 0.35f : 0.0f) : 0.0f;
        const float lean_y = seam && lean == 0.0f ? 0.35f : 0.0f;
        const glm::vec3 n = glm::normalize(glm::vec3(lean, lean_y, 1.0f));
        normal.set(x, y, {static_cast<std::uint8_t>(std::lround((n.x * 0.5f + 0.5f) * 255.0f)),
                          static_cast<std::uint8_t>(std::lround((n.y * 0.5f + 0.5f) * 255.0f)),
                          static_cast<std::uint8_t>(std::lround((n.z * 0.5f + 0.5f) * 255.0f)), 255});
      }
    out[static_cast<std::size_t>(group * 3)] = gen_art::encode_png(base);
    out[static_cast<std::size_t>(group * 3 + 1)] = gen_art::encode_png(mr);
    out[static_cast<std::size_t>(group * 3 + 2)] = gen_art::encode_png(normal);
  }
  return out;
}

Blob material02_glb(const TerrainMeshes& meshes, const std::string& root, const std::array<Blob, 9>& images) {
  GltfBuilder g;
  int textures[9];
  for (std::size_t i = 0; i < 9; ++i)
    textures[i] = g.texture(g.image_png(std::string(kGroups[i / 3]) + "_" + kImageKinds[i % 3], images[i]));
  for (std::size_t i = 0; i < 3; ++i)
    g.material({.name = std::string("flat_") + kGroups[i], .base = kFlat[i], .roughness = 0.9f});
  int materials[3];
  for (std::size_t i = 0; i < 3; ++i)
    materials[i] = g.material({.name = std::string("role_") + kGroups[i],
                               .roughness = 1.0f,
                               .base_texture = textures[i * 3],
                               .metallic_roughness_texture = textures[i * 3 + 1],
                               .normal_texture = textures[i * 3 + 2]});
  return scene(g, meshes, root, materials);
}

}  // namespace brindlemar::gen_t_candidates
