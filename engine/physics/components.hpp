#pragma once
// What an entity says about its body: that it has one, and its shape. Plain data; the physics world
// (world.hpp) turns an entity with all three of RigidBody, Collider and a Transform into a body of
// the collision world, placed by that Transform, and drops the body with the entity.
#include <cstdint>

#include "engine/base/math.hpp"

namespace engine::physics {

// How a body moves. The arenas need only bodies that never move by themselves; a static body still
// follows its entity's Transform when that is written.
enum class RigidBody : std::uint8_t { Static };

// The body's shape, in the entity's own space: a box centred on the entity, scaled by its Transform.
struct Collider {
  Vec3 half_extents{0.5f};

  static Collider cuboid(float hx, float hy, float hz) { return Collider{Vec3(hx, hy, hz)}; }
  bool operator==(const Collider&) const = default;
};

}  // namespace engine::physics
