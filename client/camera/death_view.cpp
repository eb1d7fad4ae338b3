/*
 * Follows the local player's death in the DeathView resource and turns it into a camera position
 * and a fog. track_death_view writes the stage, clock and yaw, and the other two systems only read
 * them, so they must run after it to see the current frame's state. death_camera moves the camera
 * in the Dead stage alone, while ghost_fog compares the stage with the fog already on the camera.
 */
#include "client/camera/death_view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/map/arena_traits.hpp"

namespace brindlemar::client {

using namespace engine;

// Eases out along a quarter sine from 1 unit at death to 6 at two seconds; after one second it
// gives (0.707 * 160 + 32) / 32, about 4.5.
float death_camera_distance(float elapsed) {
  if (elapsed >= 2.0f) return kDeathCameraDistance;
  const float s = std::sin(elapsed * std::numbers::pi_v<float> / 4.0f);
  return (s * 160.0f + 32.0f) * 0.03125f;
}

render::DistanceFog ghost_fog_settings() {
  render::DistanceFog fog;
  fog.color = kGhostGrey;
  fog.directional_light_color = render::Color::none();
  fog.directional_light_exponent = 8.0f;
  fog.falloff = render::FogFalloff::linear(-10.0f, 20.0f);
  return fog;
}

namespace camera {

void track_death_view(ecs::Res<app::Time<>> time, ecs::Res<LookState> look, std::optional<ecs::Res<sim::MapDef>> map,
                      ecs::Query<LocalLife, ecs::With<LocalPlayer>> local, ecs::ResMut<DeathView> view) {
  const auto player = local.single();
  const bool dead =
      player && (player->respawning || (player->health && player->health->current <= 0.0f));
  if (!dead) {
    *view = DeathView{};
    return;
  }
  // The first dead frame still finds Alive here, so it zeroes the clock and latches the yaw; later
  // frames only add time. The stage must be set after this test.
  if (view->stage != DeathStage::Alive) {
    view->elapsed += time->delta_secs();
  } else {
    view->elapsed = 0.0f;
    view->yaw = look->yaw;
  }
  const bool ghost_arena = map && sim::is_channel_map((*map)->id);
  // A Respawning component decides by its own countdown; a body that merely has no health left
  // waits the fixed time.
  const bool walked_out = player->respawning ? player->respawning->remaining <= 0.0f : view->elapsed >= kGhostAfterSecs;
  view->stage = ghost_arena && walked_out ? DeathStage::Ghost : DeathStage::Dead;
}

void death_camera(ecs::Res<DeathView> view, std::optional<ecs::Res<sim::MapDef>> map,
                  ecs::Query<const scene::Transform&, ecs::With<LocalPlayer>, ecs::Without<PlayerCamera>> local,
                  ecs::Query<scene::Transform&, ecs::With<PlayerCamera>> cameras) {
  if (view->stage != DeathStage::Dead) return;
  const scene::Transform* body = local.single();
  auto camera = cameras.single();
  if (!body || !camera) return;
  const Quat rotation =
      glm::angleAxis(view->yaw, Vec3(0, 1, 0)) * glm::angleAxis(kDeathCameraPitch, Vec3(1, 0, 0));
  // The view looks along -Z, so +Z under the same rotation leads from the body back to the camera
  // and keeps the body centred.
  const Vec3 back = rotation * Vec3(0.0f, 0.0f, 1.0f);
  float distance = death_camera_distance(view->elapsed);
  // A wall pulls the camera in to 0.1 short of the hit, but not past the body itself.
  if (map && (*map)->grid)
    if (const auto hit = (*map)->grid->ray_impact(body->translation, back, distance))
      distance = std::max(hit->distance - 0.1f, 0.0f);
  scene::Transform& t = camera.get_mut();
  t.translation = body->translation + back * distance;
  t.rotation = rotation;
}

void ghost_fog(ecs::Res<DeathView> view,
               ecs::Query<ecs::Entity, render::Camera&, ecs::Has<render::DistanceFog>, ecs::With<PlayerCamera>> cameras,
               ecs::Commands commands) {
  const bool ghost = view->stage == DeathStage::Ghost;
  for (auto [camera, settings, fogged] : cameras) {
    // The fog component doubles as the record of the switch, so fog and clear colour change only
    // on a transition.
    if (ghost && !fogged) {
      commands.entity(camera).insert(ghost_fog_settings());
      settings->clear_color = render::ClearColorConfig::custom(kGhostGrey);
    } else if (!ghost && fogged) {
      commands.entity(camera).remove<render::DistanceFog>();
      settings->clear_color = render::ClearColorConfig{};
    }
  }
}

}  // namespace camera

}  // namespace brindlemar::client
