// The start-up checks. Each refusal names what the run asked for that the review cannot prove; a
// message with a reason carries it after a colon, in double quotes.
#include "client/dev/effects/spell_motion_review/options.hpp"

#include <fmt/format.h>

#include <array>

#include "client/dev/effects/spell_motion_review/model_sha.hpp"
#include "client/dev/effects/spell_motion_review/review.hpp"

namespace brindlemar::client::spell_motion_review {

namespace json = core::json;
using spell_motion::MotionMode;

namespace {

// Shared by both gain refusals; the reason after the colon tells a wrong candidate from a wrong
// value.
constexpr const char* kGainMessage = "Firestreak gain requires explicit version02 candidate and gain1 or gain2";

// Each of these drives the lab scene or writes evidence of its own.
constexpr std::array<core::Knob, 11> kExclusive = {
    core::Knob::LabNamedShotDir,       core::Knob::LabVision,           core::Knob::LabLocalBleeding,
    core::Knob::LabLocalBleedingShotDir, core::Knob::LabProtectionShotDir, core::Knob::HealerSightReview,
    core::Knob::HealerSightMatrix,     core::Knob::HealerMatrixShotDir, core::Knob::LabTranslucencyReview,
    core::Knob::LabTranslucencyShotDir, core::Knob::LabOpacityBaseline};

Stop stop(std::string message) { return Stop{std::move(message)}; }
Stop stop(std::string_view message, std::string_view reason) { return Stop{fmt::format("{}: \"{}\"", message, reason)}; }

// Meant for a variable whose text could not be read: if it is set, the text was not valid Unicode,
// otherwise it was absent.
std::string variable_error(const Env& env, core::Knob knob) {
  return env.is_set(knob) ? "environment variable was not valid unicode" : "environment variable not found";
}

// `text` is the name kept in the plan; `motion` is empty for "production", which selects no motion
// mode.
struct ModeChoice {
  std::string text;
  std::optional<MotionMode> motion;
};

// An unset variable means "current", but one that is set must match a name exactly, so "Current"
// or an empty value is refused rather than defaulted.
std::variant<ModeChoice, Stop> mode_choice(const Env& env) {
  if (!env.is_set(kModeVar)) return ModeChoice{"current", MotionMode::Current};
  const auto text = env.text(kModeVar);
  if (!text) return stop("Motion mode must be Unicode");
  if (*text == "current") return ModeChoice{"current", MotionMode::Current};
  if (*text == "proposed") return ModeChoice{"proposed", MotionMode::Proposed};
  if (*text == "half-speed") return ModeChoice{"half-speed", MotionMode::HalfSpeed};
  if (*text == "production") return ModeChoice{"production", std::nullopt};
  return stop("Motion mode must be production, current, proposed or half-speed",
              "expected current, proposed, or half-speed");
}

// These are the keys candidate_model_matches reads back, so renaming one here makes every
// candidate run fail that check.
json::Value candidate_object(const Candidate& c, const std::string& sha) {
  return json::Object{{"id", c.id}, {"model_path", c.model_path}, {"model_sha256", sha}};
}

}  // namespace

// Being set is enough, whatever the value, so a malformed setting still reaches plan() and is
// refused there. The spell variable is not in the list and does not switch the review on by
// itself.
bool switched_on(const Env& env) {
  for (core::Knob knob : {kShotDirVar, kModeVar, kSunfiresVar, kFirestreakVar, kGainVar, kTerminalVar})
    if (env.is_set(knob)) return true;
  return false;
}

// The checks run in a fixed order and the first to fail supplies the message. Off is returned only
// when none of the review's own variables is set; any other incomplete request is a Stop. Files
// are hashed only after the cheaper checks on the lab, the spell and the class have passed.
std::variant<Plan, Off, Stop> plan(const Env& env, const RunFacts& facts) {
  const auto sunfires = env.raw(kSunfiresVar);
  const auto firestreak = env.raw(kFirestreakVar);
  Plan p;
  if (env.is_set(kGainVar)) {
    // An unset candidate compares unequal too, so a gain without a candidate stops here.
    if (firestreak != "firestreak-fidelity-02") return stop(kGainMessage, "Firestreak gain requires active firestreak-fidelity-02");
    const auto gain = env.raw(kGainVar);
    // The text is compared, not parsed, so "02" or "1.0" is refused.
    if (gain != "1" && gain != "2") return stop(kGainMessage, "Firestreak gain must be exactly 1 or 2");
    p.firestreak_gain = gain == "1" ? 1 : 2;
  }
  if (sunfires && firestreak) return stop("Candidate families cannot be combined");
  const bool has_dir = env.is_set(kShotDirVar);
  // An override without a directory is refused instead of ignored, since the run would otherwise
  // go ahead without leaving the evidence it was asked for.
  if (!has_dir && (env.is_set(kModeVar) || sunfires || firestreak || env.is_set(kTerminalVar)))
    return stop("Motion review override requires BRINDLEMAR_LAB_MOTION_SHOT_DIR");
  if (!has_dir) return Off{};
  // The dereference relies on the directory check just above.
  p.shot_dir = std::filesystem::path(std::string(*env.raw(kShotDirVar)));

  auto mode = mode_choice(env);
  if (auto* s = std::get_if<Stop>(&mode)) return *s;
  p.mode = std::get<ModeChoice>(mode).text;
  p.motion = std::get<ModeChoice>(mode).motion;

  if (facts.primary_windows != 1)
    return stop("Motion evidence requires one primary window",
                facts.primary_windows == 0 ? "no primary window" : "more than one primary window");
  // This has to come before the tests below, which read through `facts.lab`.
  if (!facts.lab) return stop("Motion evidence requires --spell-lab");
  if (!facts.lab->track_projectile || facts.lab->lifecycle || facts.lab->wall || facts.lab->protection)
    return stop("Motion evidence requires projectile tracking without another review mode");
  // finish() sends the exit itself once the burst passes, fails or runs out of time; a second
  // timer could end the run before the summary is written.
  if (facts.timed_exit) return stop("Motion evidence owns its bounded exit; omit --auto-exit");
  for (const auto knob : kExclusive)
    if (env.is_set(knob)) return stop(fmt::format("Motion evidence cannot combine with {}", core::knob_name(knob)));

  const auto spell = env.text(kSpellVar);
  if (!spell) return stop("Motion evidence requires an unlocked BRINDLEMAR_LAB_SPELL", variable_error(env, kSpellVar));
  if (spell->empty()) return stop("Motion evidence needs a spell ID");
  p.spell = std::string(*spell);
  const sim::ClassKind lab_class = facts.lab->class_kind;
  // Reads the variable itself, not the chosen mode. With it unset, p.mode is "current" but this is
  // false, so candidate runs must spell the mode out while a terminal run may rely on the default.
  const bool explicit_current = env.raw(kModeVar) == "current";

  // Terminal, Sunfires and Firestreak are branches of one chain, so a plan holds a terminal
  // variant or a candidate, never both. With none of them set, the plan describes a baseline run.
  if (env.is_set(kTerminalVar)) {
    const auto value = env.raw(kTerminalVar);
    const bool known = value == "firebolt-death126" || value == "firebolt-death126-soft-fade";
    if (!known || p.spell != "firebolt" || lab_class != sim::ClassKind::Wizard || p.mode != "current" || sunfires ||
        firestreak)
      return stop("Terminal evidence requires firebolt-death126, Wizard/firebolt/Current, without candidate override");
    // Only two values get past the check above, so anything other than the plain name is the soft
    // fade.
    p.terminal = value == "firebolt-death126" ? TerminalVariant::Legacy : TerminalVariant::SoftFade;
  } else if (sunfires) {
    const Candidate* c = review_candidate(*sunfires);
    // The flag check stops a registered id given to the wrong variable: "firestreak-fidelity-01"
    // is found in the table but refused as a Sunfires candidate.
    if (!c || c->firestreak) return stop("Sunfires candidate requires exact registered ID");
    if (p.spell != "sunfires" || lab_class != sim::ClassKind::Psionic || !explicit_current)
      return stop("Sunfires candidate requires fixed ID, named Sunfires, Psionic and explicit Current review");
    // The digest is taken at start-up and kept in the plan, so candidate_model_matches can compare
    // it with the digest of the model shown.
    const auto sha = model_sha(c->model_path, facts.root);
    if (!sha) return stop("Candidate GLB must be readable at its exact pinned path");
    p.candidate = candidate_object(*c, *sha);
  } else if (firestreak) {
    const Candidate* c = review_candidate(*firestreak);
    // The mirror of the Sunfires test: here the row must carry the firestreak flag.
    if (!c || !c->firestreak) return stop("Firestreak candidate requires exact registered ID");
    if (p.spell != "firebolt" || lab_class != sim::ClassKind::Wizard || !explicit_current)
      return stop("Firestreak candidate requires named Firebolt, Wizard and explicit Current review");
    const auto sha = model_sha(c->model_path, facts.root);
    if (!sha) return stop("Firestreak candidate GLB must be readable at its exact pinned path");
    p.candidate = candidate_object(*c, *sha);
  }
  // Read last, so a bad capture step is reported only once everything else is acceptable; its own
  // error text is passed on unchanged.
  auto capture = review::requested_capture_step(env);
  if (!capture) return stop(capture.error().text);
  p.capture = *capture;
  return p;
}

}  // namespace brindlemar::client::spell_motion_review
