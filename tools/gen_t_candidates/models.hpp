#pragma once
// The candidate terrain models: the flat model the exporter pairs with a snapshot and the textured
// material-02 model, both three meshes (ground, walls, trim and tops) under one root node.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/map/map_def.hpp"
#include "tools/gen_art/mesh.hpp"

namespace brindlemar::gen_t_candidates {

using Blob = std::vector<std::uint8_t>;

inline constexpr std::array<const char*, 3> kGroups{"ground", "walls", "tops"};
inline constexpr std::array<const char*, 3> kImageKinds{"base", "metallic-roughness", "normal"};

struct TerrainMeshes {
  std::array<gen_art::Mesh, 3> groups;
  std::array<std::uint64_t, 3> triangles{};
  std::uint64_t total() const { return triangles[0] + triangles[1] + triangles[2]; }
};

TerrainMeshes terrain_meshes(const sim::MapDef& candidate);

Blob flat_glb(const TerrainMeshes& meshes, const std::string& root);

// Per group, base, metallic-roughness and normal images, 512 x 512, in that order.
std::array<Blob, 9> surface_images(std::uint32_t seed);
Blob material02_glb(const TerrainMeshes& meshes, const std::string& root, const std::array<Blob, 9>& images);

}  // namespace brindlemar::gen_t_candidates
