#pragma once
// Review holds (BRINDLEMAR_REVIEW_HOLD): parts of the local player's view and input pinned during a
// match: the overlay kept shown, a steady turn, the descend input, a fixed movement wish.
#include <optional>
#include <string_view>
#include <utility>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/diagnostics/overlay.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::diagnostics {

struct ReviewHold {
  std::optional<std::pair<float, float>> wish;  // forward, strafe
  std::optional<float> spin;                    // degrees per second
  bool descend = false;
  bool overlay = false;
  friend bool operator==(const ReviewHold&, const ReviewHold&) = default;
};

// The fastest held turn, in radians per second.
inline constexpr float kSpinLimit = 2.6844664f;

// Parts between runs of white space: "descend", "overlay", "wish=<forward>:<strafe>", "spin=<deg/s>".
Startup<ReviewHold> parse_review_hold(std::string_view text);

// Forward along the view at `yaw` plus strafe along its right, not normalised.
engine::Vec3 hold_wish_dir(float forward, float strafe, float yaw);
// The yaw step of one frame of `dt` seconds at `spin` degrees per second, within the turn limit.
float hold_spin_step(float spin, float dt);

void review_hold_overlay(engine::ecs::Res<ReviewHold> hold, engine::ecs::ResMut<OverlayShown> shown,
                         engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<DiagnosticsText>> text);
void review_hold_spin(engine::ecs::Res<ReviewHold> hold, engine::ecs::Res<engine::app::Time<>> time,
                      engine::ecs::ResMut<LookState> look);
void review_hold_inputs(engine::ecs::Res<ReviewHold> hold,
                        engine::ecs::Query<sim::MoveIntent&, engine::ecs::With<LocalPlayer>> local);

}  // namespace brindlemar::client::diagnostics
