#pragma once
// Morph targets applied on the CPU: the base mesh's vertices plus the weighted target offsets.
#include <span>

#include "engine/render_records/mesh.hpp"
#include "engine/scene/scene.hpp"

namespace engine::scene {

// Positions, normals and tangent directions of `mesh` moved by `weights` of `targets` (extra weights
// or targets count as zero; a target attribute whose length differs from the mesh's is ignored).
// Normals and tangents are left for the shader to normalise; tangent handedness is kept.
void apply_morph_targets(render::Mesh& mesh, const std::vector<MorphTarget>& targets, std::span<const float> weights);

}  // namespace engine::scene
