/*
 * Flattens a glTF scene into world-space triangles and finds the faces that a vertical line
 * crosses. Vertices are read from the raw buffers, carried through the accumulated node transforms
 * and collected with their material names. The index then sorts them into square cells over x and
 * z, so a query tests one cell's triangles instead of the whole model. Hits point into the index's
 * own triangle list, so the index must outlive them.
 */
#include "tools/gen_art/tests/map_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <tiny_gltf.h>

namespace brindlemar::gen_art::test {

namespace {

// T must match the accessor's component type, because the bytes are copied without conversion.
template <typename T>
T read(const tinygltf::Model& m, const tinygltf::Accessor& a, std::size_t i, int component) {
  const auto& v = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
  const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  // A zero stride means tightly packed elements: three 4-byte floats give 12.
  const std::size_t stride = v.byteStride ? v.byteStride : static_cast<std::size_t>(comps * size);
  const unsigned char* p = m.buffers[static_cast<std::size_t>(v.buffer)].data.data() + v.byteOffset + a.byteOffset +
                           i * stride + static_cast<std::size_t>(component * size);
  T out{};
  std::memcpy(&out, p, sizeof(T));
  return out;
}

glm::mat4 local(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    glm::mat4 m;
    // Both glTF and glm store columns first, so element 13 lands in m[3][1], the y translation.
    for (int k = 0; k < 16; ++k) m[k / 4][k % 4] = static_cast<float>(n.matrix[static_cast<std::size_t>(k)]);
    return m;
  }
  // Each factor multiplies on the right, so a point is scaled first, then rotated, then moved.
  glm::mat4 m(1.0f);
  if (n.translation.size() == 3) m = glm::translate(m, glm::vec3(n.translation[0], n.translation[1], n.translation[2]));
  if (n.rotation.size() == 4)
    m *= glm::mat4_cast(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                  static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
  if (n.scale.size() == 3) m = glm::scale(m, glm::vec3(n.scale[0], n.scale[1], n.scale[2]));
  return m;
}

}  // namespace

std::vector<Triangle> world_triangles(const tinygltf::Model& m, const std::function<bool(const std::string&)>& keep) {
  std::vector<Triangle> out;
  std::function<void(int, const glm::mat4&)> walk = [&](int ni, const glm::mat4& parent) {
    const auto& node = m.nodes[static_cast<std::size_t>(ni)];
    const glm::mat4 g = parent * local(node);
    // The filter drops only this node's own mesh; its children are still walked.
    if (node.mesh >= 0 && (!keep || keep(node.name)))
      for (const auto& prim : m.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
        const auto& pos = m.accessors[static_cast<std::size_t>(prim.attributes.at("POSITION"))];
        const auto& idx = m.accessors[static_cast<std::size_t>(prim.indices)];
        const std::string material = prim.material >= 0 ? m.materials[static_cast<std::size_t>(prim.material)].name : "";
        auto vertex = [&](std::size_t k) {
          std::uint32_t i = 0;
          if (idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) i = read<std::uint16_t>(m, idx, k, 0);
          else i = read<std::uint32_t>(m, idx, k, 0);
          const glm::vec3 p(read<float>(m, pos, i, 0), read<float>(m, pos, i, 1), read<float>(m, pos, i, 2));
          return glm::vec3(g * glm::vec4(p, 1.0f));
        };
        // An incomplete last triple is dropped: 7 indices give two triangles.
        for (std::size_t k = 0; k + 2 < idx.count; k += 3) out.push_back({vertex(k), vertex(k + 1), vertex(k + 2), material});
      }
    for (int c : node.children) walk(c, g);
  };
  const int scene = m.defaultScene >= 0 ? m.defaultScene : 0;
  for (int r : m.scenes[static_cast<std::size_t>(scene)].nodes) walk(r, glm::mat4(1.0f));
  return out;
}

TriangleIndex::TriangleIndex(std::vector<Triangle> triangles, float cell) : triangles_(std::move(triangles)), cell_(cell) {
  glm::vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
  for (const auto& t : triangles_)
    for (const glm::vec3& p : {t.a, t.b, t.c}) {
      lo = glm::min(lo, glm::vec2(p.x, p.z));
      hi = glm::max(hi, glm::vec2(p.x, p.z));
    }
  // The grid stays 0 by 0 here, so every query returns before it touches a bucket.
  if (triangles_.empty()) return;
  // One spare cell on the low side. With cell 2 and x from 0 to 10, lo_.x is -2, nx_ is 8, and
  // triangles use columns 1 to 6.
  lo_ = lo - glm::vec2(cell);
  nx_ = static_cast<int>((hi.x - lo_.x) / cell) + 2;
  nz_ = static_cast<int>((hi.y - lo_.y) / cell) + 2;
  buckets_.resize(static_cast<std::size_t>(nx_ * nz_));
  for (std::uint32_t k = 0; k < triangles_.size(); ++k) {
    const auto& t = triangles_[k];
    const float x0 = std::min({t.a.x, t.b.x, t.c.x}), x1 = std::max({t.a.x, t.b.x, t.c.x});
    const float z0 = std::min({t.a.z, t.b.z, t.c.z}), z1 = std::max({t.a.z, t.b.z, t.c.z});
    // A triangle is listed in every cell its bounding box touches, which is why a query needs only
    // the one cell holding its point.
    for (int j = static_cast<int>((z0 - lo_.y) / cell); j <= static_cast<int>((z1 - lo_.y) / cell); ++j)
      for (int i = static_cast<int>((x0 - lo_.x) / cell); i <= static_cast<int>((x1 - lo_.x) / cell); ++i)
        buckets_[static_cast<std::size_t>(j * nx_ + i)].push_back(k);
  }
}

std::vector<VerticalHit> TriangleIndex::vertical(float x, float z) const {
  std::vector<VerticalHit> hits;
  const int i = static_cast<int>((x - lo_.x) / cell_), j = static_cast<int>((z - lo_.y) / cell_);
  if (i < 0 || j < 0 || i >= nx_ || j >= nz_) return hits;
  for (std::uint32_t k : buckets_[static_cast<std::size_t>(j * nx_ + i)]) {
    const Triangle& t = triangles_[k];
    const float d = (t.b.x - t.a.x) * (t.c.z - t.a.z) - (t.c.x - t.a.x) * (t.b.z - t.a.z);
    // d is twice the signed area seen from above. It vanishes for upright faces, which have no
    // single height over a point.
    if (std::fabs(d) < 1e-9f) continue;
    const float w1 = ((x - t.a.x) * (t.c.z - t.a.z) - (t.c.x - t.a.x) * (z - t.a.z)) / d;
    const float w2 = ((t.b.x - t.a.x) * (z - t.a.z) - (x - t.a.x) * (t.b.z - t.a.z)) / d;
    const float w0 = 1.0f - w1 - w2;
    // The slack keeps points on an edge. Where two triangles share that edge both may report a
    // hit, at the same height.
    if (w0 < -1e-6f || w1 < -1e-6f || w2 < -1e-6f) continue;
    const float y = w0 * t.a.y + w1 * t.b.y + w2 * t.c.y;
    // The winding decides the side: a (0,0,0), b (0,0,1), c (1,0,0) has normal (0,1,0) and looks
    // up.
    hits.push_back({y, glm::cross(t.b - t.a, t.c - t.a).y > 0.0f, &t});
  }
  std::sort(hits.begin(), hits.end(), [](const VerticalHit& a, const VerticalHit& b) { return a.y < b.y; });
  return hits;
}

}  // namespace brindlemar::gen_art::test
