// The match-start holds: the switches, the warm-up's phases and stage, the countdown's texts and the
// gate that holds the simulation.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/avatars/avatars.hpp"
#include "client/match/countdown.hpp"
#include "engine/app/state.hpp"
#include "client/testing/match_app.hpp"
#include "client/match/warmup.hpp"
#include "client/match/warmup_stage.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::MatchApp;
using Phase = Warmup::Phase;

// Checks the holds that keep a new match still, first as plain functions fed by hand and then in a
// running app. The warm-up goes from Assets through Plain and Fogged to Done, and only when its
// resource is gone does the countdown start; while either resource is there the match clock
// stands, unless there is a client link. The MatchHolds tests pass the switches to start(), step
// the app by whole updates and read the holds back through resources, the countdown's text, the
// overlay and the clock.
TEST(KnobOn, ExactSwitchValuesThenTheReviewDefault) {
  struct Case {
    const char* what;
    test_support::Vars vars;
    bool rune_review;
    bool on;
  };
  // Only the exact texts 0 and 1 decide; yes, and a 0 with a space before it, count as unset. What
  // is left falls to a default that is on, and off once a rune review or one of the review, shot,
  // capture or support variables is there.
  const std::vector<Case> cases = {
      {"nothing set", {}, false, true},
      {"on", {{"BRINDLEMAR_COUNTDOWN", "1"}}, false, true},
      {"off", {{"BRINDLEMAR_COUNTDOWN", "0"}}, false, false},
      {"a word", {{"BRINDLEMAR_COUNTDOWN", "yes"}}, false, true},
      {"spaces", {{"BRINDLEMAR_COUNTDOWN", " 0"}}, false, true},
      {"review variable", {{"BRINDLEMAR_REVIEW_GHOST", "x"}}, false, false},
      {"shot dir", {{"BRINDLEMAR_SHOT_DIR", "/tmp/x"}}, false, false},
      {"capture", {{"BRINDLEMAR_TMAP_CAPTURE", "1"}}, false, false},
      {"support check", {{"BRINDLEMAR_SUPPORT_CHECK", "1"}}, false, false},
      {"other prefix", {{"OTHER_REVIEW", "1"}}, false, true},
      {"rune review", {}, true, false},
      {"on beats the review", {{"BRINDLEMAR_COUNTDOWN", "1"}, {"BRINDLEMAR_SHOT_DIR", "x"}}, true, true},
      {"other switch ignored", {{"BRINDLEMAR_PIPELINE_WARMUP", "0"}}, false, true},
  };
  for (const Case& c : cases) {
    Args args;
    if (c.rune_review) args.rune_review = "bolt";
    EXPECT_EQ(warmup::knob_on(&args, core::Knob::Countdown, Env(c.vars)), c.on) << c.what;
  }
  // Without Args the answer is on, even against a switch that says 0.
  EXPECT_TRUE(warmup::knob_on(nullptr, core::Knob::Countdown, Env(test_support::Vars{{"BRINDLEMAR_COUNTDOWN", "0"}})));
}

Warmup at(Phase p) {
  Warmup w;
  w.phase = p;
  return w;
}

TEST(StepPhase, AssetsNeedTheStageAndEverySceneSettled) {
  Warmup w = at(Phase::Assets);
  EXPECT_FALSE(warmup::step_phase(w, {.total = 0, .waiting = 0, .stage = false, .roots = 0, .settled = 0}));
  EXPECT_FALSE(warmup::step_phase(w, {.stage = true, .roots = 3, .settled = 2}));
  // The assets fill the first half of the progress: 2 of 3 scenes settled is 2/3 of 50, or about
  // 33.3.
  EXPECT_EQ(warmup::progress(w.phase, 2, 3), 100.0f / 3.0f);
  EXPECT_TRUE(warmup::step_phase(w, {.stage = true, .roots = 3, .settled = 3}));
  EXPECT_EQ(w.phase, Phase::Plain);
  Warmup empty = at(Phase::Assets);
  EXPECT_TRUE(warmup::step_phase(empty, {.stage = true}));  // no scenes at all also passes
  // Zero scenes must give 0 and not the result of 0/0.
  EXPECT_EQ(warmup::progress(Phase::Assets, 0, 0), 0.0f);
}

TEST(StepPhase, EightQuietRunsPerPassAndActivityResets) {
  Warmup w = at(Phase::Plain);
  // Waiting pipelines hold the pass however long they last.
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(warmup::step_phase(w, {.total = 0, .waiting = 1, .stage = true}));
  // Seven quiet runs are one short of the eight needed, so the pass is still held when the total
  // goes from 0 to 5 and the count returns to zero.
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(warmup::step_phase(w, {.total = 0, .stage = true}));
  // A new pipeline starts the count again.
  EXPECT_FALSE(warmup::step_phase(w, {.total = 5, .stage = true}));
  EXPECT_EQ(w.stable_frames, 0u);
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(warmup::step_phase(w, {.total = 5, .stage = true}));
  EXPECT_TRUE(warmup::step_phase(w, {.total = 5, .stage = true}));
  EXPECT_EQ(w.phase, Phase::Fogged);
  // The count starts over with the next pass, so Fogged needs eight quiet runs of its own.
  EXPECT_EQ(w.stable_frames, 0u);
  for (int i = 0; i < 7; ++i) warmup::step_phase(w, {.total = 5, .stage = true});
  EXPECT_TRUE(warmup::step_phase(w, {.total = 5, .stage = true}));
  EXPECT_EQ(w.phase, Phase::Done);
}

// The limit is strict: with a start at 1.0, 21.0 is exactly 20 seconds and still waits, 21.1 is
// past it. Timing out goes straight to Done, whatever is still waiting, and still records the
// latest total.
TEST(StepPhase, TimesOutAfterTwentySecondsInAnyEarlierPhase) {
  for (Phase p : {Phase::Assets, Phase::Plain, Phase::Fogged}) {
    Warmup w = at(p);
    w.started = 1.0f;
    EXPECT_FALSE(warmup::step_phase(w, {.total = 3, .waiting = 1, .now = 21.0f}));
    EXPECT_TRUE(warmup::step_phase(w, {.total = 4, .waiting = 1, .now = 21.1f}));
    EXPECT_EQ(w.phase, Phase::Done);
    EXPECT_EQ(w.last_total, 4u);
    EXPECT_EQ(w.stable_frames, 0u);
  }
}

TEST(Progress, ByPhase) {
  EXPECT_EQ(warmup::progress(Phase::Plain, 0, 9), 50.0f);
  EXPECT_EQ(warmup::progress(Phase::Fogged, 0, 9), 75.0f);
  EXPECT_EQ(warmup::progress(Phase::Done, 0, 9), 100.0f);
}

// Takes children in order until their sizes add up to 400 or none are left, and the child that
// crosses the mark goes whole: 399 + 5 = 404 takes two, 1000 takes one, 3 + 3 takes both.
TEST(ChildrenToDespawn, FourHundredEntitiesAtLeastOneChild) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t n;
  };
  for (const Case& c : {Case{{}, 0}, Case{{1000, 1}, 1}, Case{{100, 100, 100, 100, 5}, 4},
                        Case{{399, 1, 1}, 2}, Case{{399, 5, 1}, 2}, Case{{3, 3}, 2}}) {
    EXPECT_EQ(warmup::children_to_despawn(c.sizes), c.n);
  }
}

TEST(Countdown, TextsAndServerTicks) {
  struct Case {
    float x;
    std::optional<std::string> text;
  };
  // Seconds are rounded up, so 9.2 shows 10 and 0.3 shows 1. GO stands from 0 down to just above
  // -1, and at -1 there is no text.
  for (const Case& c : {Case{10.0f, "10"}, Case{9.2f, "10"}, Case{9.0f, "9"}, Case{0.3f, "1"}, Case{0.0f, "GO"},
                        Case{-0.5f, "GO"}, Case{-1.0f, std::nullopt}, Case{-7.0f, std::nullopt}}) {
    EXPECT_EQ(countdown::text_for(c.x), c.text) << c.x;
  }
  // Sixty ticks make a second: (1300 - 1000) / 60 = 5. A start tick already passed gives a
  // negative number, (970 - 1000) / 60 = -0.5, and must not wrap round.
  EXPECT_EQ(countdown::seconds_to_tick(1300, 1000), 5.0f);
  EXPECT_EQ(countdown::seconds_to_tick(970, 1000), -0.5f);
  EXPECT_EQ(countdown::seconds_to_tick(120, 0), 2.0f);
}

TEST(SimLive, TruthTable) {
  for (int bits = 0; bits < 8; ++bits) {
    const bool warm = bits & 1, count = bits & 2, link = bits & 4;
    EXPECT_EQ(countdown::live(warm, count, link), link || (!warm && !count)) << bits;
  }
}

// ---- the holds in the assembled app ----

struct MatchHolds : ::testing::Test {
  std::optional<MatchApp> m;
  void start(test_support::Vars env) { m.emplace(std::vector<std::string>{"--quickstart"}, std::move(env)); }
  ecs::World& w() { return m->w(); }
  // Keeps two cases apart: no value means no countdown text exists, an empty string means it
  // exists and shows nothing.
  std::optional<std::string> countdown_text() {
    for (const ui::Text& t : ecs::query<const ui::Text&, ecs::With<CountdownText>>(w())) return t.value;
    return std::nullopt;
  }
  std::size_t overlays() {
    std::size_t n = 0;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<LoadingOverlay>>(w())) {
      (void)e;
      ++n;
    }
    return n;
  }
  float clock() { return w().resource<sim::MatchState>().elapsed; }
};

TEST_F(MatchHolds, WarmupThenCountdownThenPlay) {
  start({{"BRINDLEMAR_PIPELINE_WARMUP", "1"}, {"BRINDLEMAR_COUNTDOWN", "1"}});
  ASSERT_TRUE(w().contains_resource<Warmup>());
  EXPECT_TRUE(w().contains_resource<HoldDial>());
  EXPECT_EQ(overlays(), 1u);
  m->app->update();
  // Copied out, because the resource is gone by the time the stage's removal is checked.
  const auto stage = w().resource<Warmup>().stage;
  ASSERT_TRUE(stage);
  m->app->update();
  // Every class in every team, with and without the ghost look, and the visual effects' sources.
  std::size_t avatars = 0;
  const auto& kids = *w().get<ecs::Children>(*stage);
  for (ecs::Entity kid : kids) avatars += w().has<AvatarScene>(kid);
  EXPECT_EQ(avatars, 24u);
  EXPECT_GT(kids.size(), 24u + 740u);
  const float at_start = clock();
  int frames = 0;
  // The bound turns a warm-up that never ends into a failure instead of a hang.
  while (w().contains_resource<Warmup>() && frames < 1500) {
    m->app->update();
    ++frames;
  }
  ASSERT_FALSE(w().contains_resource<Warmup>()) << "warm-up never ended";
  EXPECT_FALSE(w().contains_resource<HoldDial>());
  EXPECT_FALSE(w().exists(*stage));
  EXPECT_EQ(overlays(), 0u);
  EXPECT_EQ(clock(), at_start);  // held all along
  ASSERT_TRUE(w().contains_resource<Countdown>());
  EXPECT_EQ(countdown_text(), "10");
  // The counts fit sixty updates a second: 70 leave about 8.8 s, shown as 9; 540 more make 610 and
  // pass zero by about 0.2 s, so GO; another 70 pass -1 and the text goes.
  for (int i = 0; i < 70; ++i) m->app->update();
  EXPECT_EQ(countdown_text(), "9");
  EXPECT_EQ(clock(), at_start);
  for (int i = 0; i < 540; ++i) m->app->update();
  EXPECT_FALSE(w().contains_resource<Countdown>());
  EXPECT_EQ(countdown_text(), "GO");
  EXPECT_GT(clock(), at_start);
  for (int i = 0; i < 70; ++i) m->app->update();
  EXPECT_EQ(countdown_text(), std::nullopt);
}

// Ends the warm-up by leaving, not by finishing, and that end must not start the countdown that
// normally follows.
TEST_F(MatchHolds, LeavingTheMatchEndsEveryHoldWithoutACountdown) {
  start({{"BRINDLEMAR_PIPELINE_WARMUP", "1"}, {"BRINDLEMAR_COUNTDOWN", "1"}});
  m->app->update();
  const auto stage = w().resource<Warmup>().stage;
  ASSERT_TRUE(stage);
  w().resource<app::NextState<AppState>>().set(AppState::Menu);
  for (int i = 0; i < 3; ++i) m->app->update();
  EXPECT_FALSE(w().contains_resource<Warmup>());
  EXPECT_FALSE(w().contains_resource<HoldDial>());
  EXPECT_FALSE(w().contains_resource<Countdown>());
  EXPECT_FALSE(w().exists(*stage));
  EXPECT_EQ(overlays(), 0u);
  EXPECT_EQ(countdown_text(), std::nullopt);
}

TEST_F(MatchHolds, AHiddenMeshOnTheStageGetsOneVisibleCopy) {
  start({{"BRINDLEMAR_PIPELINE_WARMUP", "1"}, {"BRINDLEMAR_COUNTDOWN", "1"}});
  m->app->update();
  const auto stage = w().resource<Warmup>().stage;
  ASSERT_TRUE(stage);
  const ecs::Entity hidden = w().spawn(render::Mesh3d{}, scene::Transform{}, scene::Visibility::Hidden,
                                       render::NotShadowCaster{}, ecs::ChildOf{*stage});
  const ecs::Entity shown = w().spawn(render::Mesh3d{}, scene::Transform{}, scene::Visibility::Inherited,
                                      ecs::ChildOf{*stage});
  for (int i = 0; i < 5; ++i) m->app->update();
  std::size_t mirrored = 0, copies_without_shadow = 0;
  for (auto [e, mesh, no_cast] :
       ecs::query<ecs::Entity, const render::Mesh3d&, ecs::Has<render::NotShadowCaster>, ecs::With<Mirrored>>(w())) {
    if (!(mesh.handle == render::Mesh3d{}.handle)) continue;  // the effect library's draw sets, mirrored too
    ++mirrored;
    copies_without_shadow += e != hidden && no_cast;
  }
  // The two are the hidden mesh and its copy, as the source gets the mark too; five updates still
  // make only one copy. The copy takes over the source's lack of a shadow, while the visible mesh
  // gets no mark but has its culling turned off in place.
  EXPECT_EQ(mirrored, 2u);
  EXPECT_EQ(copies_without_shadow, 1u);
  EXPECT_FALSE(w().has<Mirrored>(shown));
  EXPECT_TRUE(w().has<render::NoFrustumCulling>(shown));
}

TEST_F(MatchHolds, SwitchesOff) {
  start({{"BRINDLEMAR_PIPELINE_WARMUP", "0"}, {"BRINDLEMAR_COUNTDOWN", "1"}});
  EXPECT_FALSE(w().contains_resource<Warmup>());
  EXPECT_TRUE(w().contains_resource<Countdown>());
  EXPECT_EQ(countdown_text(), "10");
  m.reset();
  start({{"BRINDLEMAR_PIPELINE_WARMUP", "0"}, {"BRINDLEMAR_COUNTDOWN", "0"}});
  EXPECT_FALSE(w().contains_resource<Countdown>());
  EXPECT_EQ(countdown_text(), std::nullopt);
  const float before = clock();
  m->app->update();
  EXPECT_GT(clock(), before);
}

TEST_F(MatchHolds, AStallPastGoSkipsIt) {
  start({{"BRINDLEMAR_PIPELINE_WARMUP", "0"}, {"BRINDLEMAR_COUNTDOWN", "1"}});
  // Moves the end from 10 s ahead to 1.5 s past, beyond the -1 where GO would go away, so one
  // update must drop both the hold and the text.
  for (auto t : ecs::query<CountdownText&>(w())) t->ends_at -= 11.5f;
  m->app->update();
  EXPECT_FALSE(w().contains_resource<Countdown>());
  w().flush();
  EXPECT_EQ(countdown_text(), std::nullopt);
}

TEST_F(MatchHolds, OnlineTheTextWaitsForTheStartTickAndTheLinkRunsTheStep) {
  start({{"BRINDLEMAR_PIPELINE_WARMUP", "0"}, {"BRINDLEMAR_COUNTDOWN", "1"}});
  w().insert_resource(ServerStartTick{});
  m->app->update();
  // The text exists but stays empty while no start tick is known.
  EXPECT_EQ(countdown_text(), "");
  w().resource<ServerStartTick>().tick = 300;
  m->app->update();
  EXPECT_EQ(countdown_text(), "5");  // no local timeline: tick 0
  const float before = clock();
  // The link alone lets the simulation step; the countdown is still there, as the truth table for
  // live() has it.
  w().insert_resource(ClientLink{.link = w().spawn()});
  m->app->update();
  EXPECT_GT(clock(), before);
  EXPECT_TRUE(w().contains_resource<Countdown>());
}

}  // namespace
}  // namespace brindlemar::client
