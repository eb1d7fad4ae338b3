/*
 * Keeps GL vertex arrays for meshes in two maps: one entry per mesh asset, and one per entity
 * whose mesh is morphed. Asset events only mark entries dirty or free them; the upload itself
 * waits until a mesh is next asked for. Both paths share one upload routine that refills an entry
 * in place, and morphed copies not requested since the last end_frame are freed by the next one.
 */
#include "engine/render/gl/mesh_cache.hpp"

#include <atomic>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/render/program_key.hpp"
#include "engine/scene/morph.hpp"

namespace engine::render::gl {
namespace {

void free_mesh(GpuMesh& m) {
  glDeleteVertexArrays(1, &m.vao);
  glDeleteBuffers(static_cast<GLsizei>(m.vbo.size()), m.vbo.data());
  if (m.ebo) glDeleteBuffers(1, &m.ebo);
  // The reset zeroes the vertex array name, which is how upload tells that it must create new
  // objects.
  m = GpuMesh{};
}

void upload(GpuMesh& g, const Mesh& m) {
  // Names are created once and reused, so a re-upload changes the contents but not the handles.
  if (!g.vao) {
    glCreateVertexArrays(1, &g.vao);
    glCreateBuffers(static_cast<GLsizei>(g.vbo.size()), g.vbo.data());
    glCreateBuffers(1, &g.ebo);
  }
  static std::atomic<std::uint64_t> uploads_ever{0};
  g.dirty = false;
  // Counted up before use, so the first upload is 1 and 0 is left for a mesh never uploaded.
  g.version = ++uploads_ever;
  g.layout = vertex_layout_of(m);
  g.vertex_count = static_cast<std::uint32_t>(m.positions.size());
  // Each attribute has its own tightly packed buffer, and its location doubles as the binding
  // index. Respecifying the whole store lets the vertex count change between uploads.
  auto attr = [&](GLuint loc, GLuint buf, const void* data, std::size_t bytes, GLint comps, GLenum type, bool integer,
                  GLsizei stride) {
    glNamedBufferData(buf, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
    glVertexArrayVertexBuffer(g.vao, loc, buf, 0, stride);
    // Joint indices take the integer format so the shader receives them as integers; the plain
    // format would convert them to floats.
    if (integer) glVertexArrayAttribIFormat(g.vao, loc, comps, type, 0);
    else glVertexArrayAttribFormat(g.vao, loc, comps, type, GL_FALSE, 0);
    glVertexArrayAttribBinding(g.vao, loc, loc);
    glEnableVertexArrayAttrib(g.vao, loc);
  };
  attr(0, g.vbo[0], m.positions.data(), m.positions.size() * sizeof(Vec3), 3, GL_FLOAT, false, sizeof(Vec3));
  if (g.layout & vertex_attr::kNormal)
    attr(1, g.vbo[1], m.normals.data(), m.normals.size() * sizeof(Vec3), 3, GL_FLOAT, false, sizeof(Vec3));
  if (g.layout & vertex_attr::kUv0)
    attr(2, g.vbo[2], m.uv0.data(), m.uv0.size() * sizeof(Vec2), 2, GL_FLOAT, false, sizeof(Vec2));
  if (g.layout & vertex_attr::kColor)
    attr(3, g.vbo[3], m.colors.data(), m.colors.size() * sizeof(Vec4), 4, GL_FLOAT, false, sizeof(Vec4));
  if (g.layout & vertex_attr::kTangent)
    attr(4, g.vbo[4], m.tangents.data(), m.tangents.size() * sizeof(Vec4), 4, GL_FLOAT, false, sizeof(Vec4));
  if (g.layout & vertex_attr::kJoints) {
    attr(5, g.vbo[5], m.joint_indices.data(), m.joint_indices.size() * sizeof(glm::u16vec4), 4, GL_UNSIGNED_SHORT,
         true, sizeof(glm::u16vec4));
    attr(6, g.vbo[6], m.joint_weights.data(), m.joint_weights.size() * sizeof(Vec4), 4, GL_FLOAT, false,
         sizeof(Vec4));
  }
  g.index_count = static_cast<std::uint32_t>(m.indices.size());
  if (!m.indices.empty()) {
    // 16-bit indices reach 65535, so 65536 vertices still fit and 65537 need 32 bits; wide_indices
    // forces the wide form for smaller meshes.
    const bool wide = m.wide_indices || m.positions.size() > 65536;
    if (wide) {
      glNamedBufferData(g.ebo, static_cast<GLsizeiptr>(m.indices.size() * 4), m.indices.data(), GL_DYNAMIC_DRAW);
      g.index_type = GL_UNSIGNED_INT;
    } else {
      std::vector<std::uint16_t> narrow(m.indices.begin(), m.indices.end());
      glNamedBufferData(g.ebo, static_cast<GLsizeiptr>(narrow.size() * 2), narrow.data(), GL_DYNAMIC_DRAW);
      g.index_type = GL_UNSIGNED_SHORT;
    }
    glVertexArrayElementBuffer(g.vao, g.ebo);
  }
  switch (m.topology) {
    case PrimitiveTopology::TriangleList: g.mode = GL_TRIANGLES; break;
    case PrimitiveTopology::TriangleStrip: g.mode = GL_TRIANGLE_STRIP; break;
    case PrimitiveTopology::LineList: g.mode = GL_LINES; break;
    case PrimitiveTopology::LineStrip: g.mode = GL_LINE_STRIP; break;
    case PrimitiveTopology::PointList: g.mode = GL_POINTS; break;
  }
}

}  // namespace

// Deletes GL objects, so the context must still be current when the cache is destroyed.
MeshCache::~MeshCache() {
  for (auto& [id, m] : meshes_) free_mesh(m);
  for (auto& [e, m] : morphed_) free_mesh(m.gpu);
}

void MeshCache::apply_events(ecs::World& w) {
  auto* events = w.messages<asset::AssetEvent<Mesh>>();
  if (!events) return;
  for (const auto& e : events->read(cursor_)) {
    // Checked before the lookup below, because a mesh drawn only in morphed form has no entry in
    // meshes_. Any kind of event on the base mesh makes its copies stale.
    for (auto& [entity, m] : morphed_)
      if (m.base == e.id) m.gpu.dirty = true;
    auto it = meshes_.find(e.id);
    if (it == meshes_.end()) continue;
    // A modified mesh keeps its objects and its address; only removal frees them and ends the life
    // of pointers from get.
    if (e.kind == asset::AssetEvent<Mesh>::Kind::Modified) it->second.dirty = true;
    else if (e.kind == asset::AssetEvent<Mesh>::Kind::Removed) {
      free_mesh(it->second);
      meshes_.erase(it);
    }
  }
}

GpuMesh* MeshCache::get(asset::AssetId<Mesh> id, const Mesh& mesh, std::uint64_t& uploads) {
  auto it = meshes_.find(id);
  if (it != meshes_.end() && !it->second.dirty) return &it->second;
  // Finds the dirty entry or inserts an empty one. Growth of an unordered_map doesn't move its
  // elements, so pointers handed out earlier survive the insertion.
  GpuMesh& g = meshes_[id];
  upload(g, mesh);
  ++uploads;
  return &g;
}

GpuMesh* MeshCache::morphed(ecs::Entity e, asset::AssetId<Mesh> id, const Mesh& mesh,
                            const std::vector<scene::MorphTarget>& targets, const std::vector<float>& weights,
                            std::uint64_t& uploads) {
  Morphed& m = morphed_[e];
  // Set even when nothing is uploaded, or end_frame would free a copy that is still being drawn.
  m.used = true;
  // A new entry has no vertex array and so fails the first test. Targets are compared by address,
  // weights by value.
  if (m.gpu.vao && !m.gpu.dirty && m.base == id && m.targets == &targets && m.weights == weights) return &m.gpu;
  // Morphing starts from the base mesh each time, so weights don't add up: going from 0.5 to 0.7
  // applies 0.7, not 1.2.
  Mesh copy = mesh;
  scene::apply_morph_targets(copy, targets, weights);
  upload(m.gpu, copy);
  m.base = id;
  m.targets = &targets;
  m.weights = weights;
  ++uploads;
  return &m.gpu;
}

void MeshCache::end_frame() {
  for (auto it = morphed_.begin(); it != morphed_.end();) {
    // Clearing the flag makes each copy earn its place again next frame; an entity that skips a
    // frame is uploaded anew when it returns.
    if (it->second.used) {
      it->second.used = false;
      ++it;
    } else {
      free_mesh(it->second.gpu);
      it = morphed_.erase(it);
    }
  }
}

}  // namespace engine::render::gl
