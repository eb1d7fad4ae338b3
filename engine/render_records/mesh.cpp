/*
 * Bounds a mesh by scanning its positions for the lowest and highest corner, kept as centre and
 * half size.
 */
#include "engine/render_records/mesh.hpp"

namespace engine::render {

std::optional<Aabb> Mesh::compute_aabb() const {
  if (positions.empty()) return std::nullopt;
  Vec3 lo = positions[0], hi = positions[0];
  for (const Vec3& p : positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return Aabb{(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

}  // namespace engine::render
