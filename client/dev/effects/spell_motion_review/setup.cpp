// Start-up of the review. Every refusal stops the process before any evidence exists; the directory
// is made only once every other check has passed, and an existing one is never touched.
#include <fmt/format.h>

#include "client/base/process_paths.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "client/dev/effects/spell_motion_review/drive.hpp"
#include "client/dev/effects/spell_motion_review/options.hpp"
#include "client/dev/effects/spell_motion_review/provenance.hpp"
#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"
#include "client/app/start_mode.hpp"
#include "client/effects/vfx/authored_review.hpp"
#include "client/effects/vfx_cue_fade/ledger.hpp"
#include "core/hash.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::spell_motion_review {

using namespace engine;

namespace {

// Puts the reason in quotes after the message, so the text shows which check refused and why.
[[noreturn]] void stop(std::string_view message, std::string_view reason) {
  spell_lab::stop(fmt::format("{}: \"{}\"", message, reason));
}

}  // namespace

// Works in a fixed order: decide from the environment, prepare the world, create the directory,
// digest the inputs, then insert `Review`.
void setup(ecs::World& world) {
  const Env env = Env::process();
  std::size_t windows = 0;
  for ([[maybe_unused]] auto w : ecs::query<ecs::Entity, ecs::With<window::PrimaryWindow>>(world)) ++windows;
  // `root` is left empty, so model files are read from the working directory.
  const RunFacts facts{.primary_windows = windows,
                       .lab = world.resource_ptr<SpellLabConfig>(),
                       .timed_exit = world.contains_resource<AutoExitAfter>()};
  auto decided = plan(env, facts);
  if (std::holds_alternative<Off>(decided)) return;
  if (const auto* s = std::get_if<Stop>(&decided)) spell_lab::stop(s->message);
  Plan p = std::move(std::get<Plan>(decided));

  // With no motion in the plan the resource is removed, so a mode set elsewhere cannot carry over
  // into a "production" run.
  if (p.motion)
    world.insert_resource(*p.motion);
  else
    world.remove_resource<spell_motion::MotionMode>();
  // A scale factor of 1 makes logical and physical size equal, so captures come out at the
  // 1280x720 that `callback_observer` demands.
  if (auto w = ecs::query<window::Window&, ecs::With<window::PrimaryWindow>>(world).single()) {
    w->resolution.set_physical_resolution(kWidth, kHeight);
    w->resolution.scale_factor_override = 1.0f;
  }

  // A bare relative name such as "shots" has no parent to make. The parent may be shared between
  // runs; the directory itself must be new, so evidence from two runs never mixes.
  if (p.shot_dir.has_parent_path())
    if (auto error = review::make_dirs(p.shot_dir.parent_path())) stop("Motion evidence parent directory", *error);
  if (auto error = review::make_fresh_dir(p.shot_dir)) stop("Motion evidence directory must be fresh", *error);

  // Digested at start-up, so the values describe the files as they are now, before the first
  // capture.
  auto sources = source_digests(pinned_inputs(p.terminal));
  const auto exe = ProcessPaths::current().exe;
  if (!exe) spell_lab::stop("Motion evidence binary path");
  std::string error;
  const auto binary_sha = core::sha256_file_hex(*exe, error);
  if (!binary_sha) stop("Motion evidence binary readable", error);

  if (p.terminal == TerminalVariant::SoftFade) world.insert_resource(vfx::cue_fade::CueFadeReview{});
  // The terminal review judges the authored death cue itself, which the effect library's death effect
  // would otherwise take the place of.
  if (p.terminal != TerminalVariant::None) world.insert_resource(vfx::AuthoredScenesReview{});
  const auto* real = world.resource_ptr<app::Time<app::Real>>();
  if (!real) spell_lab::stop("Motion evidence requires the real clock");
  Review r{.shot_dir = p.shot_dir, .spell = p.spell};
  r.provenance = provenance(p, exe->string(), *binary_sha, std::move(sources));
  r.mode = p.mode;
  // The origin on the real clock against which the run's later times are measured.
  r.started_real_seconds = real->elapsed_secs_f64();
  r.target_frames = target_frames_for(p.spell);
  // The pointer stays null for a flight burst.
  if (p.terminal != TerminalVariant::None) r.terminal = std::make_shared<terminal::Terminal>();
  // Inserting the clock is also what lets the plugin's separate capture-lead step run.
  if (p.capture) world.insert_resource(review::CaptureClock{*p.capture, "spell-motion-review"});
  // Written before `r` is moved into the world. Should the write fail, the failure text is stored
  // in `r` and travels with it.
  r.record(core::json::Object{{"event", "start"}, {"provenance", r.provenance}});
  // Comes last because the existence of `Review` switches on `capture`, which must find it fully
  // filled in.
  world.insert_resource(std::move(r));
}

}  // namespace brindlemar::client::spell_motion_review
