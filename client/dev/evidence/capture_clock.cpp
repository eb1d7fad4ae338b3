/*
 * Looks the capture knob's text up in a small table and switches the game clock to the step it
 * names. A review carries the chosen step in its CaptureClock request, whose flag makes engagement
 * happen once. The presence of that request in the world also decides whether the knob is reported
 * as ignored.
 */
#include "client/dev/evidence/capture_clock.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/base/log.hpp"

namespace brindlemar::client::review {

namespace {

// Shares of the fixed step, so that a whole number of frames makes each step the rules run.
constexpr CaptureStep kSteps[] = {{"1/60", 1}, {"1/120", 2}};

}  // namespace

engine::Result<std::optional<CaptureStep>> requested_capture_step(const Env& env) {
  if (!env.is_set(kCaptureStepVar)) return std::optional<CaptureStep>{};
  const auto text = env.text(kCaptureStepVar);
  // Matching is exact against the table's text: "1/120" yields 2 frames per fixed step, and "1/90"
  // falls through to the error below.
  for (const CaptureStep& step : kSteps)
    if (text == step.text) return std::optional<CaptureStep>{step};
  return engine::Error{fmt::format("{} must be {}", core::knob_name(kCaptureStepVar),
                                   core::knob_row(kCaptureStepVar).accepts)};
}

void engage_capture(engine::app::Time<engine::app::Virtual>& clock, CaptureClock& request, std::uint32_t frame) {
  if (request.engaged) return;
  clock.engage_capture(request.step.frames_per_fixed_step);
  request.engaged = true;
  spdlog::info("{}: capture clock engaged at frame {}: {} s of game time per rendered frame", request.prefix, frame,
               request.step.text);
}

void warn_if_no_review_asks(const engine::ecs::World& world, std::string_view step) {
  if (world.contains_resource<CaptureClock>()) return;
  ENGINE_WARN("capture clock: {}={} is ignored: no review of this run steps the game clock (the spell motion, "
              "terminal lifecycle, rune motion and particle reviews do)",
              core::knob_name(kCaptureStepVar), step);
}

}  // namespace brindlemar::client::review
