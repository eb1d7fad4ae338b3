/*
 * Moves the first-person camera by the offset between the player's smoothed position and its
 * latest tick position. A respawn puts an EyeSnap on the player, which suspends that shift until
 * expire_eye_snap has counted it down.
 */
#include "client/net/eye.hpp"

namespace brindlemar::client {

void snap_eye_on_respawn(engine::ecs::Trigger<engine::ecs::OnRemove, sim::Respawning> trigger,
                         engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>,
                                            engine::ecs::With<FrameInterpolatedTransform>>
                             local,
                         engine::ecs::Commands commands) {
  // Other entities lose Respawning too; the query lets through just the local player with
  // smoothing on.
  if (local.contains(trigger.entity())) commands.entity(trigger.entity()).insert(EyeSnap{kEyeSnapTicks});
}

void expire_eye_snap(engine::ecs::Query<SnappingEye> snaps, engine::ecs::Commands commands) {
  for (auto eye : snaps) {
    const std::uint8_t before = eye.snap->ticks;
    // From 2, the first tick leaves 1 and the second removes the component. The guard keeps a
    // count of 0 from wrapping round to 255.
    if (before > 0) eye.snap->ticks = static_cast<std::uint8_t>(before - 1);
    if (before <= 1) commands.entity(eye.entity).remove<EyeSnap>();
  }
}

void follow_frame_interpolated_eye(
    engine::ecs::Query<EyePlayer, engine::ecs::With<LocalPlayer>, engine::ecs::With<FrameInterpolatedTransform>> players,
    engine::ecs::Query<engine::scene::Transform&, engine::ecs::With<PlayerCamera>, engine::ecs::Without<LocalPlayer>>
        cameras) {
  const auto player = players.single();
  auto camera = cameras.single();
  if (!player || !camera || !player->history.current) return;
  const engine::Vec3 current = player->history.current->translation;
  const bool teleported =
      player->history.previous && glm::distance(player->history.previous->translation, current) > kTeleportDistance;
  // With the tick position at x = 10 and the smoothed one at 9.6, the camera moves by -0.4. The
  // shift is added, so the camera must have been placed afresh this frame, or shifts would pile
  // up.
  const engine::Vec3 delta = player->transform.translation - current;
  if (player->snapping || teleported || (delta.x == 0.0f && delta.y == 0.0f && delta.z == 0.0f)) return;
  camera->translation += delta;
}

}  // namespace brindlemar::client
