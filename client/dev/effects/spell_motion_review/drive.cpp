// The driver takes `Review` out of the world for each frame, so observers and the exclusive steps
// can both touch the world; screenshots are saved on a worker, so the PNGs are polled every frame.
#include "client/dev/effects/spell_motion_review/drive.hpp"

#include "client/base/app_state.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/effects/spell_motion_review/burst.hpp"
#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"
#include "engine/app/app.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"

namespace brindlemar::client::spell_motion_review {

namespace json = core::json;
using namespace engine;

// Needs exactly one cast, an unbroken run of requested frames, a full set of callbacks and as many
// complete PNGs. For a target of 24, frames 100 to 123 pass, while a step from 101 to 103 fails.
bool burst_passes(const Review& r, std::uint64_t complete_pngs) {
  if (r.failure || r.actual_casts != 1 || r.frames.size() != r.target_frames) return false;
  for (std::size_t i = 1; i < r.frames.size(); ++i)
    if (r.frames[i] != r.frames[i - 1] + 1) return false;
  // For 24 frames there must be 24 indices ending in 23. The test for a target above zero keeps an
  // empty container from being dereferenced and the subtraction from wrapping.
  if (r.callback_indices.size() != r.target_frames ||
      (r.target_frames > 0 && *r.callback_indices.rbegin() != r.target_frames - 1))
    return false;
  return complete_pngs == r.target_frames;
}

// The constant fields limit how a pass may be read: it covers the capture of the flight, not the
// spell's rules, its cleanup or approval of its look.
json::Value burst_summary(const Review& r, bool pass, double real, std::uint64_t complete_pngs) {
  json::Array callbacks, frames;
  for (auto i : r.callback_indices) callbacks.push_back(i);
  for (auto f : r.frames) frames.push_back(f);
  auto entity = [](const std::optional<ecs::Entity>& e) { return e ? json::Value(e->to_bits()) : json::Value(nullptr); };
  return json::Object{
      {"actual_casts", r.actual_casts},
      {"callback_indices", std::move(callbacks)},
      {"cleanup_acceptance", "not established by this flight burst"},
      {"deadline_seconds", kDeadlineSeconds},
      {"elapsed_real_seconds", finite(real)},
      {"failure", r.failure ? json::Value(*r.failure) : json::Value(nullptr)},
      {"frames", std::move(frames)},
      {"pass", pass},
      {"projectile", entity(r.projectile)},
      {"provenance", r.provenance},
      {"readback_changes_frame_cost", true},
      {"requests", r.frames.size()},
      {"rules_verified", false},
      {"saved_complete_pngs", complete_pngs},
      {"schema", kBurstSchema},
      {"spell", r.spell},
      {"target_frames", r.target_frames},
      {"visual", entity(r.visual)},
      {"visual_approval", false},
  };
}

// A summary that could not be written turns a passing run into a failing exit. Setting `finished`
// makes capture() skip later frames, so the summary and the exit message are produced once.
void finish(ecs::World& w, Review& r, const json::Value& summary, bool pass) {
  const bool written = !review::write_result(r.shot_dir, "summary.json", review::json_line(summary) + "\n");
  w.write_message(review::exit_for(pass && written));
  r.finished = true;
}

namespace {

void burst_frame(ecs::World& w, Review& r) {
  const double real = w.resource<app::Time<app::Real>>().elapsed_secs_f64() - r.started_real_seconds;
  // Observation waits for the match, but the clock and the deadline below run in every state, so a
  // run that never reaches the match still ends.
  if (w.resource<app::State<AppState>>().get() == AppState::InGame) observe_frame(w, r, real);
  std::uint64_t complete = 0;
  // The count starts afresh each frame, so a pass can come some frames after the last request,
  // once the final PNG is complete.
  for (std::uint64_t i = 0; i < r.target_frames; ++i) complete += review::complete_png(shot_path(r.shot_dir, i)) ? 1 : 0;
  const bool pass = burst_passes(r, complete);
  // A pass is tested together with the deadline, so a burst that completes on the very frame the
  // time runs out still counts. The negated comparison also ends the run if the elapsed time is
  // not a number.
  if (pass || r.failure || !(real < kDeadlineSeconds)) finish(w, r, burst_summary(r, pass, real, complete), pass);
}

}  // namespace

// The resource must exist on entry and has to go back on every path, because the next frame
// removes it again; an early return before the insert would break that.
void capture(ecs::World& w) {
  Review r = w.remove_resource<Review>().value();
  if (!r.finished) {
    if (r.terminal)
      terminal::capture(w, r);
    else
      burst_frame(w, r);
  }
  w.insert_resource(std::move(r));
}

}  // namespace brindlemar::client::spell_motion_review
