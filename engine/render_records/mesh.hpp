#pragma once
// CPU-side meshes. They stay on the CPU; a store Modified event makes the renderer re-upload.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/math.hpp"

namespace engine::render {

enum class PrimitiveTopology : std::uint8_t { TriangleList, TriangleStrip, LineList, LineStrip, PointList };

struct Aabb {
  Vec3 center{0.0f};
  Vec3 half_extents{0.0f};
  bool operator==(const Aabb&) const = default;
};

struct Mesh {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;              // empty or one per position
  std::vector<Vec2> uv0;                  // empty or one per position
  std::vector<Vec4> colors;               // empty or one per position (linear RGBA)
  std::vector<glm::u16vec4> joint_indices;  // skinned meshes
  std::vector<Vec4> joint_weights;
  std::vector<Vec4> tangents;
  // Indices; `wide_indices` says whether the GPU form is u32 (else u16).
  std::vector<std::uint32_t> indices;
  bool wide_indices = false;

  std::size_t vertex_count() const { return positions.size(); }
  std::optional<Aabb> compute_aabb() const;
  bool operator==(const Mesh&) const = default;
};

}  // namespace engine::render
