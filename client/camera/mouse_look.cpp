/*
 * Converts mouse motion into yaw and pitch, optionally spread over a short window first.
 * mouse_look passes the motion through MouseSmoother::take when smoothing is on and hands the
 * result to turn_look, which alone changes LookState.
 */
#include "client/camera/mouse_look.hpp"

#include <algorithm>
#include <cmath>

namespace brindlemar::client {

using namespace engine;

Vec2 MouseSmoother::take(double now, double delta, Vec2 motion) {
  if (motion != Vec2(0.0f)) samples.push_back({now - delta, motion});
  Vec2 used(0.0f);
  for (const Sample& s : samples) {
    // Each sample is weighted by the share of its window that this frame covers. At 60 frames per
    // second a motion is used half now and half next frame; a frame longer than the window uses it
    // whole.
    const double overlap = std::min(now, s.start + kSmoothingWindowSecs) - std::max(now - delta, s.start);
    const auto w = static_cast<float>(std::max(overlap, 0.0) / kSmoothingWindowSecs);
    used += s.motion * w;
  }
  std::erase_if(samples, [&](const Sample& s) { return s.start + kSmoothingWindowSecs <= now; });
  return used;
}

void turn_look(LookState& look, const MouseSensitivity& sensitivity, Vec2 motion, float delta_secs) {
  // Yaw grows to the left, so motion to the right must lower it.
  float yaw_change = sensitivity.x * (-kLookRadiansPerCount * motion.x);
  if (sensitivity.turn_cap && std::isfinite(yaw_change)) {
    // At 1/60 s the cap is about 0.045 radians. A negative frame time counts as zero, because
    // clamp needs its bounds in order.
    const float cap = std::max(delta_secs, 0.0f) * kTurnCapRadiansPerSec;
    yaw_change = std::clamp(yaw_change, -cap, cap);
  }
  look.yaw += yaw_change;
  look.pitch =
      std::clamp(look.pitch + (-kLookRadiansPerCount * motion.y) * sensitivity.y, -kPitchLimit, kPitchLimit);
}

namespace camera {

void mouse_look(ecs::Res<app::Time<>> time, ecs::Res<window::AccumulatedMouseMotion> mouse,
                ecs::Res<MouseSensitivity> sensitivity,
                ecs::Query<const window::CursorOptions&, ecs::With<window::PrimaryWindow>> windows,
                ecs::ResMut<LookState> look, ecs::Local<MouseSmoother> smoother) {
  const window::CursorOptions* cursor = windows.single();
  if (!cursor || cursor->grab_mode != window::CursorGrabMode::Locked) {
    // Dropping the pending samples keeps motion from before the release from turning the view
    // after the next lock.
    smoother->samples.clear();
    return;
  }
  Vec2 motion = mouse->delta;
  // A broken device report would turn the view to NaN for good.
  if (!std::isfinite(motion.x) || !std::isfinite(motion.y)) motion = Vec2(0.0f);
  // This runs even without new motion, because earlier samples may still have a share to give.
  if (sensitivity->smoothing) motion = smoother->take(time->elapsed_secs_f64(), time->delta_secs_f64(), motion);
  if (motion == Vec2(0.0f)) return;
  turn_look(*look, *sensitivity, motion, time->delta_secs());
}

}  // namespace camera

}  // namespace brindlemar::client
