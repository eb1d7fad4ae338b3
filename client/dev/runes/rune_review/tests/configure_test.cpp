// The live rune review's options and admission: the refusals in their order, the rows it admits,
// and what a sound set of options installs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/base/content.hpp"
#include "client/base/env.hpp"
#include "client/base/match_choices.hpp"
#include "client/dev/runes/rune_review/admission.hpp"
#include "client/dev/runes/rune_review/configure.hpp"
#include "client/dev/runes/rune_review/review.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"

namespace brindlemar::client::rune_review {
namespace {

namespace fs = std::filesystem;
using namespace engine;

// The content is loaded once and shared by the tests as const. A test that needs a changed row has
// to work on a copy, as admitted() does.
const data::GameContent& shipped() {
  static const data::GameContent content = load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron").content;
  return content;
}

// The process id and the test's name make the path unique, so tests running in parallel do not
// meet in one folder. The folder is cleared but not created, because configure() accepts only an
// output path that does not exist yet.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("rune-review-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Scratch() { fs::remove_all(dir); }
  ~Scratch() { fs::remove_all(dir); }
};

// Holds the app that configure() works on, with its two inputs in place: the content and the
// environment. The environment is a map handed in by the test, so a case can set a variable
// without touching the process's own.
struct Assembly {
  app::App app;
  explicit Assembly(std::map<std::string, std::string, std::less<>> env = {}) {
    app.insert_resource(LoadedContent{shipped()});
    app.insert_resource(Env(std::move(env)));
  }
  // Returns the error's message, or an empty string when configure() succeeds, so one comparison
  // covers both outcomes.
  std::string refusal(const Args& args) {
    auto r = configure(app, args);
    return r ? std::string() : r.error().message;
  }
};

// A set of options that is accepted as it stands, provided `out` does not exist. Tests start from
// it and change one or two things, so that a refusal can be traced to the change.
Args review_args(const fs::path& out) {
  Args a;
  a.rune_review = "rune-fidelity-02";
  a.rune_review_output = out;
  return a;
}

// Most rows break one rule; a few break two at once and so pin the order of the checks. The
// unknown layout wins over the environment variable, and the environment variable wins over the
// missing output.
TEST(RuneReviewConfigure, RefusesInItsOrder) {
  Scratch s;
  const fs::path out = s.dir / "out";
  struct Case {
    const char* what;
    std::function<void(Args&)> change;
    std::map<std::string, std::string, std::less<>> env;
    const char* message;
  };
  const Case cases[] = {
      {"spell without review", [](Args& a) { a.rune_review.reset(); a.rune_review_spell = "curse"; }, {},
       "Rune review output/spell requires --rune-review"},
      {"unknown candidate", [](Args& a) { a.rune_review = "rune-fidelity-04"; }, {},
       "Rune review requires rune-fidelity-01, rune-fidelity-02 or rune-fidelity-03"},
      {"separated on 01", [](Args& a) { a.rune_review = "rune-fidelity-01"; a.rune_pip_layout = "separated"; }, {},
       "Separated pips require intact rune-fidelity-02; glyph cutout candidates are a different experiment"},
      {"unknown layout, before the env", [](Args& a) { a.rune_pip_layout = "tight"; }, {{"BRINDLEMAR_SPELL_LAB", ""}},
       "Unknown Rune pip layout"},
      {"unknown pip candidate", [](Args& a) { a.rune_pip_candidate = "rune-pips-03"; }, {},
       "Unknown Rune pip candidate"},
      {"spell lab set empty", [](Args&) {}, {{"BRINDLEMAR_SPELL_LAB", ""}},
       "Rune review owns its isolated scene and bounded exit"},
      {"exit timer set empty, before the output", [](Args& a) { a.rune_review_output.reset(); },
       {{"BRINDLEMAR_EXIT_AFTER", ""}}, "Rune review owns its isolated scene and bounded exit"},
      {"no output", [](Args& a) { a.rune_review_output.reset(); }, {},
       "Rune review requires a fresh --rune-review-output directory"},
      {"unknown spell", [](Args& a) { a.rune_review_spell = "fireball"; }, {}, "Unknown Rune review spell fireball"},
      {"not a held rune", [](Args& a) { a.rune_review_spell = "arcane_star"; }, {},
       "Only a supported Rune held for visual review may enter this review"},
      {"unknown team", [](Args& a) { a.rune_review_team = "green"; }, {}, "Unknown Rune review team"},
      {"burning rune with trigger", [](Args& a) { a.rune_review_spell = "burning_rune"; a.rune_trigger_review = true; },
       {}, "Trigger review currently supports only Explosion Rune child 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own app, so nothing that configure() installed for one case can affect
    // the next.
    Assembly assembly(c.env);
    Args args = review_args(out);
    c.change(args);
    EXPECT_EQ(assembly.refusal(args), c.message);
    // All cases share `out`, so this also protects the rows that follow: a folder left behind by
    // one refusal could turn a later row's message into the one about freshness.
    EXPECT_FALSE(fs::exists(out)) << "nothing is made on a refusal";
  }
}

// Being empty does not make an existing folder fresh. The accepted case names a path of which not
// even the parents "a" and "b" exist, and configure() has to create all three levels.
TEST(RuneReviewConfigure, OutputMustBeFreshAndOnlyAbsenceCountsAsFresh) {
  Scratch s;
  fs::create_directories(s.dir / "empty");
  std::ofstream(s.dir / "file") << "x";
  struct Case {
    fs::path out;
    std::string message;  // empty: accepted
  };
  // The words after the colon in the third message are the system's own text for that error, so
  // this expectation depends on the platform's wording.
  const Case cases[] = {
      {s.dir / "empty", "Rune review output must be fresh"},
      {s.dir / "file", "Rune review output must be fresh"},
      // The parent is a file: asking fails with "not a directory", which is not "does not exist".
      {s.dir / "file" / "out", "Rune review output must be fresh: Not a directory"},
      // Made, "new" would put the evidence in the existing folder above it.
      {s.dir / "new" / "..", "Rune review output must be fresh"},
      {s.dir / "a" / "b" / "c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out.string());
    Assembly assembly;
    EXPECT_EQ(assembly.refusal(review_args(c.out)), c.message);
  }
  EXPECT_TRUE(fs::is_directory(s.dir / "a" / "b" / "c")) << "missing parents are made";
}

// No spell is given, so the values below are those of the default one. The trigger review is
// switched on so that its ledger is installed as well and can be checked.
TEST(RuneReviewConfigure, InstallsTheDefaultCurseReview) {
  Scratch s;
  Assembly assembly;
  Args args = review_args(s.dir / "out");
  args.rune_trigger_review = true;
  // Has to be an ASSERT: after a refusal there may be no Review in the world for the lines below
  // to read.
  ASSERT_EQ(assembly.refusal(args), "");
  const auto& w = assembly.app.world();
  const Review& review = w.resource<Review>();
  EXPECT_EQ(review.spell, "curse");
  EXPECT_EQ(review.reference_spell, 278);
  // The slot is the row's index in the Eldritch spell list, the same number that
  // review_admission() takes as its second argument.
  EXPECT_EQ(review.slot, 6);
  EXPECT_EQ(review.trigger_sound, "fire_orb_hit");
  EXPECT_TRUE(review.trigger_review);
  // No team was given, so pip_team is unset and team() falls back to Red.
  EXPECT_EQ(review.team(), sim::Team::Red);
  EXPECT_EQ(w.resource<rune_visuals::RuneGlyphReview>().candidate, "rune-fidelity-02");
  EXPECT_TRUE(w.contains_resource<rune_trigger_visuals::RuneTriggerVisualReview>());
  EXPECT_EQ(w.resource<ChosenClass>().value, sim::ClassKind::Eldritch);
  EXPECT_EQ(w.resource<ChosenLevel>().value, 25);
  EXPECT_TRUE(w.contains_resource<SoloMode>());
}

// The counterpart of the burning rune row above: with the same trigger option, the spell alone
// decides between refusal and acceptance.
TEST(RuneReviewConfigure, ExplosionRuneIWithTriggerIsAccepted) {
  Scratch s;
  Assembly assembly;
  Args args = review_args(s.dir / "out");
  args.rune_review_spell = "explosion_rune_i";
  args.rune_trigger_review = true;
  EXPECT_EQ(assembly.refusal(args), "");
}

// The Eldritch row `name` of the shipped content, changed by `change`, at its own index.
bool admitted(std::string_view name, const std::function<void(data::SpellDef&)>& change = {}) {
  // Works on a copy, so a change can't leak into shipped() and from there into other tests.
  data::GameContent content = shipped();
  data::ClassDef* eldritch = eldritch_class(content);
  for (std::size_t i = 0; i < eldritch->spells.size(); ++i) {
    data::SpellDef& spell = eldritch->spells[i];
    if (spell.id != name) continue;
    // The change comes after the row has been found, so a case may even alter the id. The index
    // passed on is still the row's real one, which leaves the changed field as the only possible
    // reason for a refusal.
    if (change) change(spell);
    return review_admission(spell, i);
  }
  // Returning false would not be enough: a misspelt name would then satisfy every EXPECT_FALSE
  // that uses this helper. The added failure makes such a test fail.
  ADD_FAILURE() << "no row " << name;
  return false;
}

// Runs over the admission table itself, so a row added there is checked without editing this test.
// It fails when the shipped content and the table drift apart.
TEST(RuneReviewAdmission, EveryShippedRowIsAdmittedExactly) {
  for (const AdmittedRune& row : admitted_runes()) {
    SCOPED_TRACE(std::string(row.id));
    EXPECT_TRUE(admitted(row.id));
  }
}

// Each case alters a row that the test before this one shows to be admitted, so the refusal must
// come from the alteration.
TEST(RuneReviewAdmission, AnyDifferingFieldRefuses) {
  struct Case {
    const char* what;
    std::string_view row;
    std::function<void(data::SpellDef&)> change;
  };
  // The steps are small on purpose: 19 against 19.5 must already refuse. The halting rune at 6.0
  // keeps its kind of effect and differs only in the payload, so comparing kinds alone would let
  // it through. The dice case writes through damage_dice and therefore needs the curse row to have
  // dice.
  const Case cases[] = {
      {"damage 19 instead of 19.5", "explosion_rune_i", [](data::SpellDef& s) { s.damage = 19.0f; }},
      {"lifetime 179", "explosion_rune_i", [](data::SpellDef& s) { s.lifetime = 179.0f; }},
      {"school 1", "curse", [](data::SpellDef& s) { s.reference_school = 1; }},
      {"no school", "curse", [](data::SpellDef& s) { s.reference_school.reset(); }},
      {"other dice", "curse", [](data::SpellDef& s) { s.damage_dice->count = 3; }},
      {"an element", "curse", [](data::SpellDef& s) { s.element = 1; }},
      {"a splash", "curse", [](data::SpellDef& s) { s.splash_radius = 0.5f; }},
      {"a rune effect", "curse", [](data::SpellDef& s) { s.rune_effect = sim::RuneEffect(sim::rune_payload::Halt{6.25f}); }},
      {"halt at another speed", "halting_rune",
       [](data::SpellDef& s) { s.rune_effect = sim::RuneEffect(sim::rune_payload::Halt{6.0f}); }},
      {"a status effect", "curse", [](data::SpellDef& s) { s.effect = sim::StatusEffect(sim::StatusEffect::Stun{}); }},
      {"not a rune", "curse", [](data::SpellDef& s) { s.kind = data::SpellKind::Projectile; }},
      {"another id", "curse", [](data::SpellDef& s) { s.id = "curse_ii"; }},
      {"retired", "curse",
       [](data::SpellDef& s) { s.availability.kind = data::SpellAvailability::Kind::PendingImplementation; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(admitted(c.row, c.change));
  }
  // Availability is the one field here with some freedom: waiting for visual review is admitted,
  // while waiting for implementation is refused above.
  EXPECT_TRUE(admitted("curse", [](data::SpellDef& s) {
    s.availability.kind = data::SpellAvailability::Kind::PendingVisualReview;
  })) << "a row held for visual review is admitted";
}

TEST(RuneReviewAdmission, ARowAtAnotherSlotIsRefused) {
  data::GameContent content = shipped();
  const data::ClassDef* eldritch = eldritch_class(content);
  // The row is taken unchanged from index 6 but offered as slot 7, so nothing except the slot can
  // cause the refusal.
  EXPECT_FALSE(review_admission(eldritch->spells[6], 7));
}

}  // namespace
}  // namespace brindlemar::client::rune_review
