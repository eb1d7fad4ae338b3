#pragma once
// Mouse look: the frame's mouse motion turns LookState while the cursor is locked to the window.
#include <deque>

#include "client/camera/camera.hpp"
#include "client/camera/mouse_sensitivity.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client {

inline constexpr float kLookRadiansPerCount = 0.0022f;
inline constexpr float kPitchLimit = 1.5207964f;  // a little short of straight up or down
inline constexpr float kTurnCapRadiansPerSec = 2.6844664f;
inline constexpr double kSmoothingWindowSecs = 1.0 / 30.0;

// Motion of earlier frames still being spread over their 1/30 s.
struct MouseSmoother {
  struct Sample {
    double start = 0.0;  // seconds of the frame clock
    engine::Vec2 motion{0.0f};
  };
  std::deque<Sample> samples;

  // The motion this frame uses after adding (dx, dy) that arrived in the frame [now - delta, now).
  engine::Vec2 take(double now, double delta, engine::Vec2 motion);
};

// The frame's yaw and pitch change for a motion; `delta_secs` bounds the yaw when the turn cap is on.
void turn_look(LookState& look, const MouseSensitivity& sensitivity, engine::Vec2 motion, float delta_secs);

namespace camera {

void mouse_look(engine::ecs::Res<engine::app::Time<>> time,
                engine::ecs::Res<engine::window::AccumulatedMouseMotion> mouse,
                engine::ecs::Res<MouseSensitivity> sensitivity,
                engine::ecs::Query<const engine::window::CursorOptions&, engine::ecs::With<engine::window::PrimaryWindow>>
                    windows,
                engine::ecs::ResMut<LookState> look, engine::ecs::Local<MouseSmoother> smoother);

}  // namespace camera

}  // namespace brindlemar::client
