#pragma once
// The optional per-frame logs of a match: frame spikes above a threshold (BRINDLEMAR_LOG_SPIKES),
// the camera's yaw against raw mouse motion (BRINDLEMAR_LOG_LOOK) and every projectile's position
// (BRINDLEMAR_LOG_PROJECTILE_MOTION).
#include "client/camera/camera.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/input.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::diagnostics {

// The spike log's threshold in milliseconds.
struct FrameSpikeThreshold {
  float ms = 0.0f;
};

// Whether a frame of `delta_secs` is a spike above `threshold_ms` (strictly), and its milliseconds.
bool is_frame_spike(float delta_secs, float threshold_ms);

void log_frame_spikes(engine::ecs::Res<FrameSpikeThreshold> threshold,
                      engine::ecs::Res<engine::app::Time<engine::app::Real>> real);

void log_look(engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
              engine::ecs::Res<engine::window::AccumulatedMouseMotion> motion,
              engine::ecs::Res<engine::window::ButtonInput<engine::window::MouseButton>> buttons,
              engine::ecs::Query<const engine::scene::GlobalTransform&, engine::ecs::With<PlayerCamera>> cameras);

void log_projectile_motion(
    engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
    engine::ecs::Query<engine::ecs::Entity, const engine::scene::Transform&, engine::ecs::With<sim::Projectile>> projectiles);

}  // namespace brindlemar::client::diagnostics
