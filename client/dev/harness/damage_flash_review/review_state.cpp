// The damage flash review's rules: which stage is due, what a capture must see, when the review ends
// and the result it writes.
#include <spdlog/spdlog.h>

#include "client/dev/harness/damage_flash_review/review.hpp"
#include "client/effects/damage_feedback/strength.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::damage_feedback {

using namespace engine;
namespace json = core::json;

// Decides what the review does next from the state the observation fills in. Stages run in strict
// order: the baseline, timed from the start, then three captures timed from the event, with the
// capture count as index into the table. The finish decision combines evidence, failure, time
// limits and the files on disk into a verdict, and the last function writes it out. The decision
// changes no state, so it can be asked again each frame until it returns a call.
const ReviewStage* DamageReview::next_stage() const {
  if (!baseline_taken) return &kReviewStages[0];
  if (captures >= 3) return nullptr;
  return &kReviewStages[1 + captures];
}

// The baseline is told apart by its address, so the stage passed in must be the table's own
// element, not a copy. Once an event has happened the baseline can no longer fall due.
bool DamageReview::stage_due(const ReviewStage& stage, double now) const {
  if (&stage == &kReviewStages[0]) return started_at && now - *started_at >= stage.delay && !event_at;
  return event_at && now - *event_at >= stage.delay;
}

// Bleeding accepts repeated hits, but a transfer review needs exactly one transfer and no hit.
bool DamageReview::evidence_sufficient() const {
  if (mode == ReviewMode::Bleeding) return actual_hits > 0;
  return actual_hits == 0 && actual_transfers == 1 && actual_transfer_cost > 0.0f;
}

// A capture being requested does not mean its file is written, so each PNG is checked on disk as
// well.
bool DamageReview::captures_complete() const {
  if (!baseline_taken || captures != 3) return false;
  for (const ReviewStage& stage : kReviewStages)
    if (!review::complete_png(dir / (std::string(stage.name) + ".png"))) return false;
  return true;
}

json::Value DamageReview::result(bool passed, bool saved_captures) const {
  return json::Object{{"actual_hits", actual_hits},
                      {"actual_transfer_cost", actual_transfer_cost},
                      {"actual_transfers", actual_transfers},
                      {"event_at", event_at ? json::Value(*event_at) : json::Value()},
                      {"failure", failure ? json::Value(*failure) : json::Value()},
                      {"limits", kReviewLimits},
                      {"mode", name_of(mode)},
                      {"modern_duration_ms", kFadeNs / 1'000'000},
                      {"modern_max_alpha", kMaxAlpha},
                      {"observations", json::Array(observations.begin(), observations.end())},
                      {"passed", passed},
                      {"saved_captures", saved_captures},
                      {"schema", kReviewSchema},
                      {"visual_approval", false}};
}

// The alpha must be exactly 0 when no tint is expected; 0.0001 on a hidden overlay is refused.
bool capture_valid(ReviewMode mode, const ReviewStage& stage, const ReviewActor& actor, const OverlaySeen& overlay) {
  if (actor.respawning || !actor.health_valid || overlay.owner != actor.entity) return false;
  const bool expect_visible = mode == ReviewMode::Bleeding && stage.bleeding_visible;
  if (expect_visible) return overlay.visible && overlay.alpha > 0.0f && overlay.alpha <= kMaxAlpha;
  return !overlay.visible && overlay.alpha == 0.0f;
}

std::optional<FinishCall> finish_decision(const DamageReview& review, double now, bool captures_complete) {
  // Before the first observed step the elapsed time counts as 0.
  const double started = review.started_at.value_or(now);
  const bool sufficient = review.evidence_sufficient();
  const bool failed = review.failure.has_value();
  bool finish = now - started >= kReviewDeadline || failed || (captures_complete && sufficient);
  // Ends a run whose files or evidence stay incomplete after the event.
  if (review.event_at && now - *review.event_at >= kAfterEventLimit) finish = true;
  if (!finish) return std::nullopt;
  return FinishCall{sufficient && !failed && captures_complete, captures_complete};
}

void finish_damage_review(DamageReview& review, bool passed, bool saved_captures,
                          ecs::MessageWriter<app::AppExit>& exit) {
  // Set before the write, so a failed save also ends the review.
  review.finished = true;
  const json::Value result = review.result(passed, saved_captures);
  if (auto err = review::write_result(review.dir, "review-result.json", json::write(result, {.pretty = true}))) {
    ENGINE_ERROR("damage-flash-review: receipt save failed: {}", *err);
    exit.write(app::AppExit::error(1));
    return;
  }
  spdlog::info("damage-flash-review: result {}", review::json_line(result));
  // A passed run asks for no exit and leaves that to the host.
  if (!passed) exit.write(app::AppExit::error(1));
}

}  // namespace brindlemar::client::damage_feedback
