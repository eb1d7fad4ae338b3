#pragma once
// The candidate terrain models: the flat model the exporter pairs with a snapshot and the textured
// material-02 model, both three meshes (ground, walls, trim and tops) under one root node.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/dev/terrain/t_map_review/pins.hpp"
#include "sim/map/map_def.hpp"
#include "tools/gen_art/gltf_builder.hpp"
#include "tools/gen_art/image.hpp"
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

// One texture's image, with the digest of its decoded pixels.
struct Surface {
  Blob png;
  std::string rgba_sha256;
};
// Base, metallic-roughness and normal, `size` texels a side: stone blocks `block` texels across,
// tinted, opaque, normals leaning only across the seams (+Z everywhere).
std::array<Surface, 3> surface_triplet(std::uint32_t seed, glm::vec3 tint, int block, int size = 512);
// A small picture standing in for a render or a diagnostic of the pipeline.
Blob preview_png(std::uint32_t seed, glm::vec3 tint);

// A material model: texture i samples image i; each group mesh is drawn by one or more primitives.
struct Primitive {
  gen_art::Mesh mesh;
  int material = 0;
};
struct StageModel {
  std::vector<std::pair<std::string, Blob>> images;
  std::vector<gen_art::MaterialDesc> materials;
  std::array<std::vector<Primitive>, 3> groups;
};
Blob stage_glb(const StageModel& model, const std::string& root);
// The textured role materials of material-02 on ground and walls, flat fallbacks on trim and tops.
StageModel material02_model(const TerrainMeshes& meshes, const std::array<Blob, 9>& images);
Blob material02_glb(const TerrainMeshes& meshes, const std::string& root, const std::array<Blob, 9>& images);

// A face is a pair of consecutive triangles of a primitive. Moves the faces (indices into the
// primitive's faces) of group `group`, primitive `primitive` to a new primitive of `material`.
void move_faces(StageModel& model, std::size_t group, std::size_t primitive, const std::vector<std::size_t>& faces,
                int material);
struct Face {
  std::size_t index;                // among its primitive's faces
  std::vector<glm::vec3> points;    // its six corners, in index order
  glm::vec3 normal;
  glm::vec3 centre;
  double area = 0.0;
};
std::vector<Face> faces_of(const gen_art::Mesh& mesh);
// Triangles per role (by facing) and kind (textured or flat material).
client::t_map_review::RoleCounts role_counts(const StageModel& model);

}  // namespace brindlemar::gen_t_candidates
