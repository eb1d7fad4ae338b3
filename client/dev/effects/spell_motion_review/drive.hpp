#pragma once
// The review's two exclusive systems: the start-up set-up and the once-per-frame capture driver.
#include "client/dev/effects/spell_motion_review/review.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_motion_review {

// Start-up: the checks, the evidence directory, the provenance, the "start" event and `Review`.
void setup(engine::ecs::World& world);

// Post-update: the burst (or the terminal variant), the pass rule and, at the end, the summary and
// the exit.
void capture(engine::ecs::World& world);

// The burst's pass rule over the review and which of its PNGs are complete.
bool burst_passes(const Review& review, std::uint64_t complete_pngs);

core::json::Value burst_summary(const Review& review, bool pass, double real, std::uint64_t complete_pngs);

// Writes summary.json (compact, then a newline) and the exit: success only when it was written and
// the run passed.
void finish(engine::ecs::World& world, Review& review, const core::json::Value& summary, bool pass);

}  // namespace brindlemar::client::spell_motion_review
