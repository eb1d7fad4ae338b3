// The terminal variant's frame: observation in the match, then the pass rule; the summary and the
// exit once it passes, fails or reaches the deadline.
#include "client/base/app_state.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/effects/spell_motion_review/drive.hpp"
#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"
#include "client/effects/vfx_cue_fade/fade.hpp"
#include "client/effects/vfx_cue_fade/ledger.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"

namespace brindlemar::client::spell_motion_review::terminal {

namespace json = core::json;
using namespace engine;

// Decides on each frame whether the terminal run is over and, if so, writes what it proved.
// capture lets observe update the review and its Terminal, counts the finished images on disk,
// asks terminal_passes for the verdict and hands terminal_summary's JSON to finish. The verdict is
// read after observe, so evidence gathered in a frame can end the run in that same frame. The soft
// fade variant shares this path but adds a material cleanup condition and a fade section.
bool terminal_passes(const Review& r, const Terminal& t, bool soft, std::uint64_t complete_pngs) {
  const std::uint64_t n = ready_count(soft) + 1;
  if (r.failure || r.actual_casts != 1 || t.actual_ends != 1 || !t.cleanup_verified) return false;
  if (soft && !t.material_cleanup_verified) return false;
  if (r.frames.size() != n || r.callback_indices.size() != n || *r.callback_indices.rbegin() != n - 1) return false;
  return complete_pngs == n;
}

// Builds the record from values already decided by the caller; pass is written as given and not
// worked out again. It is used for failures and timeouts too, so cue, projectile and failure may
// each be null.
json::Value terminal_summary(const Review& r, const Terminal& t, bool soft, bool pass, double real,
                             std::uint64_t complete_pngs, const json::Value& fade) {
  json::Array callbacks, frames, descendants, retained;
  for (auto i : r.callback_indices) callbacks.push_back(i);
  for (auto f : r.frames) frames.push_back(f);
  for (auto d : t.descendants) descendants.push_back(d.to_bits());
  for (const auto& h : t.retained_handles) retained.push_back(h.id().to_string());
  // Stays null without the soft fade, so a reader can tell a run that had no fade from one whose
  // cleanup was not verified.
  json::Value fade_value = nullptr;
  if (soft)
    fade_value = json::Object{{"enabled", true},
                              {"material_cleanup_verified", t.material_cleanup_verified},
                              {"retained_material_handles", std::move(retained)},
                              {"state", fade}};
  // rules_verified and visual_approval are false even when pass is true: a pass covers the
  // lifecycle and the saved images, not how the effect looks.
  return json::Object{
      {"actual_casts", r.actual_casts},
      {"actual_ends", t.actual_ends},
      {"callback_indices", std::move(callbacks)},
      {"cleanup_verified", t.cleanup_verified},
      {"cue", t.cue ? json::Value(t.cue->to_bits()) : json::Value(nullptr)},
      {"deadline_seconds", kDeadlineSeconds},
      {"descendants", std::move(descendants)},
      {"elapsed_real_seconds", finite(real)},
      {"fade", std::move(fade_value)},
      {"failure", r.failure ? json::Value(*r.failure) : json::Value(nullptr)},
      {"frames", std::move(frames)},
      {"lineage_scope",
       "one admitted owner/slot cast, one observed projectile and one matching SpellEnded; messages lack projectile ID"},
      {"pass", pass},
      {"projectile", r.projectile ? json::Value(r.projectile->to_bits()) : json::Value(nullptr)},
      {"provenance", r.provenance},
      {"readiness_scope", "CPU scene and material binding; GPU appearance requires human review"},
      {"requests", r.frames.size()},
      {"rules_verified", false},
      {"saved_complete_pngs", complete_pngs},
      {"schema", soft ? "brindlemar.terminal-lifecycle.v2" : "brindlemar.terminal-lifecycle.v1"},
      {"spell", r.spell},
      {"terminal_lifecycle", soft ? "firebolt-death126-soft-fade" : "firebolt-death126"},
      {"visual_approval", false},
  };
}

void capture(ecs::World& w, Review& r) {
  const double real = w.resource<app::Time<app::Real>>().elapsed_secs_f64() - r.started_real_seconds;
  const bool in_game = w.resource<app::State<AppState>>().get() == AppState::InGame;
  const auto state = r.terminal;  // held apart from the review for the frame
  Terminal& t = *state;
  // Outside the match nothing is observed, but the checks below still run, so a run that never
  // gets into the match ends at the deadline.
  if (in_game) observe(w, r, t, real);
  const bool soft = w.contains_resource<vfx::cue_fade::CueFadeReview>();
  // Images are numbered from 0, so the last expected index is n - 1.
  const std::uint64_t n = ready_count(soft) + 1;
  std::uint64_t complete = 0;
  // Recounted from the files on every frame, so an image counts once it is complete on disk and
  // not when it was requested.
  for (std::uint64_t i = 0; i < n; ++i) complete += review::complete_png(shot_path(r.shot_dir, i)) ? 1 : 0;
  const bool pass = terminal_passes(r, t, soft, complete);
  // Written as a negated less-than so that a NaN time also ends the run; real >= kDeadlineSeconds
  // would be false for NaN and keep it going.
  if (pass || r.failure || !(real < kDeadlineSeconds)) {
    const json::Value fade = soft ? vfx::cue_fade::snapshot(w) : json::Value(nullptr);
    finish(w, r, terminal_summary(r, t, soft, pass, real, complete, fade), pass);
  }
}

}  // namespace brindlemar::client::spell_motion_review::terminal
