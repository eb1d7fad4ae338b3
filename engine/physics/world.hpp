#pragma once
// The collision world: a resource that owns Bullet's world and one body per entity with RigidBody
// and Collider, and answers ray queries against them. Bullet stays behind this header (its types
// never reach the game), so only this library compiles against it and links it.
#include <cstddef>
#include <memory>
#include <optional>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/physics/components.hpp"
#include "engine/scene/transform.hpp"

namespace engine::physics {

struct RayHit {
  ecs::Entity entity;
  float distance = 0.0f;  // along the ray, in the direction's length units
  Vec3 point{0.0f};
  Vec3 normal{0.0f};
};

class PhysicsWorld {
 public:
  // `length_unit` is how many world units make one metre: gravity and Bullet's collision margins are
  // scaled by it.
  explicit PhysicsWorld(float length_unit = 1.0f);
  ~PhysicsWorld();
  PhysicsWorld(PhysicsWorld&&) noexcept;
  PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

  // Adds the entity's body, or reshapes and moves the one it has.
  void place(ecs::Entity entity, RigidBody kind, const Collider& collider, const scene::Transform& at);
  // Drops the entity's body; nothing when it has none.
  void remove(ecs::Entity entity);
  bool contains(ecs::Entity entity) const;
  std::size_t body_count() const;

  // Advances the world by `seconds`, in one step.
  void step(float seconds);

  // The nearest body the ray from `origin` along `direction` (normalised here) meets within
  // `max_distance`; a ray starting inside a body does not meet that body.
  std::optional<RayHit> cast_ray(Vec3 origin, Vec3 direction, float max_distance) const;

 private:
  struct Bullet;
  std::unique_ptr<Bullet> bullet_;
};

}  // namespace engine::physics
