#include "engine/physics/plugin.hpp"

#include "engine/ecs/observer.hpp"

namespace engine::physics {

void sync_bodies(
    ecs::Query<ecs::Entity, const RigidBody&, const Collider&, const scene::Transform&,
               ecs::Or<ecs::Changed<RigidBody>, ecs::Changed<Collider>, ecs::Changed<scene::Transform>>>
        bodies,
    ecs::ResMut<PhysicsWorld> world) {
  for (auto [entity, kind, collider, at] : bodies) world->place(entity, kind, collider, at);
}

void step_physics(ecs::ResMut<PhysicsWorld> world, ecs::Res<app::Time<app::Fixed>> time) {
  world->step(time->delta_secs());
}

void drop_body_without_rigid_body(ecs::Trigger<ecs::OnRemove, RigidBody> trigger,
                                  std::optional<ecs::ResMut<PhysicsWorld>> world) {
  if (world) (*world)->remove(trigger.entity());
}

void drop_body_without_collider(ecs::Trigger<ecs::OnRemove, Collider> trigger,
                                std::optional<ecs::ResMut<PhysicsWorld>> world) {
  if (world) (*world)->remove(trigger.entity());
}

void PhysicsPlugin::build(app::App& app) const {
  app.insert_resource(PhysicsWorld(length_unit));
  app.add_observer(drop_body_without_rigid_body);
  app.add_observer(drop_body_without_collider);
  app.configure_sets(app::FixedPostUpdate, app::sets(PhysicsSet::Sync, PhysicsSet::Step).chain());
  app.add_systems(app::FixedPostUpdate, app::system(sync_bodies).in_set(PhysicsSet::Sync),
                  app::system(step_physics).in_set(PhysicsSet::Step));
}

void PhysicsPlugins::add_to(app::PluginGroupBuilder& group) const { group.add(PhysicsPlugin{}); }

}  // namespace engine::physics
