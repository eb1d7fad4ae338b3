#pragma once
// The capture clock of a review run. BRINDLEMAR_CAPTURE_STEP asks that, from a few frames before the
// review's cast or trigger, the game clock advance by one step per rendered frame whatever the wall
// clock did (`Time<Virtual>::capture`), so a renderer slower than the moments a review judges still
// draws each of them; the real clock, and every deadline read on it, stays real. The review decides
// the moment, in a step of its own; this holds the table of steps, the request a review keeps, the one
// line logged at engagement and the one key its evidence adds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/base/env.hpp"
#include "engine/app/time.hpp"
#include "engine/base/result.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::review {

inline constexpr core::Knob kCaptureStepVar = core::Knob::CaptureStep;
// The evidence key that records the step, in seconds of game time per rendered frame.
inline constexpr std::string_view kCaptureStepKey = "capture_step_seconds";

struct CaptureStep {
  std::string_view text;                    // "1/120", as the knob writes it
  std::uint32_t frames_per_fixed_step = 1;  // the fixed step of 1/60 s shared over this many frames
  double seconds() const { return 1.0 / (60.0 * frames_per_fixed_step); }
};

// The step the knob names: none when it is unset; an error naming the accepted values otherwise.
// Start-up asks it of every run that sets the knob, so a value outside the table is refused even
// where no review would read it.
engine::Result<std::optional<CaptureStep>> requested_capture_step(const Env& env);

// A review's request for the capture clock, inserted at its start-up when the knob is set; the
// review's own step engages it.
struct CaptureClock {
  CaptureStep step;
  std::string prefix;  // the review's log prefix
  bool engaged = false;
};

// Engages the clock once and logs "<prefix>: capture clock engaged at frame N: <step> s of game time
// per rendered frame"; later calls do nothing.
void engage_capture(engine::app::Time<engine::app::Virtual>& clock, CaptureClock& request, std::uint32_t frame);

// Once start-up has run every review's set-up: when none of them asked for the clock, says once that
// the knob set to `step` is ignored, so a run that meant to step the game clock is not silently real.
void warn_if_no_review_asks(const engine::ecs::World& world, std::string_view step);

}  // namespace brindlemar::client::review
