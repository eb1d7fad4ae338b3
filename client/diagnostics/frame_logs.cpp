/*
 * Writes a match's optional per-frame measurements to the log: slow frames, camera yaw beside raw
 * mouse motion, and projectile positions. Each logger receives what it reads as ECS parameters,
 * keeps nothing between calls and changes nothing in the world. All of them take the frame's
 * length from the real clock and turn seconds into milliseconds. None reads an environment knob
 * itself.
 */
#include "client/diagnostics/frame_logs.hpp"

#include <spdlog/spdlog.h>

#include <glm/gtc/quaternion.hpp>

#include "core/vec.hpp"

namespace brindlemar::client::diagnostics {

using namespace engine;

// With a threshold of 16, a frame of 0.025 s gives 25 ms and counts.
bool is_frame_spike(float delta_secs, float threshold_ms) { return delta_secs * 1000.0f > threshold_ms; }

void log_frame_spikes(ecs::Res<FrameSpikeThreshold> threshold, ecs::Res<app::Time<app::Real>> real) {
  const float delta = real->delta_secs();
  if (is_frame_spike(delta, threshold->ms)) spdlog::info("frame spike: {:.1f} ms", delta * 1000.0f);
}

void log_look(ecs::Res<app::Time<app::Real>> real, ecs::Res<window::AccumulatedMouseMotion> motion,
              ecs::Res<window::ButtonInput<window::MouseButton>> buttons,
              ecs::Query<const scene::GlobalTransform&, ecs::With<PlayerCamera>> cameras) {
  const float dt_ms = real->delta_secs() * 1000.0f;
  const char* held = buttons->pressed(window::MouseButton::Left) ? "1" : "0";
  // Marks only the frame in which the button went down, while lmb stays 1 for as long as it is
  // held.
  const char* press = buttons->just_pressed(window::MouseButton::Left) ? " PRESS" : "";
  for (const scene::GlobalTransform& camera : cameras) {
    // The 3x3 part drops the translation and leaves the rotation for the quaternion.
    const float yaw = core::yaw_of_quat(glm::quat_cast(glm::mat3(camera.matrix)));
    spdlog::info("look: dt {:.3f} ms yaw {:.5f} raw {:.1f} lmb {}{}", dt_ms, yaw, motion->delta.x, held, press);
  }
}

void log_projectile_motion(ecs::Res<app::Time<app::Real>> real,
                           ecs::Query<ecs::Entity, const scene::Transform&, ecs::With<sim::Projectile>> projectiles) {
  const float dt_ms = real->delta_secs() * 1000.0f;
  for (auto [entity, at] : projectiles)
    spdlog::info("projectile motion: {} dt {:.3f} ms at {:.4f} {:.4f} {:.4f}", entity, dt_ms, at.translation.x,
                 at.translation.y, at.translation.z);
}

}  // namespace brindlemar::client::diagnostics
