// The start-up checks in their order, each with the stop message it gives, and the plans of the
// runs that pass them.
#include <gtest/gtest.h>

#include "client/dev/effects/spell_motion_review/options.hpp"
#include "client/dev/effects/spell_motion_review/provenance.hpp"
#include "client/dev/effects/spell_motion_review/review.hpp"
#include "client/dev/effects/spell_motion_review/tests/fixture.hpp"

namespace brindlemar::client::spell_motion_review {
namespace {

using spell_motion::MotionMode;
namespace json = core::json;
using Vars = std::map<std::string, std::string, std::less<>>;

// Start-up decisions are tested as plain data: run builds a map of environment variables, Env
// wraps it, and plan weighs it with a RunFacts to give a Stop, a Plan or Off. Tables of cases pair
// such inputs with the exact stop text or the expected plan fields. Tests that name a candidate
// scene enter a WorkingDir first, since scenes are looked up from the current directory. The later
// tests also follow an accepted plan into its provenance record and check the burst length by
// spell.
std::string name(core::Knob knob) { return std::string(core::knob_name(knob)); }

constexpr const char* kDir = "/tmp/motion-evidence";
// The quoted tail belongs to the message, so tests compare the whole text and not just its
// opening.
const std::string kModeStop =
    "Motion mode must be production, current, proposed or half-speed: \"expected current, proposed, or half-speed\"";
// A prefix: each gain case appends its own quoted reason, which tells a missing candidate from a
// value out of range.
const std::string kGainStop = "Firestreak gain requires explicit version02 candidate and gain1 or gain2: ";
const std::string kTerminalStop =
    "Terminal evidence requires firebolt-death126, Wizard/firebolt/Current, without candidate override";

// Starts from an environment that plans successfully in a tracking wizard lab, then lets extra add
// to it or overwrite it, so a case states just what differs. It cannot remove a variable; cases
// that need the directory or the spell absent write their map out in full.
Vars run(Vars extra, std::string spell = "firebolt") {
  Vars v{{name(kShotDirVar), kDir}, {name(kSpellVar), std::move(spell)}};
  for (auto& [k, val] : extra) v[k] = val;
  return v;
}

// One environment and its expected outcome. The class is part of the case because the candidate
// checks depend on it: Sunfires rows need a psionic lab to get as far as the check they are about.
struct Case {
  const char* name;
  Vars env;
  std::string stop;  // empty: the run is planned
  sim::ClassKind lab_class = sim::ClassKind::Wizard;
};

// Several rows break more than one rule, and the expected message shows which check speaks first.
// Gain 2 with a Sunfires candidate, for example, gets the gain message. A new check placed earlier
// in plan can therefore change the answer of rows that seem unrelated to it.
TEST(MotionReviewStartup, RefusalsStopWithTheirMessageInOrder) {
  const SpellLabConfig wizard{.track_projectile = true};
  const std::vector<Case> cases = {
      {"mode with a capital letter", run({{name(kModeVar), "Current"}}), kModeStop},
      {"mode that is not Unicode", run({{name(kModeVar), "\xff"}}), "Motion mode must be Unicode"},
      {"gain without the second Firestreak candidate", run({{name(kGainVar), "2"}}),
       kGainStop + "\"Firestreak gain requires active firestreak-fidelity-02\""},
      {"gain of 3", run({{name(kGainVar), "3"}, {name(kFirestreakVar), "firestreak-fidelity-02"}}),
       kGainStop + "\"Firestreak gain must be exactly 1 or 2\""},
      {"gain checked before the candidate families",
       run({{name(kGainVar), "2"}, {name(kSunfiresVar), "sunfires-fidelity-01"}}),
       kGainStop + "\"Firestreak gain requires active firestreak-fidelity-02\""},
      {"both candidate families",
       run({{name(kSunfiresVar), "sunfires-fidelity-01"}, {name(kFirestreakVar), "firestreak-fidelity-01"}}),
       "Candidate families cannot be combined"},
      {"mode without the directory", {{name(kModeVar), "current"}},
       "Motion review override requires BRINDLEMAR_LAB_MOTION_SHOT_DIR"},
      {"terminal variant without the directory", {{name(kTerminalVar), "firebolt-death126"}},
       "Motion review override requires BRINDLEMAR_LAB_MOTION_SHOT_DIR"},
      {"another review's variable", run({{"BRINDLEMAR_HEALER_SIGHT_MATRIX", "1"}}),
       "Motion evidence cannot combine with BRINDLEMAR_HEALER_SIGHT_MATRIX"},
      {"no spell", {{name(kShotDirVar), kDir}},
       "Motion evidence requires an unlocked BRINDLEMAR_LAB_SPELL: \"environment variable not found\""},
      {"an empty spell", run({}, ""), "Motion evidence needs a spell ID"},
      {"Sunfires with the mode left to its default", run({{name(kSunfiresVar), "sunfires-fidelity-01"}}, "sunfires"),
       "Sunfires candidate requires fixed ID, named Sunfires, Psionic and explicit Current review",
       sim::ClassKind::Psionic},
      {"an unregistered Sunfires id", run({{name(kSunfiresVar), "sunfires-fidelity-03"}, {name(kModeVar), "current"}}, "sunfires"),
       "Sunfires candidate requires exact registered ID", sim::ClassKind::Psionic},
      {"a Sunfires candidate whose scene is not there",
       run({{name(kSunfiresVar), "sunfires-fidelity-02"}, {name(kModeVar), "current"}}, "sunfires"),
       "Candidate GLB must be readable at its exact pinned path", sim::ClassKind::Psionic},
      {"a Firestreak candidate in the psionic lab",
       run({{name(kFirestreakVar), "firestreak-fidelity-01"}, {name(kModeVar), "current"}}), 
       "Firestreak candidate requires named Firebolt, Wizard and explicit Current review", sim::ClassKind::Psionic},
      {"a Firestreak candidate whose scene is not there",
       run({{name(kFirestreakVar), "firestreak-fidelity-02"}, {name(kModeVar), "current"}, {name(kGainVar), "2"}}),
       "Firestreak candidate GLB must be readable at its exact pinned path"},
      {"terminal variant under another mode", run({{name(kTerminalVar), "firebolt-death126"}, {name(kModeVar), "proposed"}}),
       kTerminalStop},
      {"terminal variant of another spell", run({{name(kTerminalVar), "firebolt-death126"}}, "fireball"), kTerminalStop},
      {"unknown terminal variant", run({{name(kTerminalVar), "firebolt-death127"}}), kTerminalStop},
      {"a capture step outside the table, last of all", run({{"BRINDLEMAR_CAPTURE_STEP", "1/100"}}),
       "BRINDLEMAR_CAPTURE_STEP must be 1/60 or 1/120"},
      {"the baseline", run({}), ""},
  };
  // Supplies the firestreak-fidelity-01 scene and no other candidate, so the rows for
  // firestreak-fidelity-02 and sunfires-fidelity-02 pass the registration check and then fail on
  // the missing file.
  test_support::WorkingDir cwd;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so one row's class does not carry into the next. RunFacts takes
    // its address, so it has to live until plan returns.
    SpellLabConfig lab = wizard;
    lab.class_kind = c.lab_class;
    const auto decided = plan(Env(c.env), RunFacts{.lab = &lab});
    if (c.stop.empty()) {
      EXPECT_TRUE(std::holds_alternative<Plan>(decided));
    } else {
      // Must be fatal: std::get on the wrong alternative would throw. It also ends the whole test,
      // so the rows after a failing one do not run.
      ASSERT_TRUE(std::holds_alternative<Stop>(decided));
      EXPECT_EQ(std::get<Stop>(decided).message, c.stop);
    }
  }
}

// The environment is the accepted baseline in every row, so the facts alone cause the stop. Rows
// that leave primary_windows out get past the window check on its default.
TEST(MotionReviewStartup, TheRunAroundTheReviewMustLeaveItTheSceneAndTheExit) {
  const SpellLabConfig tracking{.track_projectile = true};
  // Tracking is on here as well, so the refusal comes from the lifecycle review and not from
  // missing tracking.
  const SpellLabConfig lifecycle{.lifecycle = true, .track_projectile = true};
  const SpellLabConfig untracked{};
  const struct {
    const char* name;
    RunFacts facts;
    std::string stop;
  } cases[] = {
      {"no primary window", {.primary_windows = 0, .lab = &tracking},
       "Motion evidence requires one primary window: \"no primary window\""},
      {"outside the spell lab", {.lab = nullptr}, "Motion evidence requires --spell-lab"},
      {"without projectile tracking", {.lab = &untracked},
       "Motion evidence requires projectile tracking without another review mode"},
      {"beside the lifecycle review", {.lab = &lifecycle},
       "Motion evidence requires projectile tracking without another review mode"},
      {"with a timed exit", {.lab = &tracking, .timed_exit = true},
       "Motion evidence owns its bounded exit; omit --auto-exit"},
  };
  for (const auto& c : cases) {
    const auto decided = plan(Env(run({})), c.facts);
    ASSERT_TRUE(std::holds_alternative<Stop>(decided)) << c.name;
    EXPECT_EQ(std::get<Stop>(decided).message, c.stop) << c.name;
  }
}

// An unset variable and the text "current" give the same plan. "production" is accepted too but
// yields no motion mode, so code reading the plan must handle an empty motion.
TEST(MotionReviewStartup, TheModeTextChoosesTheMotionMode) {
  const SpellLabConfig lab{.track_projectile = true};
  const struct {
    std::optional<std::string> text;
    std::string mode;
    std::optional<MotionMode> motion;
  } cases[] = {
      {std::nullopt, "current", MotionMode::Current},
      {"current", "current", MotionMode::Current},
      {"proposed", "proposed", MotionMode::Proposed},
      {"half-speed", "half-speed", MotionMode::HalfSpeed},
      {"production", "production", std::nullopt},
  };
  for (const auto& c : cases) {
    Vars extra;
    // The unset case leaves the key out altogether, which differs from setting it to an empty
    // string.
    if (c.text) extra[name(kModeVar)] = *c.text;
    const auto decided = plan(Env(run(extra)), RunFacts{.lab = &lab});
    ASSERT_TRUE(std::holds_alternative<Plan>(decided)) << c.mode;
    EXPECT_EQ(std::get<Plan>(decided).mode, c.mode);
    EXPECT_EQ(std::get<Plan>(decided).motion, c.motion) << c.mode;
  }
}

// The candidate plan needs the WorkingDir, because its scene must be readable before a digest can
// be recorded. The terminal variants need no scene file and are told apart by the full variable
// text, where one value is a prefix of the other.
TEST(MotionReviewStartup, PlansCarryTheirCandidateAndVariant) {
  test_support::WorkingDir cwd;
  const SpellLabConfig lab{.track_projectile = true};
  const auto candidate = plan(Env(run({{name(kFirestreakVar), "firestreak-fidelity-01"}, {name(kModeVar), "current"}})), RunFacts{.lab = &lab});
  ASSERT_TRUE(std::holds_alternative<Plan>(candidate));
  const json::Value& object = std::get<Plan>(candidate).candidate;
  EXPECT_EQ(*object.find("model_path")->as_string(), "dev://spell-candidates/firestreak-fidelity-01/firebolt.glb#Scene0");
  // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits.
  EXPECT_EQ(object.find("model_sha256")->as_string()->size(), 64u);

  const struct {
    const char* value;
    TerminalVariant variant;
  } variants[] = {{"firebolt-death126", TerminalVariant::Legacy},
                  {"firebolt-death126-soft-fade", TerminalVariant::SoftFade}};
  for (const auto& v : variants) {
    const auto decided = plan(Env(run({{name(kTerminalVar), v.value}})), RunFacts{.lab = &lab});
    ASSERT_TRUE(std::holds_alternative<Plan>(decided)) << v.value;
    EXPECT_EQ(std::get<Plan>(decided).terminal, v.variant);
  }
  // The spell variable by itself does not ask for a review, so the result is Off and not a Stop.
  EXPECT_TRUE(std::holds_alternative<Off>(plan(Env(Vars{{name(kSpellVar), "firebolt"}}), RunFacts{.lab = &lab})));
  EXPECT_FALSE(switched_on(Env(Vars{{name(kSpellVar), "firebolt"}})));
  // An override without the directory still counts as switched on. That lets plan refuse it with a
  // message, as the cases without a directory show, instead of the setting being ignored.
  EXPECT_TRUE(switched_on(Env(Vars{{name(kGainVar), "1"}})));
}

// Follows the capture step from the environment into the plan and on into the provenance record.
// An unset knob must leave the key out of the record entirely, not write it as null.
TEST(MotionReviewStartup, TheCaptureClockIsAskedForOnlyByItsKnobAndTheProvenanceSaysSo) {
  const SpellLabConfig lab{.track_projectile = true};
  const struct {
    const char* value;  // null: unset
    std::optional<std::uint32_t> frames_per_fixed_step;
  } cases[] = {{nullptr, std::nullopt}, {"1/60", 1u}, {"1/120", 2u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    const auto decided = plan(Env(c.value ? run({{"BRINDLEMAR_CAPTURE_STEP", c.value}}) : run({})), RunFacts{.lab = &lab});
    ASSERT_TRUE(std::holds_alternative<Plan>(decided));
    const Plan& p = std::get<Plan>(decided);
    ASSERT_EQ(p.capture.has_value(), c.frames_per_fixed_step.has_value());
    const json::Value record = provenance(p, "brindlemar", std::string(64, '0'), {});
    const json::Value* step = record.find("capture_step_seconds");
    // Leaves the row before p.capture is dereferenced, since it is empty here.
    if (!c.frames_per_fixed_step) {
      EXPECT_EQ(step, nullptr) << "without the knob the provenance is the one every run writes";
      continue;
    }
    EXPECT_EQ(p.capture->frames_per_fixed_step, *c.frames_per_fixed_step);
    ASSERT_NE(step, nullptr);
    // One frame per fixed step gives 1/60, about 0.01667 seconds; two give 1/(60 * 2) = 1/120,
    // about 0.00833.
    EXPECT_DOUBLE_EQ(*step->as_f64(), 1.0 / (60.0 * *c.frames_per_fixed_step));
  }
}

// The match is on the exact spell ID: "tornado" gets 96 frames, while "Tornado" with a capital
// falls back to 24 like any other spell.
TEST(MotionReviewStartup, TheWhirlwindsGetALongerBurst) {
  const struct {
    const char* spell;
    std::uint64_t frames;
  } cases[] = {{"tornado", 96}, {"whirlwind_i", 96}, {"firebolt", 24}, {"Tornado", 24}, {"sunfires", 24}};
  for (const auto& c : cases) EXPECT_EQ(target_frames_for(c.spell), c.frames) << c.spell;
}

}  // namespace
}  // namespace brindlemar::client::spell_motion_review
