// The rune motion review's options: the refusals in their order, freshness, and what a sound set of
// options installs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "client/audio/rune_sounds.hpp"
#include "client/base/content.hpp"
#include "client/base/env.hpp"
#include "client/base/match_choices.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/runes/rune_motion_review/configure.hpp"
#include "client/dev/runes/rune_motion_review/review.hpp"
#include "client/dev/runes/rune_review/admission.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"

namespace brindlemar::client::rune_motion_review {
namespace {

namespace fs = std::filesystem;
using namespace engine;

// Loaded once per process and shared. Each Assembly edits its own copy, so one case's changes
// cannot reach the next.
const data::GameContent& shipped() {
  static const data::GameContent content = load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron").content;
  return content;
}

// The process id and test name keep parallel runs apart. Two of these alive in the same test would
// share one directory, and the second would empty it.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("rune-motion-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Scratch() {
    // Clears what an earlier run may have left behind, since a leftover output directory would
    // fail the freshness check.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
};

// An app holding just the content and the environment that configure is given here. Variables go
// in through the Env resource, so the process's own environment is left unchanged.
struct Assembly {
  app::App app;
  explicit Assembly(std::map<std::string, std::string, std::less<>> env = {},
                    const std::function<void(data::GameContent&)>& edit = {}) {
    data::GameContent content = shipped();
    // The edit must come before the content is inserted, so that configure sees the changed copy.
    if (edit) edit(content);
    app.insert_resource(LoadedContent{std::move(content)});
    app.insert_resource(Env(std::move(env)));
  }
  // The refusal's message, or an empty string when the options were accepted.
  std::string refusal(const Args& args) {
    auto r = configure(app, args);
    return r ? std::string() : r.error().message;
  }
  // The Eldritch spell at slot 6, when the content has one.
  data::SpellDef* slot6() {
    // Points into the app's live content, so a call after configure shows what configure changed.
    // Slots count from 0: slot 6 needs at least seven spells.
    data::ClassDef* eldritch = rune_review::eldritch_class(app.world().resource<LoadedContent>().content);
    return eldritch && eldritch->spells.size() > kSlot ? &eldritch->spells[kSlot] : nullptr;
  }
};

// The smallest set of options that is accepted. It sets no envelope, so the tests that use it
// unchanged run with the default.
Args motion_args(const fs::path& out) {
  Args a;
  a.rune_motion_review = "single";
  a.rune_motion_review_output = out;
  return a;
}

// Some cases break two rules at once and expect the message of the earlier check, which pins the
// order as well as the wording.
TEST(RuneMotionConfigure, RefusesInItsOrder) {
  Scratch s;
  const fs::path out = s.dir / "out";
  struct Case {
    const char* what;
    std::function<void(Args&)> change;
    std::map<std::string, std::string, std::less<>> env;
    std::function<void(data::GameContent&)> edit;
    const char* message;
  };
  // Dereferences the class without a check, so it suits only edits of content that still has an
  // Eldritch.
  const auto eldritch_spells = [](data::GameContent& c) -> std::vector<data::SpellDef>& {
    return rune_review::eldritch_class(c)->spells;
  };
  // In the spell lab case the variable is set but empty and is still refused: being set is what
  // counts, not the value. Six spells fill slots 0 to 5, so resize(6) is the longest list that
  // still lacks slot 6.
  const Case cases[] = {
      {"output without the review", [](Args& a) { a.rune_motion_review.reset(); }, {}, {},
       "Motion output requires --rune-motion-review"},
      {"a capitalised mode, before the environment", [](Args& a) { a.rune_motion_review = "Single"; },
       {{"BRINDLEMAR_SPELL_LAB", "1"}}, {}, "Rune motion mode must be single or overlap"},
      {"spell lab set empty", [](Args&) {}, {{"BRINDLEMAR_SPELL_LAB", ""}}, {},
       "Rune motion review owns its isolated scene and bounded exit"},
      {"exit timer set, before the envelope", [](Args& a) { a.rune_motion_envelope = "soft"; },
       {{"BRINDLEMAR_EXIT_AFTER", "8"}}, {}, "Rune motion review owns its isolated scene and bounded exit"},
      {"an unknown envelope, before the output", [](Args& a) {
         // Two faults together: the capital letter makes the envelope unknown and the output is
         // missing as well. The envelope message is expected, so that check comes first.
         a.rune_motion_envelope = "Legacy";
         a.rune_motion_review_output.reset();
       },
       {}, {}, "Rune motion envelope must be legacy or soft-fade"},
      {"no output", [](Args& a) { a.rune_motion_review_output.reset(); }, {}, {},
       "Rune motion review requires a fresh output directory"},
      {"an Eldritch with six spells", [](Args&) {}, {},
       [&](data::GameContent& c) { eldritch_spells(c).resize(6); }, "Eldritch slot 6 is missing"},
      {"no Eldritch", [](Args&) {}, {},
       [](data::GameContent& c) {
         // Renaming the kind removes the Eldritch from the lookup while the list of classes keeps
         // its length. slot6() then returns null and the content check at the end of the loop is
         // skipped.
         for (auto& k : c.classes)
           if (k.kind == sim::ClassKind::Eldritch) k.kind = sim::ClassKind::Wizard;
       },
       "Eldritch slot 6 is missing"},
      {"another rune at slot 6", [](Args&) {}, {},
       [&](data::GameContent& c) {
         // A swap keeps the list's length, so slot 6 exists but holds a different rune. That leads
         // to the "supported held" message instead of the "missing" one.
         auto& spells = eldritch_spells(c);
         const auto other = std::find_if(spells.begin(), spells.end(),
                                         [](const data::SpellDef& d) { return d.id == "halting_rune"; });
         // In a lambda this assertion returns from the lambda only; the case itself would go on
         // with its content unswapped.
         ASSERT_NE(other, spells.end());
         std::iter_swap(spells.begin() + kSlot, other);
       },
       "Motion fixture requires the supported held Dirizuzid OV Arav at stable slot 6"},
      {"slot 6 of another reference spell", [](Args&) {}, {},
       [&](data::GameContent& c) { eldritch_spells(c)[kSlot].reference_spell = 277; },
       "Motion fixture requires the supported held Dirizuzid OV Arav at stable slot 6"},
      {"a capture step outside the table", [](Args&) {}, {{"BRINDLEMAR_CAPTURE_STEP", "1/100"}}, {},
       "BRINDLEMAR_CAPTURE_STEP must be 1/60 or 1/120"},
  };
  // The cases can share one `out` path because none of them may create it; a case that did would
  // fail its own check below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Assembly assembly(c.env, c.edit);
    Args args = motion_args(out);
    c.change(args);
    // Read before configure runs, because an accepted run changes this availability. A refusal
    // must leave it as it was, even when it comes from a late check such as the capture step.
    const auto held = assembly.slot6() ? std::optional(assembly.slot6()->availability.kind) : std::nullopt;
    EXPECT_EQ(assembly.refusal(args), c.message);
    EXPECT_FALSE(fs::exists(out)) << "nothing is made on a refusal";
    EXPECT_FALSE(assembly.app.world().contains_resource<Review>());
    if (held) {
      EXPECT_EQ(assembly.slot6()->availability.kind, *held) << "the content is left as it was";
    }
  }
}

// Having neither option is not an error: configure succeeds and installs neither the review nor
// solo mode.
TEST(RuneMotionConfigure, WithoutEitherOptionTheReviewIsOff) {
  Assembly assembly;
  EXPECT_EQ(assembly.refusal(Args{}), "");
  EXPECT_FALSE(assembly.app.world().contains_resource<Review>());
  EXPECT_FALSE(assembly.app.world().contains_resource<SoloMode>());
}

TEST(RuneMotionConfigure, OutputMustBeFreshAndOnlyAbsenceCountsAsFresh) {
  Scratch s;
  // An existing directory is refused even when it has nothing in it.
  fs::create_directories(s.dir / "empty");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // cases use it.
  std::ofstream(s.dir / "file") << "x";
  struct Case {
    fs::path out;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {s.dir / "empty", "Rune motion output must be fresh"},
      {s.dir / "file", "Rune motion output must be fresh"},
      // The parent is a file: asking fails with "not a directory", which is not "does not exist".
      {s.dir / "file" / "out", "Rune motion output must be fresh: Not a directory"},
      // Made, "new" would put the evidence in the existing folder above it.
      {s.dir / "new" / "..", "Rune motion output must be fresh"},
      {s.dir / "a" / "b" / "c", ""},
  };
  // The cases share one scratch directory. The accepted one comes last, so the folders it makes
  // cannot affect the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out.string());
    Assembly assembly;
    EXPECT_EQ(assembly.refusal(motion_args(c.out)), c.message);
  }
  // Relies on the last case having been accepted, and shows that configure itself makes the
  // directory along with its parents.
  EXPECT_TRUE(fs::is_directory(s.dir / "a" / "b" / "c")) << "missing parents are made";
}

TEST(RuneMotionConfigure, InstallsTheReviewForEachModeAndEnvelope) {
  struct Case {
    const char* mode;
    const char* envelope;
    std::uint64_t runes;
    rune_trigger_visuals::RuneTriggerEnvelope installed;
  };
  // Compared with the first row, the second changes just the mode and the third just the envelope.
  // This shows that the rune count follows the mode and the installed envelope follows its own
  // option.
  const Case cases[] = {
      {"single", "soft-fade", 1, rune_trigger_visuals::RuneTriggerEnvelope::SoftFade},
      {"overlap", "soft-fade", 2, rune_trigger_visuals::RuneTriggerEnvelope::SoftFade},
      {"single", "legacy", 1, rune_trigger_visuals::RuneTriggerEnvelope::Legacy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.envelope);
    // Inside the loop on purpose: it is destroyed after each pass, so "out" is fresh again for the
    // next one.
    Scratch s;
    Assembly assembly;
    Args args = motion_args(s.dir / "out");
    args.rune_motion_review = c.mode;
    args.rune_motion_envelope = c.envelope;
    // An ASSERT, because the reads below need resources that exist only after an accepted
    // configure.
    ASSERT_EQ(assembly.refusal(args), "");
    const auto& w = assembly.app.world();
    const Review& review = w.resource<Review>();
    EXPECT_EQ(review.mode, c.mode);
    EXPECT_EQ(review.envelope, c.envelope);
    EXPECT_EQ(review.rune_count, c.runes);
    EXPECT_EQ(review.output_dir, s.dir / "out");
    // Configuring only installs state. The start time stays empty until prepare_step finds a local
    // player and builds the fixture.
    EXPECT_FALSE(review.fixture_started_at);
    EXPECT_FALSE(review.failure);
    EXPECT_TRUE(fs::is_directory(s.dir / "out"));
    EXPECT_EQ(w.resource<rune_trigger_visuals::RuneTriggerEnvelope>(), c.installed);
    EXPECT_EQ(w.resource<rune_visuals::RuneGlyphReview>().candidate, "rune-fidelity-02");
    EXPECT_TRUE(w.contains_resource<rune_trigger_visuals::RuneTriggerVisualReview>());
    EXPECT_TRUE(w.contains_resource<audio::RuneAudioReview>());
    EXPECT_TRUE(w.contains_resource<SoloMode>());
    // The player is an Eldritch of level 25; the target that build_fixture spawns is a Wizard of
    // the same level.
    EXPECT_EQ(w.resource<ChosenClass>().value, sim::ClassKind::Eldritch);
    EXPECT_EQ(w.resource<ChosenLevel>().value, 25);
    EXPECT_EQ(w.resource<ChosenMap>().value, sim::MapId::DemoArena);
    EXPECT_TRUE(assembly.slot6()->availability.is(data::SpellAvailability::Kind::Available))
        << "the held rune is made available for this run";
    EXPECT_FALSE(w.contains_resource<review::CaptureClock>()) << "the real clock unless the run asks";
  }
}

// Asking for the capture clock stores a request and no more. While `engaged` is false, now() reads
// the real clock for both times; capture_before_trigger engages it later, once the glyphs are
// verified.
TEST(RuneMotionConfigure, AskedForTheCaptureClockItKeepsTheRequestUnengaged) {
  Scratch s;
  Assembly assembly(std::map<std::string, std::string, std::less<>>{{"BRINDLEMAR_CAPTURE_STEP", "1/60"}});
  ASSERT_EQ(assembly.refusal(motion_args(s.dir / "out")), "");
  const auto& request = assembly.app.world().resource<review::CaptureClock>();
  EXPECT_EQ(request.step.frames_per_fixed_step, 1u);
  EXPECT_EQ(request.prefix, "rune-motion-review");
  EXPECT_FALSE(request.engaged);
  // The virtual clock must be untouched as well, so that the run up to the trigger is not yet in
  // capture.
  EXPECT_FALSE(assembly.app.world().resource<app::Time<app::Virtual>>().capture);
}

}  // namespace
}  // namespace brindlemar::client::rune_motion_review
