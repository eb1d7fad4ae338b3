// The developer tools in the program's assembly: the duel cover review in place of match set-up and
// the models it leaves unchecked, the lab's class and level, the order of the diagnostics' refusals,
// the capture step's check and warning, which runs get the review window, and the switch that loads
// the candidate overlays.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>

#include "client/app/assembly.hpp"
#include "client/base/match_choices.hpp"
#include "client/dev/install.hpp"
#include "client/effects/nif_effect/library.hpp"
#include "client/testing/support.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "sim/bots.hpp"

namespace brindlemar::client {
namespace {

using test_support::args_of;
using test_support::Vars;
using engine::asset::test_support::TempDir;

Startup<std::unique_ptr<engine::app::App>> assemble(std::vector<std::string> argv, Vars env, DevTools& tools) {
  return build_app(args_of(std::move(argv)), test_support::headless_defaults(), std::nullopt, Env(std::move(env)),
                   tools);
}

// The registry names of the added plugins, without their namespaces and parameters.
std::vector<std::string> plugin_order(const engine::app::App& app) {
  std::vector<std::string> out;
  for (std::string name : app.plugin_names()) {
    if (const auto paren = name.find('('); paren != std::string::npos) name.resize(paren);
    for (std::string_view prefix : {"brindlemar::client::", "brindlemar::sim::", "engine::"})
      if (name.starts_with(prefix)) name.erase(0, prefix.size());
    out.push_back(name);
  }
  return out;
}

TEST(DevTools, ADuelCoverRunSetsUpTheReviewInPlaceOfMatchSetup) {
  TempDir t;
  dev::Tools tools;
  tools.duel_cover = DuelCoverRequest{t.path() / "evidence", sim::Difficulty::Medium, true};
  auto app = assemble({"--quickstart", "--map", "duel"}, {}, tools);
  ASSERT_TRUE(app.ok()) << app.error().message;
  const auto order = plugin_order(**app);
  EXPECT_EQ(std::count(order.begin(), order.end(), "MatchSetupPlugin"), 0);
  const auto duel = std::find(order.begin(), order.end(), "DuelPlugin");
  ASSERT_NE(duel, order.end());
  EXPECT_LT(std::find(order.begin(), order.end(), "WarmupPlugin"), duel);
  EXPECT_LT(duel, std::find(order.begin(), order.end(), "AvatarPlugin"));
  EXPECT_EQ((*app)->world().resource<sim::Difficulty>(), sim::Difficulty::Medium);
  EXPECT_TRUE(std::filesystem::exists(t.path() / "evidence/events.jsonl"));

  // Its evidence folder is made before the choices are judged, so it is what a second run trips on.
  dev::Tools again_tools;
  again_tools.duel_cover = tools.duel_cover;
  auto again = assemble({"--quickstart", "--map", "duel", "--difficulty", "brutal"}, {}, again_tools);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "File exists");
}

TEST(DevTools, ADuelCoverRunLeavesOnlyTheDuelArenaModelsUnchecked) {
  dev::Tools plain;
  EXPECT_EQ(plain.unchecked_model("models/maps/duel/duel-arena.glb"), std::nullopt);
  dev::Tools duel;
  duel.duel_cover = DuelCoverRequest{"/nowhere", sim::Difficulty::Easy, true};
  EXPECT_EQ(duel.unchecked_model("models/maps/duel/duel-arena.glb"),
            "duel cover review: models/maps/duel/duel-arena.glb is not checked (the review lays out its own duel arena)");
  EXPECT_EQ(duel.unchecked_model("models/maps/grid00/arches.glb"), std::nullopt);
  EXPECT_EQ(duel.arena(), sim::MapId::DuelArena);
}

TEST(DevTools, TheSpellLabReplacesTheClassAndTakesItsLevel) {
  dev::Tools tools;
  auto app = assemble({"--spell-lab", "psionic", "--class", "healer", "--level", "7"}, {}, tools);
  ASSERT_TRUE(app.ok()) << app.error().message;
  EXPECT_EQ((*app)->world().resource<ChosenClass>().value, sim::ClassKind::Psionic);
  EXPECT_EQ((*app)->world().resource<ChosenLevel>().value, 7);
  dev::Tools plain_tools;
  auto plain_lab = assemble({"--spell-lab", "healer"}, {{"BRINDLEMAR_LAB_PROTECTION", "1"}}, plain_tools);
  ASSERT_TRUE(plain_lab.ok()) << plain_lab.error().message;
  EXPECT_EQ((*plain_lab)->world().resource<ChosenLevel>().value, 25);
  EXPECT_TRUE((*plain_lab)->world().resource<SpellLabConfig>().protection);
}

TEST(DevTools, TheDiagnosticsKnobsRefuseInTheirReadingOrderAmongTheGames) {
  // The hold before the frame logs' spikes before the pool before the corridor.
  struct Case {
    Vars env;
    std::string refusal;
  };
  const Case cases[] = {
      {{{"BRINDLEMAR_REVIEW_HOLD", "Descend"}, {"BRINDLEMAR_LOG_SPIKES", "x"}},
       "BRINDLEMAR_REVIEW_HOLD: unknown part 'Descend'"},
      {{{"BRINDLEMAR_LOG_SPIKES", "x"}, {"BRINDLEMAR_REVIEW_POOL", "x"}}, "BRINDLEMAR_LOG_SPIKES=<ms>"},
      {{{"BRINDLEMAR_REVIEW_POOL", "x"}, {"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", "West"}}, "review pool ID must be a u8"},
  };
  for (const Case& c : cases) {
    dev::Tools tools;
    const auto app = assemble({}, c.env, tools);
    ASSERT_FALSE(app.ok()) << c.refusal;
    EXPECT_EQ(app.error().message, c.refusal);
  }
}

// The capture clock's knob is judged in every run that sets it, not only by the reviews that step the
// clock: a plain quick-start refuses a value outside its table before anything is made, and one whose
// reviews never read the knob says so once however long it runs.
TEST(DevTools, TheCaptureStepIsCheckedWhereverItIsSet) {
  struct Case {
    std::string value;
    std::string refusal;  // empty: starts
    bool review = false;  // the rune motion review, which reads the knob, instead of a quick start
    std::size_t ignored = 0;  // the warnings that the knob is ignored, over the frames of the run
  };
  const Case cases[] = {
      {"1/60", "", false, 1},
      {"1/120", "", false, 1},
      {"1/60", "", true, 0},
      {"1/30", "BRINDLEMAR_CAPTURE_STEP must be 1/60 or 1/120"},
      {"bogus", "BRINDLEMAR_CAPTURE_STEP must be 1/60 or 1/120"},
      {"", "BRINDLEMAR_CAPTURE_STEP must be 1/60 or 1/120"},
      {"1/60 ", "BRINDLEMAR_CAPTURE_STEP must be 1/60 or 1/120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + c.value + '"' + (c.review ? " in the rune motion review" : ""));
    TempDir t;
    std::ostringstream out;
    const test_support::LogCapture log(std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    dev::Tools tools;
    const std::vector<std::string> argv =
        c.review ? std::vector<std::string>{"--rune-motion-review", "single", "--rune-motion-review-output",
                                            (t.path() / "review").string()}
                 : std::vector<std::string>{"--quickstart"};
    const auto app = assemble(argv, {{"BRINDLEMAR_CAPTURE_STEP", c.value}}, tools);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(app.ok());
      EXPECT_EQ(app.error().message, c.refusal);
      continue;
    }
    ASSERT_TRUE(app.ok()) << app.error().message;
    for (int frame = 0; frame < 30; ++frame) (*app)->update();
    const std::string said = out.str();
    std::size_t ignored = 0;
    for (std::size_t at = said.find("is ignored: no review"); at != std::string::npos;
         at = said.find("is ignored: no review", at + 1))
      ++ignored;
    EXPECT_EQ(ignored, c.ignored);
  }
}

TEST(DevTools, ReviewRunsGetTheReviewWindow) {
  Args rune_review;
  rune_review.rune_review = "candidate";
  Args rune_motion;
  rune_motion.rune_motion_review = "single";
  struct Case {
    const char* name;
    Args args;
    Vars env;
    bool review;
  };
  const Case cases[] = {
      {"plain", {}, {}, false},
      {"rune review", rune_review, {}, true},
      {"rune motion review", rune_motion, {}, true},
      {"an empty shot dir still asks for it", {}, {{"BRINDLEMAR_NIF_MORPH_SHOT_DIR", ""}}, true},
      {"motion review", {}, {{"BRINDLEMAR_LAB_MOTION_SHOT_DIR", "x"}}, true},
      {"particle review", {}, {{"BRINDLEMAR_NIF_PARTICLE_SHOT_DIR", "x"}}, true},
      {"not a review's variable", {}, {{"BRINDLEMAR_PARTICLE_SHOT_DIR", "x"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dev::is_review_window(c.args, Env(c.env)), c.review) << c.name;
}

// The game loads the candidate overlays only through its own resource, which the switch of the morph
// and particle reviews puts in: exactly "1" switches it on.
TEST(DevTools, TheMorphReviewSwitchAloneLoadsTheCandidateOverlays) {
  struct Case {
    std::optional<std::string> value;
    bool candidates;
  };
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{" 1", false}, Case{"true", false}, Case{std::nullopt, false}}) {
    Vars env;
    if (c.value) env.emplace("BRINDLEMAR_NIF_MORPH_REVIEW", *c.value);
    dev::Tools tools;
    auto app = assemble({}, env, tools);
    ASSERT_TRUE(app.ok()) << app.error().message;
    EXPECT_EQ((*app)->world().contains_resource<nif_effect::CandidateOverlays>(), c.candidates)
        << '"' << c.value.value_or("unset") << '"';
  }
}

}  // namespace
}  // namespace brindlemar::client
