/*
 * Adds the angle of each twist aimed at the living local player to the look's yaw; twists for
 * other targets are read and dropped.
 */
#include "client/camera/heading_twists.hpp"

namespace brindlemar::client::camera {

using namespace engine;

void apply_heading_twists(ecs::MessageReader<sim::HeadingTwisted> twists,
                          ecs::Query<ecs::Entity, ecs::With<LocalPlayer>, ecs::Without<sim::Respawning>> living,
                          ecs::ResMut<LookState> look) {
  for (const sim::HeadingTwisted& twist : twists.read())
    if (living.contains(twist.target)) look->yaw += twist.angle;
}

}  // namespace brindlemar::client::camera
