/*
 * Decides from the environment and the spell lab's settings whether a run carries a Sunfires or a
 * Firestreak candidate, and returns the contexts or an error. Each candidate passes the same
 * gates: a limit on which flags may be set, a lookup of its id, and a check that the run is an
 * isolated capture of the right class and spell. A candidate whose knob is unset just leaves its
 * context empty. Neither allows the other's knobs, so the two cannot be active together.
 */
#include "client/dev/effects/vfx_candidates/candidate_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace brindlemar::client::vfx {

namespace {

constexpr core::Knob kShotDir = core::Knob::LabMotionShotDir;

// The knobs a candidate run may carry besides its own; the last two are the runner's, not reviews.
constexpr std::array<core::Knob, 8> kShared = {kShotDir,
                                               core::Knob::LabTrackProjectile,
                                               core::Knob::LabMotion,
                                               core::Knob::LabSpell,
                                               core::Knob::SpellLab,
                                               core::Knob::Map,
                                               core::Knob::PipelineWarmup,
                                               core::Knob::CaptureStep};

// Wider than the knobs' own prefix: a variable named BRINDLEMARX counts as a review flag too.
constexpr std::string_view kFlagPrefix = core::kKnobPrefix.substr(0, core::kKnobPrefix.size() - 1);

struct Capture {
  sim::ClassKind class_kind;
  std::string_view spell;
  std::string_view lab_class;
};

// Fails on the first variable under the flag prefix that is neither the candidate's own knob nor a
// shared one. Variables without the prefix are ignored.
bool only_known(const Env& env, std::initializer_list<core::Knob> own) {
  for (std::string_view name : env.names()) {
    if (!name.starts_with(kFlagPrefix)) continue;
    const auto knob = core::find_knob(name);
    const bool known = knob && (std::find(own.begin(), own.end(), *knob) != own.end() ||
                                std::find(kShared.begin(), kShared.end(), *knob) != kShared.end());
    if (!known) return false;
    // A known knob must also be readable as text. The shot folder is exempt, as its path may hold
    // arbitrary bytes.
    if (*knob != kShotDir && !env.text(*knob)) return false;
  }
  return true;
}

// An unset knob passes. One that is set but has no readable text does not, because an empty
// optional never equals the value.
bool absent_or(const Env& env, core::Knob knob, std::string_view value) {
  return !env.is_set(knob) || env.text(knob) == value;
}

// The isolated current-motion capture of one spell, tracked by the lab camera.
bool isolated_capture(const Env& env, const SpellLabConfig* lab, const Capture& c) {
  // A run without a lab config is refused, and so is one whose lab also asks for the lifecycle,
  // wall or protection mode.
  if (!lab || lab->class_kind != c.class_kind || !lab->track_projectile || lab->lifecycle || lab->wall ||
      lab->protection)
    return false;
  // The shot folder may be any bytes; it must be absolute.
  const auto dir = env.raw(kShotDir);
  // Spell, motion and tracking must be set explicitly, while the lab class and the map may be left
  // out and are only checked when present. An empty folder fails the leading slash test.
  return env.text(core::Knob::LabSpell) == c.spell && env.text(core::Knob::LabMotion) == "current" &&
         env.switch_on(core::Knob::LabTrackProjectile) && dir && dir->starts_with('/') &&
         absent_or(env, core::Knob::SpellLab, c.lab_class) && absent_or(env, core::Knob::Map, "demo");
}

engine::Error sunfires_error(std::string_view text) {
  return engine::Error{fmt::format("valid Sunfires fidelity candidate context: {}", text)};
}

engine::Error firestreak_error(std::string_view text) {
  return engine::Error{fmt::format("valid Firestreak fidelity candidate context: {}", text)};
}

}  // namespace

engine::Result<CandidateContexts> candidate_contexts(const Env& env, const SpellLabConfig* lab) {
  CandidateContexts out;
  constexpr core::Knob kSunfires = core::Knob::LabSunfiresCandidate;
  if (env.is_set(kSunfires)) {
    if (!only_known(env, {kSunfires})) return sunfires_error("Sunfires candidate forbids mixed or unknown review flags");
    const auto id = env.text(kSunfires);
    if (!id || !sunfires_candidate_spec(*id) ||
        !isolated_capture(env, lab, {sim::ClassKind::Psionic, "sunfires", "psionic"}))
      return sunfires_error("Sunfires candidate requires isolated Psionic Sunfires current-motion capture");
    out.sunfires = SunfiresContext{std::string(*id)};
  }

  constexpr core::Knob kFirestreak = core::Knob::LabFirestreakCandidate;
  constexpr core::Knob kGain = core::Knob::LabFirestreakGain;
  const bool gain_set = env.is_set(kGain);
  std::uint8_t gain = 0;
  if (gain_set) {
    // The gain is checked before the early return below, so a gain without its candidate is an
    // error and is not silently dropped.
    if (env.text(kFirestreak) != "firestreak-fidelity-02")
      return firestreak_error("Firestreak gain requires active firestreak-fidelity-02");
    const auto value = env.text(kGain);
    // Compares the exact text, so "01" or "2.0" is refused.
    if (value == "1") gain = 1;
    else if (value == "2") gain = 2;
    else return firestreak_error("Firestreak gain must be exactly 1 or 2");
  }
  if (!env.is_set(kFirestreak)) return out;
  if (!only_known(env, {kFirestreak, kGain}))
    return firestreak_error("Firestreak candidate forbids mixed or unknown review flags");
  const auto id = env.text(kFirestreak);
  if (!id || !firestreak_candidate_spec(*id) ||
      !isolated_capture(env, lab, {sim::ClassKind::Wizard, "firebolt", "wizard"}))
    return firestreak_error("Firestreak candidate requires isolated Wizard firebolt current-motion capture");
  // Without a gain the context holds false and 0, and 0 cannot come from a set knob.
  out.firestreak = FirestreakContext{std::string(*id), gain_set, gain};
  return out;
}

}  // namespace brindlemar::client::vfx
