// The damage flash review's frame: a capture of the window when a stage is due and every scene is
// in place, the overlay checked against what the stage expects, then the finishing rules.
#include <spdlog/spdlog.h>

#include "client/dev/harness/damage_flash_review/review.hpp"
#include "client/dev/evidence/capture.hpp"

namespace brindlemar::client::damage_feedback {

using namespace engine;
namespace json = core::json;

// Without the asset server or the spawner nothing can be confirmed, so the answer is yes only when
// there are no scene roots to wait for. With both present, one unfinished root is enough to hold
// back a capture.
bool ReviewAssets::ready() {
  if (!server || !spawner) return roots.is_empty();
  for (const ReviewSceneRoot& r : roots)
    if (!(*server)->is_loaded_with_dependencies(r.root.scene) || !r.instance ||
        !(*spawner)->instance_is_ready(r.instance->id))
      return false;
  return true;
}

namespace {

// Without a primary window the three window fields keep their default value, as the age does
// before any event, so every key is present in each observation.
json::Value observation(const ReviewStage& stage, double now, std::optional<double> age, const ReviewActor& actor,
                        const OverlaySeen& overlay, bool valid, const std::filesystem::path& path,
                        ReviewWindow& window) {
  const window::Window* primary = window.primary.single();
  json::Value device_scale, logical, physical;
  if (primary) {
    const auto& r = primary->resolution;
    device_scale = r.scale_factor();
    logical = json::Array{r.width(), r.height()};
    physical = json::Array{r.physical_width, r.physical_height};
  }
  return json::Object{{"age_after_event", age ? json::Value(*age) : json::Value()},
                      {"alpha", overlay.alpha},
                      {"device_scale", std::move(device_scale)},
                      {"hp", json::Array{actor.health, actor.health_maximum}},
                      {"path", path.string()},
                      {"real_seconds", now},
                      {"stage", stage.name},
                      {"ui_scale", window.ui_scale ? (*window.ui_scale)->value : 1.0f},
                      {"valid", valid},
                      {"visible", overlay.visible},
                      {"window_logical", std::move(logical)},
                      {"window_physical", std::move(physical)}};
}

}  // namespace

void review_damage_flash(ecs::Commands commands, ecs::Res<app::Time<app::Real>> time, ReviewAssets assets,
                         ecs::ResMut<DamageReview> review, ecs::Query<ReviewOverlay> overlays,
                         ecs::Query<ReviewLocal, ecs::With<LocalPlayer>> local, ReviewWindow window,
                         ecs::MessageWriter<app::AppExit> exit) {
  // Finishing must happen only once, so later frames stop here before they can capture or decide
  // again.
  if (review.read().finished) return;
  DamageReview& r = *review;
  const double now = time->elapsed_secs_f64();
  // Set before the check for the overlay and the player, so that the time spent waiting for them
  // counts towards the deadline.
  if (!r.started_at) r.started_at = now;

  const auto overlay = overlays.single();
  const auto actor = review_actor(local);
  // While either is missing, neither captures nor the finishing rules run, so this branch needs
  // its own deadline; otherwise the review would wait for ever.
  if (!overlay || !actor) {
    if (now - *r.started_at >= kReviewDeadline) {
      r.failure = "review actor or screen overlay absent at deadline";
      finish_damage_review(r, false, false, exit);
    }
    return;
  }
  const std::optional<double> age = r.event_at ? std::optional(now - *r.event_at) : std::nullopt;

  const ReviewStage* stage = r.next_stage();
  // Readiness is asked last, so the scene roots are walked only when a capture is due. A due stage
  // waits for its scenes: one meant for 0.1 s that becomes ready at 0.25 s is taken then, with
  // 0.25 recorded as its age.
  if (stage && r.stage_due(*stage, now) && assets.ready()) {
    OverlaySeen seen;
    if (overlay->flash.owner) seen.owner = overlay->flash.owner->entity;
    seen.alpha = overlay->background.color.a;
    seen.visible = overlay->visibility == scene::Visibility::Visible;
    const bool valid = capture_valid(r.mode, *stage, *actor, seen);
    // A wrong overlay is noted but still photographed, and the stages go on. A later failure
    // replaces this text.
    if (!valid) r.failure = fmt::format("incorrect tint at {}", stage->name);
    const std::filesystem::path path = r.dir / (std::string(stage->name) + ".png");
    spdlog::info("damage-flash-review: screenshot {} alpha={:.6f} offset={} =>{}", stage->name, seen.alpha,
                 age ? fmt::format("Some({})", *age) : std::string("None"), path.string());
    r.observations.push_back(observation(*stage, now, age, *actor, seen, valid, path, window));
    review::request_capture(commands, path);
    // The first capture only sets the baseline flag; the counter is for those after the event.
    // Four requests therefore leave it at 3.
    if (r.baseline_taken) ++r.captures;
    else r.baseline_taken = true;
  }

  // Decided after the counters are updated, so a capture requested in this frame is already
  // included.
  if (const auto done = finish_decision(r, now, r.captures_complete()))
    finish_damage_review(r, done->passed, done->saved_captures, exit);
}

}  // namespace brindlemar::client::damage_feedback
