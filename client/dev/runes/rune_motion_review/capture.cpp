/*
 * Takes screenshots of the rune trigger visuals from the first one seen, then judges the whole run
 * and ends it. Per pass, capture_and_finish lifts the Review resource out of the world,
 * capture_step works on it, and it is put back. capture_step stores a frame snapshot and spawns a
 * screenshot, whose observer later adds a receipt to the callbacks. When the captures are over and
 * all receipts are in, or a failure is set, run_checks compares the records with the world,
 * review_document turns them into JSON and the exit message goes out. The failure field, which the
 * contact systems also set, decides the verdict.
 */
#include "client/dev/runes/rune_motion_review/capture.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "client/audio/rune_sounds.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/runes/rune_motion_review/frames.hpp"
#include "client/dev/runes/rune_motion_review/prepare.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/ecs/query.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_motion_review {

using namespace engine;
using ecs::Entity;
namespace json = core::json;
namespace rtv = rune_trigger_visuals;

namespace {

// From this many seconds after the first trigger visual, every call of request_due asks for a
// capture. The late fade check needs a frame between age 0.87 s and the end of a 0.9 s visual, a
// gap of 30 ms that the normal spacing of about 32 ms could step over.
constexpr double kDensePhase = 0.8;
// Three percent less than a thirtieth of a second, about 32.3 ms instead of 33.3 ms, so a frame
// that arrives slightly early at thirty per second still counts as due and does not wait for the
// next one.
constexpr double kDenseSpacing = 0.97 / 30.0;
constexpr double kCaptureEnd = 1.1;

// Judged by the last recorded snapshot and not by the current time, so the frame that first
// reaches 1.1 s is itself captured before the requests stop. No frames, or a last frame without a
// numeric elapsed, count as not over.
bool capture_over(const Review& review) {
  if (review.frames.empty()) return false;
  const json::Value* elapsed = review.frames.back().find("elapsed");
  const auto e = elapsed ? elapsed->as_f64() : std::nullopt;
  return e && *e >= kCaptureEnd;
}

// The position is what ties an active entry to its trigger record, so the snapshot and the observe
// system must write it to JSON in the same form. In overlap mode it also tells the two triggers
// apart.
bool has_position(const json::Value& entry, const json::Value& position) {
  const json::Value* cue = entry.find("cue");
  const json::Value* p = cue ? cue->find("position") : nullptr;
  return p && json::equal(*p, position);
}

// Some frame's active entry for the trigger at `position` satisfies `test`.
template <typename F>
bool seen_in_frames(const Review& review, const json::Value& position, F test) {
  // One matching entry in one frame is enough; a frame without an active array is passed over and
  // does not fail the search.
  for (const json::Value& frame : review.frames) {
    const json::Value* active = frame.find("active");
    if (!active || !active->as_array()) continue;
    for (const json::Value& entry : *active->as_array())
      if (has_position(entry, position) && test(entry)) return true;
  }
  return false;
}

json::Value nullable(float v) { return v; }

// The fixed notes as written for the normal game clock; a run whose capture clock engaged replaces the
// two that speak of the clock, so the evidence never says the clock ran free where it was stepped.
constexpr std::string_view kLimits[] = {
    "Only curse278 is temporarily admitted offline; production holds remain unchanged.",
    "Nine uniform 100-ms frame durations are provisional original-art review policy.",
    "Soft-fade is original modernization policy: alpha1 through0.6s, then smoothstep to0 by0.9s. Legacy retains "
    "alpha1 until cleanup. Neither envelope is recovered source timing.",
    "Capture cadence is about30fps before elapsed0.8s, then every actual render frame through elapsed1.1s; the game "
    "clock is not slowed or stepped.",
    "Frame timestamps are CPU post-propagation screenshot requests; callbacks identify completion, not independently "
    "timestamped GPU readbacks.",
    "Normal game clock, real cast costs, moving contact and damage are used. Capsule, split checker floor, casting "
    "positions and orbit camera are review fixtures.",
    "Damage evidence is one authoritative hit per contact, bounded total dice outcome and stable health through "
    "rendering; simultaneous events have no separate applied-roll receipt.",
};
// Zero-based places in kLimits of the two notes that speak of the clock. Adding or moving a note
// above them means changing these numbers too, or limit_notes overwrites the wrong text.
constexpr std::size_t kCadenceNote = 3;
constexpr std::size_t kClockNote = 5;

json::Array entity_list(const std::vector<Entity>& list) {
  json::Array out;
  for (Entity e : list) out.push_back(rune_review::entity_json(e));
  return out;
}

}  // namespace

json::Array limit_notes(const review::CaptureClock* capture) {
  json::Array out(std::begin(kLimits), std::end(kLimits));
  // A capture clock that was requested but never engaged leaves the notes as they are, because the
  // game clock was then not stepped.
  if (!capture || !capture->engaged) return out;
  const std::string_view step = capture->step.text;
  out[kCadenceNote] = fmt::format(
      "Capture cadence is about30fps before elapsed0.8s, then every actual render frame through elapsed1.1s; from "
      "glyph verification the game clock is stepped {}s per rendered frame, and elapsed is game time.",
      step);
  out[kClockNote] = fmt::format(
      "Game clock stepped {}s per rendered frame, real cast costs, moving contact and damage are used. Capsule, split "
      "checker floor, casting positions and orbit camera are review fixtures.",
      step);
  return out;
}

bool request_due(const Review& review, double trigger_now) {
  if (!review.trigger_started_at || review.failure || capture_over(review)) return false;
  // The first request is due at once. With a trigger start and last request both at 10.0, a call
  // at 10.017 is too early, one at 10.033 is due, and from 10.8 on the spacing no longer matters.
  return trigger_now - *review.trigger_started_at >= kDensePhase || !review.last_request_at ||
         trigger_now - *review.last_request_at >= kDenseSpacing;
}

void record_callback(Review& review, const render::Image& image, const std::filesystem::path& path,
                     const std::string& name, std::uint64_t request_id, std::uint32_t frame, double real_seconds) {
  // Saved here, quickly, so the file can be judged in the same call.
  (void)render::write_png_rgb8(path, image.width, image.height, image.data, render::kPngLevelFast);
  // The result of the write is dropped above because the file on disk is what gets judged here. A
  // bad image sets the failure but is still recorded below, so the list of callbacks stays
  // complete.
  if (image.width != 1280 || image.height != 720 || !review::complete_png(path))
    review.failure = fmt::format("Invalid or incomplete screenshot {}: {}x{}", name, image.width, image.height);
  // Searched before the new receipt is added, since it would otherwise find itself.
  const bool duplicate = std::any_of(review.callbacks.begin(), review.callbacks.end(), [&](const json::Value& c) {
    const json::Value* id = c.find("request_id");
    return id && id->as_u64() == request_id;
  });
  if (duplicate) review.failure = fmt::format("Duplicate screenshot callback {}", request_id);
  review.callbacks.push_back(json::Object{{"callback_frame", frame},
                                          {"height", image.height},
                                          {"name", name},
                                          {"real_seconds", real_seconds},
                                          {"request_id", request_id},
                                          {"width", image.width}});
}

Checks run_checks(ecs::World& world, const Review& review) {
  Checks c;
  const std::size_t visuals = world.count<rtv::RuneTriggerVisual>();
  // The list must hold something first: none_of is true for an empty list, and a run that tracked
  // nothing would pass as cleaned up.
  c.cleanup = !review.tracked_entities.empty() &&
              std::none_of(review.tracked_entities.begin(), review.tracked_entities.end(),
                           [&](Entity e) { return world.exists(e); }) &&
              visuals == 0 && world.count<sim::PlacedRune>() == 0 && world.count<rune_visuals::RuneGlyph>() == 0;
  const auto* materials = world.resource_ptr<asset::Assets<render::StandardMaterial>>();
  if (!materials) fatal_invariant("Assets<StandardMaterial>");
  // The count is compared first for the same reason. The handles were noted during the run, and by
  // now their ids must be gone from the asset store.
  c.materials = review.tracked_trigger_materials.size() == review.rune_count &&
                std::none_of(review.tracked_trigger_materials.begin(), review.tracked_trigger_materials.end(),
                             [&](const auto& h) { return materials->contains(h.id()); });
  const float lost = review.initial_health - review.final_health;
  const float runes = static_cast<float>(review.rune_count);
  // One rune deals four nine-sided dice plus 5, so between 4 + 5 = 9 and 36 + 5 = 41 points. With
  // two runes the total loss must lie between 18 and 82. The loss runs from the first health
  // observed to the last.
  c.outcomes = review.casts.size() == review.rune_count && review.triggers.size() == review.casts.size() &&
               review.hits.size() == review.casts.size() && review.placed.size() == review.casts.size() &&
               lost >= 9.0f * runes && lost <= 41.0f * runes;
  // The legacy envelope has no fade to look for. A run without triggers passes here too, but still
  // fails on outcomes, which wants one trigger per rune.
  if (review.envelope == "legacy" || review.triggers.empty()) {
    c.late_fade = true;
  } else if (review.frames.empty()) {
    c.late_fade = false;
  } else {
    // Each trigger needs its own nearly invisible late frame. With a smoothstep from 0.6 s to 0.9
    // s, age 0.87 is nine tenths of the way and leaves an opacity of about 0.028, under the 0.05
    // allowed.
    c.late_fade = std::all_of(review.triggers.begin(), review.triggers.end(), [&](const json::Value& t) {
      const json::Value* position = t.find("position");
      return position && seen_in_frames(review, *position, [](const json::Value& entry) {
               const json::Value* age = entry.find("age");
               const json::Value* opacity = entry.find("opacity");
               const auto a = age ? age->as_f64() : std::nullopt;
               const auto o = opacity ? opacity->as_f64() : std::nullopt;
               return a && o && *a >= 0.87 && *o < 0.05;
             });
    });
  }
  const auto* ledger = world.resource_ptr<rtv::RuneTriggerVisualReview>();
  if (!ledger) fatal_invariant("RuneTriggerVisualReview");
  // Includes late_fade, which is why the final verdict and its message do not test that flag
  // separately. Each visual must have ended by its lifetime, at an age from 0.9 s to just under
  // 1.15 s, and ten trigger entities must have been tracked per rune.
  c.motion = c.late_fade && ledger->spawned.size() == review.rune_count && ledger->cleaned.size() == review.rune_count &&
             std::all_of(ledger->cleaned.begin(), ledger->cleaned.end(),
                         [](const rtv::CleanedVisual& v) { return v.reason == "lifetime" && v.age >= 0.9f && v.age < 1.15f; }) &&
             review.tracked_trigger_entities.size() == 10 * review.rune_count &&
             std::all_of(review.triggers.begin(), review.triggers.end(), [&](const json::Value& t) {
               const json::Value* position = t.find("position");
               if (!position) return false;
               // All nine animation frames, 0 to 8, must turn up in the captures for each trigger,
               // though not in one particular snapshot. At 100 ms per frame and about thirty
               // captures per second, each has around three chances.
               for (std::uint64_t frame = 0; frame <= 8; ++frame) {
                 const bool seen = seen_in_frames(review, *position, [&](const json::Value& entry) {
                   const json::Value* f = entry.find("frame");
                   return f && f->as_u64() == frame;
                 });
                 if (!seen) return false;
               }
               return true;
             });
  const auto* audio = world.resource_ptr<audio::RuneAudioReview>();
  if (!audio) fatal_invariant("RuneAudioReview");
  // Equal counts on both lists mean that each rune queued one sound and that it really started; a
  // sound that was queued but never played fails here.
  c.audio = audio->problems.empty() && audio->queued.size() == review.rune_count &&
            audio->started.size() == review.rune_count &&
            std::all_of(audio->started.begin(), audio->started.end(), [](const audio::RuneSoundReceipt& r) {
              return r.reference_spell == kReferenceSpell && r.clip == "fire_orb_hit";
            });
  // False when the run is judged early because of a failure, so the document shows that the
  // captures were cut short.
  c.captures = capture_over(review) && review.callbacks.size() == review.frames.size();
  return c;
}

json::Value review_document(ecs::World& world, const Review& review, const Checks& c, bool pass) {
  json::Array materials;
  for (const auto& h : review.tracked_trigger_materials) materials.emplace_back(rune_review::asset_text(h));
  // Both are fetched without a null test because run_checks, which must run first, treats their
  // absence as fatal.
  const auto& ledger = world.resource<rtv::RuneTriggerVisualReview>();
  const auto& audio = world.resource<audio::RuneAudioReview>();
  json::Object document{
      {"PASS", pass},
      {"actor_cleared_after_contact", review.actor_cleared_after_contact},
      {"audio", rune_review::audio_json(audio)},
      {"audio_verified", c.audio},
      {"callbacks", json::Array(review.callbacks.begin(), review.callbacks.end())},
      {"candidate", "rune-explosion-trigger-01"},
      {"casts", json::Array(review.casts.begin(), review.casts.end())},
      {"cleanup_verified", c.cleanup},
      {"envelope", review.envelope},
      {"failure", review.failure ? json::Value(*review.failure) : json::Value()},
      {"final_health", nullable(review.final_health)},
      {"frames", json::Array(review.frames.begin(), review.frames.end())},
      {"health_after_contacts",
       review.health_after_contacts ? nullable(*review.health_after_contacts) : json::Value()},
      {"hits", json::Array(review.hits.begin(), review.hits.end())},
      {"initial_health", nullable(review.initial_health)},
      {"late_fade_verified", c.late_fade},
      {"limits", limit_notes(world.resource_ptr<review::CaptureClock>())},
      {"material_cleanup_verified", c.materials},
      {"mode", review.mode},
      {"placed", json::Array(review.placed.begin(), review.placed.end())},
      {"reference_spell", kReferenceSpell},
      {"schema", "brindlemar.rune-motion-review.v2"},
      {"slot", kSlot},
      {"spell", "curse"},
      {"tracked_entities", entity_list(review.tracked_entities)},
      {"tracked_source_entities", entity_list(review.tracked_source_entities)},
      {"tracked_trigger_entities", entity_list(review.tracked_trigger_entities)},
      {"tracked_trigger_materials", std::move(materials)},
      {"triggers", json::Array(review.triggers.begin(), review.triggers.end())},
      {"visual_state", rune_review::ledger_json(ledger)},
  };
  // Present whenever a step was requested, even if the clock never engaged; the wording of the
  // limits depends on engagement instead. Runs without the resource have no such key.
  if (const auto* capture = world.resource_ptr<review::CaptureClock>())
    document.set(review::kCaptureStepKey, capture->step.seconds());
  return document;
}

void capture_step(ecs::World& world, Review& review, const Now& now) {
  // Set once, at the first visual seen, so in overlap mode both triggers share this one time
  // origin for cadence and end.
  if (world.count<rtv::RuneTriggerVisual>() != 0 && !review.trigger_started_at) review.trigger_started_at = now.trigger;
  if (request_due(review, now.trigger)) {
    json::Value record = frame_snapshot(world, review, now);
    // Taken before the push, so the id is the index of this snapshot in frames; it also names the
    // file and comes back in the receipt.
    const std::size_t request_id = review.frames.size();
    review.frames.push_back(std::move(record));
    review.last_request_at = now.trigger;
    const std::string name = frame_name(request_id);
    const auto path = review.output_dir / (name + ".png");
    const Entity shot = world.spawn(render::Screenshot::primary_window());
    // The callback runs after this pass, so it copies the name, path and id and looks the review
    // up in the world again. The reference held here is of no use by then, since
    // capture_and_finish moves the review back into its resource.
    ecs::observe(world, shot,
                 [name, path, request_id](ecs::Trigger<render::ScreenshotCaptured> captured,
                                          std::optional<ecs::ResMut<Review>> held, ecs::Res<app::FrameCount> frames,
                                          ecs::Res<app::Time<app::Real>> real) {
                   if (!held) return;
                   record_callback(**held, captured->image, path, name, request_id, frames->value,
                                   real->elapsed_secs_f64());
                 });
    world.flush();
  }
  // Without a failure, wait until the last screenshot has reported back. With one, go on at once,
  // because request_due asks for no more captures and the missing receipts are not needed.
  if (!review.failure && !(capture_over(review) && review.callbacks.size() == review.frames.size())) return;

  // Also run after a failure, so that review.json still carries the result of each check.
  const Checks c = run_checks(world, review);
  // An earlier failure is kept, since it names the cause more closely than this summary would.
  if (!review.failure && !(c.cleanup && c.materials && c.outcomes && c.motion && c.audio && c.captures))
    review.failure = fmt::format(
        "Review invariants failed: cleanup={}, materials={}, outcomes={}, motion={}, audio={}, captures={}", c.cleanup,
        c.materials, c.outcomes, c.motion, c.audio, c.captures);
  const bool pass = !review.failure;
  // write_result gives back something true when it fails, hence the negation. A verdict that could
  // not be written ends the run as failed even if the checks passed.
  const bool written = !review::write_result(
      review.output_dir, "review.json", json::write(review_document(world, review, c, pass), {.pretty = true}) + "\n");
  // Keeps capture_and_finish from judging and sending the exit message again on later passes, and
  // stops intents from casting.
  review.finished = true;
  spdlog::info("rune-motion-review complete PASS={}", pass);
  world.write_message(review::exit_for(pass && written));
}

void capture_and_finish(ecs::World& world) {
  // Taken out so that the review can be changed while the world is too, as capture_step spawns and
  // flushes. It must go back in on each path, the finished one included, because the other systems
  // and the screenshot callbacks do nothing without it.
  auto taken = world.remove_resource<Review>();
  if (!taken) return;
  if (!taken->finished) capture_step(world, *taken, now(world));
  world.insert_resource(std::move(*taken));
}

}  // namespace brindlemar::client::rune_motion_review
