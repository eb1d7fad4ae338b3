#pragma once
// The physics layer as plugins of the app: the collision world as a resource, bodies kept in step
// with their entities, and the world stepped once per fixed step in FixedPostUpdate, after the rules
// have moved things in FixedUpdate.
#include <cstdint>
#include <string_view>

#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/physics/components.hpp"
#include "engine/physics/world.hpp"
#include "engine/scene/transform.hpp"

namespace engine::physics {

// In FixedPostUpdate, chained: bodies placed, then the world stepped.
enum class PhysicsSet : std::uint8_t { Sync, Step };
constexpr std::string_view label_name(PhysicsSet s) { return s == PhysicsSet::Sync ? "Sync" : "Step"; }

struct PhysicsPlugin {
  float length_unit = 1.0f;  // world units per metre
  void build(app::App& app) const;
};

// The group a game adds, so its settings can be replaced: members(PhysicsPlugins{}).set(PhysicsPlugin{..}).
struct PhysicsPlugins {
  void add_to(app::PluginGroupBuilder& group) const;
};

// New bodies, and bodies whose shape, kind or Transform was written since the last run.
void sync_bodies(
    ecs::Query<ecs::Entity, const RigidBody&, const Collider&, const scene::Transform&,
               ecs::Or<ecs::Changed<RigidBody>, ecs::Changed<Collider>, ecs::Changed<scene::Transform>>>
        bodies,
    ecs::ResMut<PhysicsWorld> world);
void step_physics(ecs::ResMut<PhysicsWorld> world, ecs::Res<app::Time<app::Fixed>> time);
// A body goes when its entity loses RigidBody or Collider, despawned or not.
void drop_body_without_rigid_body(ecs::Trigger<ecs::OnRemove, RigidBody> trigger,
                                  std::optional<ecs::ResMut<PhysicsWorld>> world);
void drop_body_without_collider(ecs::Trigger<ecs::OnRemove, Collider> trigger,
                                std::optional<ecs::ResMut<PhysicsWorld>> world);

}  // namespace engine::physics
