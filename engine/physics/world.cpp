#include "engine/physics/world.hpp"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <map>

namespace engine::physics {

namespace {

constexpr float kGravity = 9.81f;      // metres per second squared
constexpr float kBulletMargin = 0.04f;  // Bullet's own default collision margin, in metres

btVector3 to_bt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
Vec3 from_bt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

btTransform to_bt(const scene::Transform& t) {
  return btTransform(btQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w), to_bt(t.translation));
}

}  // namespace

// One body: its shape and the Bullet object that places it; the object's user pointer leads back here.
struct Body {
  ecs::Entity entity;
  std::unique_ptr<btBoxShape> shape;
  std::unique_ptr<btRigidBody> object;
};

struct PhysicsWorld::Bullet {
  float length_unit;
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::map<ecs::Entity, Body> bodies;

  explicit Bullet(float unit) : length_unit(unit) { world.setGravity(btVector3(0.0f, -kGravity * unit, 0.0f)); }
  ~Bullet() {
    for (auto& [entity, body] : bodies) world.removeRigidBody(body.object.get());
  }

  std::unique_ptr<btBoxShape> box(const Collider& collider, const scene::Transform& at) const {
    auto shape = std::make_unique<btBoxShape>(to_bt(glm::abs(collider.half_extents * at.scale)));
    shape->setMargin(kBulletMargin * length_unit);
    return shape;
  }
};

PhysicsWorld::PhysicsWorld(float length_unit) : bullet_(std::make_unique<Bullet>(length_unit)) {}
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

void PhysicsWorld::place(ecs::Entity entity, RigidBody, const Collider& collider, const scene::Transform& at) {
  auto& bodies = bullet_->bodies;
  auto found = bodies.find(entity);
  if (found == bodies.end()) {
    Body body{entity, bullet_->box(collider, at), nullptr};
    // Mass 0 makes a static body: Bullet never moves it and never integrates it.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, body.shape.get());
    info.m_startWorldTransform = to_bt(at);
    body.object = std::make_unique<btRigidBody>(info);
    found = bodies.emplace(entity, std::move(body)).first;
    found->second.object->setUserPointer(&found->second);
    bullet_->world.addRigidBody(found->second.object.get());
    return;
  }
  // Out of the world and back, so nothing cached about the old shape or place survives.
  Body& body = found->second;
  bullet_->world.removeRigidBody(body.object.get());
  auto shape = bullet_->box(collider, at);
  body.object->setCollisionShape(shape.get());
  body.shape = std::move(shape);
  body.object->setWorldTransform(to_bt(at));
  bullet_->world.addRigidBody(body.object.get());
}

void PhysicsWorld::remove(ecs::Entity entity) {
  const auto found = bullet_->bodies.find(entity);
  if (found == bullet_->bodies.end()) return;
  bullet_->world.removeRigidBody(found->second.object.get());
  bullet_->bodies.erase(found);
}

bool PhysicsWorld::contains(ecs::Entity entity) const { return bullet_->bodies.count(entity) != 0; }

std::size_t PhysicsWorld::body_count() const { return bullet_->bodies.size(); }

void PhysicsWorld::step(float seconds) {
  // No substeps: the caller's fixed step is the world's step.
  bullet_->world.stepSimulation(seconds, 0);
}

std::optional<RayHit> PhysicsWorld::cast_ray(Vec3 origin, Vec3 direction, float max_distance) const {
  const float length = glm::length(direction);
  if (!(length > 0.0f) || !(max_distance > 0.0f) || !std::isfinite(max_distance)) return std::nullopt;
  const Vec3 unit = direction / length;
  const btVector3 from = to_bt(origin), to = to_bt(origin + unit * max_distance);
  btCollisionWorld::ClosestRayResultCallback nearest(from, to);
  bullet_->world.rayTest(from, to, nearest);
  if (!nearest.hasHit()) return std::nullopt;
  const auto* body = static_cast<const Body*>(nearest.m_collisionObject->getUserPointer());
  return RayHit{body->entity, static_cast<float>(nearest.m_closestHitFraction) * max_distance,
                from_bt(nearest.m_hitPointWorld), from_bt(nearest.m_hitNormalWorld)};
}

}  // namespace engine::physics
