#pragma once
// Meshes uploaded as vertex arrays, re-uploaded under the same handle when the store says they changed;
// meshes with morph targets get a vertex array of their own per entity, re-uploaded when its weights
// change.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <unordered_map>

#include "engine/asset/assets.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render_records/mesh.hpp"
#include "engine/scene/scene.hpp"

namespace engine::render::gl {

struct GpuMesh {
  GLuint vao = 0;
  std::array<GLuint, 7> vbo{};
  GLuint ebo = 0;
  std::uint32_t vertex_count = 0, index_count = 0;
  GLenum index_type = GL_UNSIGNED_INT;
  GLenum mode = GL_TRIANGLES;
  std::uint32_t layout = 0;  // vertex_attr bits
  bool dirty = false;
  // Which upload this is, unique over every mesh: a mesh put where a removed one was never looks
  // like the mesh drawn there before.
  std::uint64_t version = 0;
};

class MeshCache {
 public:
  MeshCache() = default;
  ~MeshCache();
  MeshCache(const MeshCache&) = delete;
  MeshCache& operator=(const MeshCache&) = delete;

  // Drops removed meshes and marks modified ones; they are uploaded again on their next use.
  void apply_events(ecs::World& world);
  // The mesh on the GPU, uploaded now if it is new or changed (counted in `uploads`). The pointer
  // stays valid until the mesh is removed.
  GpuMesh* get(asset::AssetId<Mesh> id, const Mesh& mesh, std::uint64_t& uploads);
  // Entity `e`'s copy of mesh `id` with its morph targets applied, uploaded again when the weights,
  // the targets or the mesh change.
  GpuMesh* morphed(ecs::Entity e, asset::AssetId<Mesh> id, const Mesh& mesh,
                   const std::vector<scene::MorphTarget>& targets, const std::vector<float>& weights,
                   std::uint64_t& uploads);
  // Frees the morphed copies that were not drawn this frame.
  void end_frame();

 private:
  struct Morphed {
    GpuMesh gpu;
    asset::AssetId<Mesh> base;
    const std::vector<scene::MorphTarget>* targets = nullptr;
    std::vector<float> weights;
    bool used = false;
  };

  std::unordered_map<asset::AssetId<Mesh>, GpuMesh> meshes_;
  std::unordered_map<ecs::Entity, Morphed> morphed_;
  ecs::MessageCursor cursor_;
};

}  // namespace engine::render::gl
