#pragma once
// Skinned meshes and their joint palettes, which the renderer uses to skin in the vertex shader.
//
// Contract with the renderer: an entity with SkinnedMesh and JointPalette draws its mesh with
//   world position = sum over k of weight_k * palette[joint_k] * bind position
// where joint_k and weight_k are the mesh's joint_indices and joint_weights (indices into `joints`).
// The palette is already in world space, so the entity's own GlobalTransform is not applied to
// skinned vertices (normals use the inverse transpose of the same blend). The palette is computed in
// PostUpdate (SkinningSystems::JointPalettes, after transform propagation) from the joints'
// GlobalTransform; systems that write a joint's GlobalTransform after propagation order before it.
#include <memory>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"

namespace engine::scene {

struct SkinnedMesh {
  std::vector<ecs::Entity> joints;
  // One per joint, shared between instances of a scene; empty means identity.
  std::shared_ptr<const std::vector<Mat4>> inverse_bindposes;
};

// joint global transform × inverse bind matrix, one per joint; identity for a joint that is gone.
struct JointPalette {
  std::vector<Mat4> matrices;
  bool operator==(const JointPalette&) const = default;
};

enum class SkinningSystems : std::uint8_t { JointPalettes };

void compute_joint_palettes(ecs::World& world);

}  // namespace engine::scene
