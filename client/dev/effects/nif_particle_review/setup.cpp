// The review's switch-on checks and its start-up system.
#include <fmt/format.h>

#include <array>
#include <fstream>
#include <sstream>

#include "client/effects/nif_effect/tables.hpp"
#include "client/dev/effects/nif_particle_review/review.hpp"
#include "client/dev/effects/nif_particle_review/setup.hpp"
#include "client/base/process_paths.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "client/app/start_mode.hpp"
#include "engine/app/time.hpp"

namespace brindlemar::client::nif_particle_review {

namespace json = core::json;

namespace {

// Each would write its own evidence or end the process itself.
constexpr std::array<core::Knob, 6> kIncompatible = {
    core::Knob::NifMorphShotDir,  core::Knob::Shots,           core::Knob::LabMotionShotDir,
    core::Knob::LabNamedShotDir, core::Knob::LabTerminalLifecycle, core::Knob::LabLifecycle};

// True only for a row that matches the spell and also has `flight` set; a row for the spell
// without it does not count.
bool has_flight_row(std::string_view spell) {
  for (const auto& row : nif_effect::projectile_effects())
    if (row.spell == spell && row.flight) return true;
  return false;
}

[[noreturn]] void refuse(std::string_view message) { spell_lab::stop(message); }

}  // namespace

// Works from its arguments and creates nothing, so a refused run leaves no folder behind. `setup`
// relies on its checks when it later dereferences the spell, its `spec` row, the folder and the
// capture step, so removing a check here makes those accesses invalid.
std::optional<std::string> refusal(const Env& env, bool timed_exit, const SpellLabConfig* lab) {
  if (!env.switch_on(kSwitchVar)) return fmt::format("nif particle review needs {}=1", core::knob_name(kSwitchVar));
  for (const auto knob : kIncompatible)
    if (env.is_set(knob)) return fmt::format("incompatible review {}", core::knob_name(knob));
  if (timed_exit) return std::string("nif particle review owns the exit: no timed exit");
  const auto spell = env.text(core::Knob::LabSpell);
  if (!spell) return std::string("BRINDLEMAR_LAB_SPELL names the reviewed spell");
  const auto row = spec(*spell);
  if (!row) return std::string("reviewed NIF projectile spell");
  // An effect under `candidates` needs the extra switch unless the spell already has a flight row.
  // For `flame_arrow`, whose file is in that folder, either one is enough; `firebolt` is never
  // asked.
  if (row->effect.find("/candidates/") != std::string_view::npos && !has_flight_row(*spell) &&
      !env.switch_on(nif_effect::kReviewSwitch))
    return std::string("review-only projectile needs BRINDLEMAR_NIF_MORPH_REVIEW=1");
  if (!lab) return std::string("nif particle review runs in the spell lab (SpellLabConfig is missing)");
  // The lab must use the spell's class and track the projectile, with lifecycle, wall and
  // protection all off.
  if (lab->class_kind != row->class_kind || !lab->track_projectile || lab->lifecycle || lab->wall || lab->protection)
    return std::string("nif particle review needs the spell's class with only BRINDLEMAR_LAB_TRACK_PROJECTILE=1");
  const auto dir = env.raw(kShotDirVar);
  if (!dir || dir->empty() || dir->front() != '/')
    return fmt::format("{} is an absolute path", core::knob_name(kShotDirVar));
  if (auto capture = review::requested_capture_step(env); !capture) return capture.error().text;
  return std::nullopt;
}

// Runs the checks, makes the folder, reads the effect file, digests the inputs and inserts
// `Review` last. A refusal at any step stops the process, so `observe` does not see a half-filled
// review.
void setup(engine::ecs::World& world) {
  const Env env = Env::process();
  if (auto refused = refusal(env, world.contains_resource<AutoExitAfter>(), world.resource_ptr<SpellLabConfig>()))
    refuse(*refused);
  const std::string spell(*env.text(core::Knob::LabSpell));
  const std::filesystem::path directory(std::string(*env.raw(kShotDirVar)));
  // A true value is an error. This comes after `refusal` but before the effect file is read, so a
  // bad effect file stops the run with the folder already made.
  if (review::make_fresh_dir(directory)) refuse("fresh particle evidence folder");
  const auto exe = ProcessPaths::current().exe;
  if (!exe) refuse("nif particle review: the running executable's path is unknown");
  const std::string asset(spec(spell)->effect);
  std::ifstream in(asset, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that could not be opened leaves `in` in a failed state, so testing after the read
  // covers the open as well.
  if (!in) refuse(fmt::format("nif particle review: cannot read {}", asset));
  auto parsed = json::read(text.str());
  if (!parsed) refuse(fmt::format("nif particle review: {}: {}", asset, parsed.error.text()));
  auto facts = effect_facts(*parsed.value);
  if (auto* why = std::get_if<std::string>(&facts)) refuse(fmt::format("nif particle review: {}: {}", asset, *why));
  const auto& effect = std::get<EffectFacts>(facts);
  json::Object pins;
  // Digests are taken at start-up, before the cast, and one unreadable input stops the run.
  for (const auto& input : pinned_inputs(asset, effect.source_nif)) pins.set(input, hash(input));
  const auto* real = world.resource_ptr<engine::app::Time<engine::app::Real>>();
  if (!real) refuse("nif particle review: the real-time clock is missing");
  Review review{.directory = directory, .spell = spell};
  // The deadline and the recorded real seconds count from here, not from process start.
  review.started_at = real->elapsed_secs_f64();
  review.provenance = provenance(hash(*exe), std::move(pins), asset, effect, spell);
  // The outer dereference is valid because `refusal` already rejected a bad capture step. The
  // inner value is empty when no step was asked for, and then no `CaptureClock` is inserted and
  // its system in `configure` stays idle.
  if (const auto capture = *review::requested_capture_step(env)) {
    review.provenance[review::kCaptureStepKey] = capture->seconds();
    world.insert_resource(review::CaptureClock{*capture, "nif-particle-review"});
  }
  world.insert_resource(std::move(review));
}

}  // namespace brindlemar::client::nif_particle_review
