#pragma once
// The rune motion review's camera operator and judge: frame captures at a fixed cadence from the
// first trigger visual until 1.1 s of trigger time, one observer per screenshot, then the seven
// checks, review.json and the exit.
#include <filesystem>
#include <string>

#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/runes/rune_motion_review/review.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::rune_motion_review {

void capture_and_finish(engine::ecs::World& world);
// One pass on a review taken out of the world; true once the verdict was written.
void capture_step(engine::ecs::World& world, Review& review, const Now& now);

// Whether a capture is due at `trigger_now` (the trigger's clock, review.hpp).
bool request_due(const Review& review, double trigger_now);

// The screenshot observer's work, on the review: saves `image` to `path`, judges it, records it.
void record_callback(Review& review, const engine::render::Image& image, const std::filesystem::path& path,
                     const std::string& name, std::uint64_t request_id, std::uint32_t frame, double real_seconds);

struct Checks {
  bool cleanup = false, materials = false, outcomes = false, late_fade = false, motion = false, audio = false,
       captures = false;
};
Checks run_checks(engine::ecs::World& world, const Review& review);

// The seven fixed notes of review.json; the two on the game clock say it was stepped when the run's
// capture clock engaged.
core::json::Array limit_notes(const review::CaptureClock* capture);

core::json::Value review_document(engine::ecs::World& world, const Review& review, const Checks& checks, bool pass);

}  // namespace brindlemar::client::rune_motion_review
