#pragma once
// Online, the own player moves at the fixed step and is shown between its last two tick positions;
// the first-person camera follows that smoothed motion, except across a teleport and for two ticks
// after a respawn.
#include <cstdint>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/interpolation.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

// Fixed ticks left in which the eye does not follow the smoothing (after a respawn).
struct EyeSnap {
  std::uint8_t ticks = 2;
};

inline constexpr std::uint8_t kEyeSnapTicks = 2;
inline constexpr float kTeleportDistance = 4.0f;

using FrameInterpolatedTransform = engine::netcode::FrameInterpolated<engine::scene::Transform>;
using TransformHistory = engine::netcode::FrameHistory<engine::scene::Transform>;

struct EyePlayer {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const TransformHistory&, engine::ecs::Has<EyeSnap>>;
  const engine::scene::Transform& transform;
  const TransformHistory& history;
  bool snapping;
};

void snap_eye_on_respawn(engine::ecs::Trigger<engine::ecs::OnRemove, sim::Respawning> trigger,
                         engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>,
                                            engine::ecs::With<FrameInterpolatedTransform>>
                             local,
                         engine::ecs::Commands commands);
struct SnappingEye {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, EyeSnap&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<EyeSnap> snap;
};

// Fixed post-update, not while re-simulating.
void expire_eye_snap(engine::ecs::Query<SnappingEye> snaps, engine::ecs::Commands commands);
// Post-update, after the smoothing wrote the player's transform and before propagation.
void follow_frame_interpolated_eye(
    engine::ecs::Query<EyePlayer, engine::ecs::With<LocalPlayer>, engine::ecs::With<FrameInterpolatedTransform>> players,
    engine::ecs::Query<engine::scene::Transform&, engine::ecs::With<PlayerCamera>, engine::ecs::Without<LocalPlayer>>
        cameras);

}  // namespace brindlemar::client
