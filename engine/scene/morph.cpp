/*
 * Adds the offsets of each morph target, scaled by its weight, onto the vertex arrays of the mesh
 * it is given. The sums land in place, so a second call on the same mesh adds to the first; start
 * from the base mesh each time.
 */
#include "engine/scene/morph.hpp"

#include <algorithm>

namespace engine::scene {
namespace {

void add(std::vector<Vec3>& out, const std::vector<Vec3>& offsets, float weight) {
  if (offsets.size() != out.size()) return;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] += weight * offsets[i];
}

}  // namespace

void apply_morph_targets(render::Mesh& mesh, const std::vector<MorphTarget>& targets, std::span<const float> weights) {
  // Offsets carry no w, so tangents are summed as xyz copies and rejoined with their own w at the
  // end.
  std::vector<Vec3> tangents(mesh.tangents.size());
  for (std::size_t i = 0; i < tangents.size(); ++i) tangents[i] = Vec3(mesh.tangents[i]);
  const std::size_t n = std::min(targets.size(), weights.size());
  for (std::size_t t = 0; t < n; ++t) {
    if (weights[t] == 0.0f) continue;
    add(mesh.positions, targets[t].positions, weights[t]);
    add(mesh.normals, targets[t].normals, weights[t]);
    add(tangents, targets[t].tangents, weights[t]);
  }
  for (std::size_t i = 0; i < tangents.size(); ++i) mesh.tangents[i] = Vec4(tangents[i], mesh.tangents[i].w);
}

}  // namespace engine::scene
