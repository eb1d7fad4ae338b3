#pragma once
// Conjured walls as the other modules see them: the boxes of the standing walls, rebuilt once per step
// for the bots and once for movement. The geometric queries and the wall systems build on these.
#include <cstdint>
#include <vector>

#include "engine/core/math.hpp"
#include "engine/ecs/entity.hpp"

namespace brindlemar::sim {

// One wall box, turned about the vertical axis only.
struct WallShape {
  engine::ecs::Entity entity;
  engine::Vec3 position{0.0f};      // foot point: x, floor height (bottom of the box), z
  float yaw = 0.0f;
  engine::Vec3 half_extents{0.0f};  // half length, half height, half thickness
  friend bool operator==(const WallShape&, const WallShape&) = default;
};

// Resource.
struct WallGeometry {
  std::vector<WallShape> shapes;  // ascending entity order
  std::uint64_t revision = 0;     // +1 each time `shapes` is replaced
  friend bool operator==(const WallGeometry&, const WallGeometry&) = default;
};

}  // namespace brindlemar::sim
