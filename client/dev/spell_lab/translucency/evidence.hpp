#pragma once
// The review's evidence: frame samples in the idle and active windows, one observation and one
// screenshot per stage, and the verdict in result.json with the exit.
#include <optional>

#include "client/dev/spell_lab/translucency/review.hpp"
#include "client/effects/vfx/observation.hpp"
#include "engine/app/app.hpp"
#include "engine/diagnostics/store.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_lab::translucency {

// Appends one sample to the active or idle window, unless a capture is in flight or just came back.
void frame_sample(Review& review, const engine::diagnostics::DiagnosticsStore* diagnostics, bool active,
                  const vfx::VfxSnapshot& snapshot, double now);

// Requests the next stage's screenshot with its observation; false while one is pending or without a
// single primary window (then the failure "window missing").
bool request_shot(engine::ecs::World& world, Review& review, const vfx::VfxSnapshot& snapshot, double now);

// What the screenshot's callback records.
void shot_saved(Review& review, std::size_t index, double now);

// The verdict over the evidence as it stands; files are read from the review's directory.
bool passed(const Review& review);
// The result object written to result.json.
core::json::Value result(const Review& review, bool passed);

// Writes result.json, logs the result and returns the exit; none when the review already finished.
std::optional<engine::app::AppExit> finish(Review& review);

}  // namespace brindlemar::client::spell_lab::translucency
