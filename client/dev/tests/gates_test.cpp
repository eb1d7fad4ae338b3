// The duel cover review gate and set-up, and the spell lab gate.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/base/match_choices.hpp"
#include "client/dev/harness/duel_cover_review/gate.hpp"
#include "client/dev/harness/duel_cover_review/review.hpp"
#include "client/dev/spell_lab/gate.hpp"
#include "client/testing/support.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "sim/duel.hpp"
#include "sim/sim_plugin.hpp"

namespace brindlemar::client {
namespace {

using test_support::args_of;
using test_support::Vars;
namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using sim::Difficulty;

// The smallest command line the duel cover gate admits; the rows below add to it or replace it.
const std::vector<std::string> kDuelQuickstart{"--quickstart", "--map", "duel"};
// Many different refusals share this one message, so a failing row is told apart by the arguments
// printed with it, not by the text.
constexpr const char* kIsolation =
    "Duel cover review requires isolated --quickstart --map duel, level1 Wizard, no network/lab/input/shot injectors";

// Each row passes one command line and one set of variables through the gate, and expects either
// an exact refusal or a request with the given fields. The asset folder stays empty, so the check
// for a promoted model cannot decide a row.
TEST(DuelCoverGate, RequestsRefusalsAndTheirOrder) {
  TempDir assets;  // no promoted duel model
  // Appends to a copy, so the shared base arguments stay the same for the rows that follow.
  auto with = [](std::vector<std::string> extra) {
    std::vector<std::string> argv = kDuelQuickstart;
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  };
  // The defaults are what the gate must produce when the difficulty and PP variables are unset, so
  // a row that leaves them out tests the gate's own defaults.
  struct Case {
    std::vector<std::string> argv;
    Vars env;
    std::string error;  // empty: admitted
    Difficulty difficulty = Difficulty::VeryEasy;
    bool pp_full = true;
  };
  // Presence counts, not content: an empty difficulty without the review directory is refused,
  // while an empty directory variable still asks for a review. Spelling is exact here, so "DUEL"
  // and "Wizard" are refused where "duel" and "wizard" pass. The map may also come from its
  // variable instead of the flag.
  const Case cases[] = {
      {{}, {{"BRINDLEMAR_DUEL_COVER_PP", "full"}}, "Duel cover difficulty requires the explicit review directory"},
      {{}, {{"BRINDLEMAR_DUEL_COVER_DIFFICULTY", ""}}, "Duel cover difficulty requires the explicit review directory"},
      {kDuelQuickstart, {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}}, ""},
      {kDuelQuickstart, {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", ""}}, ""},
      {{"--quickstart"}, {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}, {"BRINDLEMAR_MAP", "duel"}}, ""},
      {kDuelQuickstart, {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}, {"BRINDLEMAR_SEED", "1"}}, kIsolation},
      {{"--quickstart", "--map", "DUEL"}, {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}}, kIsolation},
      {{"--map", "duel"}, {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}}, kIsolation},
      {with({"--class", "Wizard"}), {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}}, kIsolation},
      {with({"--class", "wizard", "--level", "1"}), {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}}, ""},
      {with({"--level", "2"}), {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}}, kIsolation},
      {with({"--listen"}), {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}}, kIsolation},
      {with({"--solo"}), {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}}, kIsolation},
      // Difficulty is checked before the PP fixture.
      {kDuelQuickstart,
       {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}, {"BRINDLEMAR_DUEL_COVER_DIFFICULTY", "Hard"},
        {"BRINDLEMAR_DUEL_COVER_PP", "half"}},
       "Duel cover difficulty must be very-easy|easy|medium|hard"},
      {kDuelQuickstart,
       {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}, {"BRINDLEMAR_DUEL_COVER_PP", "half"}},
       "Duel cover PP fixture must be full|empty"},
      {kDuelQuickstart,
       {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}, {"BRINDLEMAR_DUEL_COVER_PP", "Empty"}},
       "Duel cover PP fixture must be full|empty"},
      {kDuelQuickstart,
       {{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}, {"BRINDLEMAR_DUEL_COVER_DIFFICULTY", "medium"},
        {"BRINDLEMAR_DUEL_COVER_PP", "empty"}},
       "",
       Difficulty::Medium,
       false},
  };
  for (const auto& c : cases) {
    // The result has two layers: an error is a refusal, success with no value means no review was
    // asked for, and success with a value carries the request.
    const auto gate = duel_cover_gate(args_of(c.argv), Env(c.env), assets.path());
    if (c.error.empty()) {
      // An assertion rather than an expectation, because the lines below read the value, which a
      // refused gate does not have. A failure here also ends the test before the remaining rows.
      ASSERT_TRUE(gate.ok()) << testing::PrintToString(c.argv) << ": " << gate.error().message;
      const bool requested = c.env.count("BRINDLEMAR_DUEL_COVER_REVIEW_DIR") > 0;
      ASSERT_EQ(gate->has_value(), requested);
      if (!requested) continue;
      // The directory is taken as given, so the row with an empty variable expects an empty path.
      EXPECT_EQ((*gate)->dir, fs::path(c.env.at("BRINDLEMAR_DUEL_COVER_REVIEW_DIR")));
      EXPECT_EQ((*gate)->difficulty, c.difficulty);
      EXPECT_EQ((*gate)->pp_full, c.pp_full);
    } else {
      ASSERT_FALSE(gate.ok()) << testing::PrintToString(c.argv);
      EXPECT_EQ(gate.error().message, c.error) << testing::PrintToString(c.argv);
    }
  }
  // Without any of its variables there is no review at all.
  const auto none = duel_cover_gate(args_of({}), Env(), assets.path());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

// Runs the same request twice against one asset folder, adding a file before each call, so the
// second file is what turns admission into refusal.
TEST(DuelCoverGate, APromotedDuelModelRefusesTheBoundedReview) {
  TempDir assets;
  const Vars env{{"BRINDLEMAR_DUEL_COVER_REVIEW_DIR", "ev"}};
  assets.write("models/maps/duel/notes.glb.txt", "");
  // The name contains ".glb" but ends in ".txt", so it does not count as a model.
  EXPECT_TRUE(duel_cover_gate(args_of(kDuelQuickstart), Env(env), assets.path()).ok());
  // The file is empty like the one before it, so the refusal rests on its being there under this
  // name and not on its content.
  assets.write("models/maps/duel/duel-arena.glb", "");
  const auto gate = duel_cover_gate(args_of(kDuelQuickstart), Env(env), assets.path());
  ASSERT_FALSE(gate.ok());
  EXPECT_EQ(gate.error().message,
            "This bounded review requires the current grid-derived greybox, not an unreviewed promoted Duel GLB");
  // And says how to run it after all: from a mirror of the tree without the model.
  ASSERT_EQ(gate.error().causes.size(), 1u);
  EXPECT_NE(gate.error().causes[0].find((assets.path() / "models/maps/duel/duel-arena.glb").string()), std::string::npos)
      << gate.error().causes[0];
  EXPECT_NE(gate.error().causes[0].find("review-cwd/duel-cover"), std::string::npos) << gate.error().causes[0];
}

// Making the folder and setting up the app are separate steps, run here in that order: the first
// can fail and returns a result, the second changes the app's resources.
TEST(DuelCoverSetup, MakesTheEvidenceFolderChoosesTheDuelAndKeepsTheRequestedDifficulty) {
  TempDir t;
  engine::app::App app;
  app.add_plugins(sim::SimPlugin{});
  // Easy differs from the gate's default of very easy, so the check below shows that the request's
  // difficulty is the one kept. The last field is pp_full, so false here must come out as pp_empty
  // being true in the review resource.
  const DuelCoverRequest request{t.path() / "evidence", Difficulty::Easy, false};
  ASSERT_TRUE(make_duel_cover_evidence(request).ok());
  setup_duel_cover_review(app, request);
  EXPECT_TRUE(fs::is_directory(request.dir));
  EXPECT_EQ(fs::file_size(request.dir / "events.jsonl"), 0u);
  auto& w = app.world();
  EXPECT_EQ(w.resource<ChosenMap>().value, sim::MapId::DuelArena);
  EXPECT_EQ(w.resource<ChosenClass>().value, sim::ClassKind::Wizard);
  EXPECT_EQ(w.resource<ChosenLevel>().value, 1);
  EXPECT_EQ(w.resource<Difficulty>(), Difficulty::Easy);
  EXPECT_EQ(w.resource<sim::DuelConfig>().score_limit, 5u);
  EXPECT_EQ(w.resource<duel_cover_review::Review>().dir, request.dir);
  EXPECT_TRUE(w.resource<duel_cover_review::Review>().pp_empty);

  // The folder must be fresh, and only the folder itself is made.
  const auto refused = make_duel_cover_evidence(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "File exists");
  // The parent "missing" does not exist, and the call must fail instead of creating the whole
  // chain.
  EXPECT_EQ(make_duel_cover_evidence({t.path() / "missing/parent", Difficulty::Easy, true}).error().message,
            "No such file or directory");
}

// Unlike the duel gate, this one accepts a capitalised class such as "Healer". The class may come
// from the flag or from the variable, and the flag wins: "Bard" on the command line is refused
// even though the variable names a valid class.
TEST(SpellLabGate, ClassesFocusedReviewsAndTheirRefusals) {
  struct Case {
    std::vector<std::string> argv;
    Vars env;
    std::string error;                       // empty: admitted (or no lab)
    // Read only for admitted rows; a row with an error stops at the message.
    std::optional<SpellLabConfig> expected;  // none: no lab
  };
  // The initialisers name just the fields that should differ from the defaults, so comparing whole
  // configs also proves that the other switches stayed off. A focused review needs the spell
  // variable to be set, but an empty value is enough: the wall switch alone is refused, and the
  // wall switch with an empty spell is admitted.
  const Case cases[] = {
      {{}, {}, "", std::nullopt},
      {{"--spell-lab", "Healer"}, {{"BRINDLEMAR_LAB_PROTECTION", "1"}}, "",
       SpellLabConfig{.protection = true, .class_kind = sim::ClassKind::Healer}},
      {{}, {{"BRINDLEMAR_SPELL_LAB", "psionic"}}, "", SpellLabConfig{.class_kind = sim::ClassKind::Psionic}},
      {{"--spell-lab", "wizard"}, {{"BRINDLEMAR_LAB_PROTECTION", "1"}}, "Protection review requires --spell-lab healer",
       std::nullopt},
      {{"--spell-lab", "wizard"}, {{"BRINDLEMAR_LAB_WALL", "1"}}, "Focused review requires BRINDLEMAR_LAB_SPELL",
       std::nullopt},
      {{"--spell-lab", "wizard"}, {{"BRINDLEMAR_LAB_WALL", "1"}, {"BRINDLEMAR_LAB_SPELL", ""}}, "",
       SpellLabConfig{.wall = true, .class_kind = sim::ClassKind::Wizard}},
      {{"--spell-lab", "wizard"},
       {{"BRINDLEMAR_LAB_WALL", "1"}, {"BRINDLEMAR_LAB_LIFECYCLE", "1"}, {"BRINDLEMAR_LAB_SPELL", "x"}},
       "Choose one focused review mode for this lab run",
       std::nullopt},
      // Switches are on only for exactly "1".
      {{"--spell-lab", "wizard"},
       {{"BRINDLEMAR_LAB_WALL", "true"}, {"BRINDLEMAR_LAB_LIFECYCLE", " 1"}, {"BRINDLEMAR_LAB_TRACK_PROJECTILE", "01"}},
       "",
       SpellLabConfig{.class_kind = sim::ClassKind::Wizard}},
      {{}, {{"BRINDLEMAR_SPELL_LAB", "bard"}}, "--spell-lab: unknown class 'bard' (wizard|psionic|eldritch|healer)",
       std::nullopt},
      {{"--spell-lab", "Bard"}, {{"BRINDLEMAR_SPELL_LAB", "wizard"}},
       "--spell-lab: unknown class 'Bard' (wizard|psionic|eldritch|healer)", std::nullopt},
      {{"--spell-lab", "healer"}, {{"BRINDLEMAR_FIDELITY_REVIEW", "1"}, {"BRINDLEMAR_LAB_PROTECTION", "1"}},
       "Spell lab and injected HUD review require separate runs", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto gate = spell_lab_gate(args_of(c.argv), Env(c.env));
    // Refused rows end here, since a failed result has no config to compare.
    if (!c.error.empty()) {
      ASSERT_FALSE(gate.ok()) << testing::PrintToString(c.argv);
      EXPECT_EQ(gate.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(gate.ok()) << testing::PrintToString(c.argv) << ": " << gate.error().message;
    // Compares the optional as a whole, so the absence of a lab is checked in the same way as its
    // settings.
    EXPECT_EQ(*gate, c.expected) << testing::PrintToString(c.argv);
  }
}

}  // namespace
}  // namespace brindlemar::client
