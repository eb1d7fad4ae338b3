// The pool review: tap and hold intents, what completes a capture, the require-full failures and
// the result object the timed exit logs.
#include <gtest/gtest.h>

#include "client/dev/harness/diagnostics_reviews/plugin.hpp"
#include "client/diagnostics/plugin.hpp"
#include "client/dev/harness/diagnostics_reviews/pool_review.hpp"
#include "client/base/start_mode.hpp"
#include "client/testing/flow_app.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::diagnostics {
namespace {

using namespace engine;
using engine::ecs::Entity;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;

// Hold asks only whether the tick ends at or past 3 seconds. Tap also needs the tick to have begun
// before 3, so the step from 2.999 to 3.016 gives it and the next one, starting at 3.0 or later,
// does not. A tick ending at exactly 3.0 counts as the crossing.
TEST(PoolReview, HoldKeepsTheIntentFromThreeSecondsOnAndTapGivesItOnTheCrossingTickOnly) {
  struct Case {
    float before, after;
    bool hold, tap;
  };
  const Case cases[] = {{0.0f, 1.0f / 60.0f, false, false},
                        {2.99f, 2.999f, false, false},
                        {2.99f, 3.0f, true, true},
                        {2.999f, 3.016f, true, true},
                        {3.0f, 3.016f, true, false},
                        {50.0f, 50.016f, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(pool_bias_intent(c.before, c.after, false), c.hold) << c.before;
    EXPECT_EQ(pool_bias_intent(c.before, c.after, true), c.tap) << c.before;
  }
}

// The first row completes, and each later row takes away one condition.
TEST(PoolReview, OnlyAFullSuccessfulRollOfTheOwnTeamOnAnAgreeingLivePoolCompletes) {
  PoolReviewResult r{.pool = 7};
  r.team = sim::Team::Blue;
  const sim::PoolBiasOutcome full{Entity{3, 0}, 7, 20, 100, sim::Team::Blue, true, true};
  const sim::Pool live{0, 7, 100, sim::Team::Blue};
  struct Case {
    const char* what;
    sim::PoolBiasOutcome outcome;
    std::optional<sim::Pool> pool;
    bool initial_full = false;
    bool failed = false;
    bool completes;
  };
  // The change is applied to a copy, so the full outcome stays intact for the other rows.
  auto with = [&](auto change) {
    auto o = full;
    change(o);
    return o;
  };
  // For the other owner and for bias 99 the live pool is changed along with the outcome. The two
  // still agree, so the refusal comes from the owner or the bias and not from a disagreement.
  const Case cases[] = {
      {"full capture", full, live, false, false, true},
      {"other owner", with([](auto& o) { o.owner = sim::Team::Red; }), sim::Pool{0, 7, 100, sim::Team::Red}, false,
       false, false},
      {"amount 0", with([](auto& o) { o.amount = 0; }), live, false, false, false},
      {"not full", with([](auto& o) { o.bias = 99; }), sim::Pool{0, 7, 99, sim::Team::Blue}, false, false, false},
      {"failed roll", with([](auto& o) { o.success = false; }), live, false, false, false},
      {"live pool disagrees", full, sim::Pool{0, 7, 90, sim::Team::Blue}, false, false, false},
      {"no live pool", full, std::nullopt, false, false, false},
      {"full from the start", full, live, true, false, false},
      {"already failed", full, live, false, true, false},
  };
  for (const Case& c : cases) {
    PoolReviewResult rr = r;
    rr.initial_full = c.initial_full;
    if (c.failed) rr.failure = "attempt-budget-exhausted";
    // A null pointer is how the check is told that the pool has no live entity.
    EXPECT_EQ(pool_capture_completes(rr, c.outcome, c.pool ? &*c.pool : nullptr), c.completes) << c.what;
  }
}

// The budget of 20 attempts applies at any time. The deadline is 66 seconds with a source channel
// and 24 without, and its message depends on whether there were any attempts at all.
TEST(PoolReview, RequireFullFailsOnTheBudgetOrTheDeadlineOfItsMap) {
  struct Case {
    bool source;
    std::uint32_t attempts;
    double elapsed;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {true, 20, 1.0, "attempt-budget-exhausted"},
      {true, 19, 65.9, std::nullopt},
      {true, 0, 66.0, "no-attempts-before-deadline"},
      {true, 4, 66.0, "incomplete-or-interrupted-at-deadline"},
      {false, 0, 23.9, std::nullopt},
      {false, 3, 24.0, "incomplete-or-interrupted-at-deadline"},
  };
  for (const Case& c : cases) {
    PoolReviewResult r{.required_full = true};
    r.source_channel = c.source;
    r.attempts = c.attempts;
    EXPECT_EQ(pool_require_full_failure(r, c.elapsed), c.failure) << c.attempts << " " << c.elapsed;
    // A completed capture can no longer fail, even with the budget spent or the deadline passed.
    r.complete = true;
    EXPECT_EQ(pool_require_full_failure(r, c.elapsed), std::nullopt);
  }
}

TEST(PoolReview, TheResultObjectNamesItsStatusDeadlineAndPhase) {
  PoolReviewResult r{.required_full = true, .pool = 2};
  // The keys are in alphabetical order and unset values are written as null, so the text can be
  // compared whole. Without a source channel the deadline is 24.
  EXPECT_EQ(core::json::write(r.record("timed-exit")),
            R"({"attempt_budget":20,"attempts":0,"capture_or_visual_acceptance":false,"complete":false,)"
            R"("deadline_seconds":24.0,"failure":null,"initial_full":false,"last_bias":null,"last_team":null,)"
            R"("phase":"timed-exit","player":null,"pool":2,"required_full":true,"source_channel":false,)"
            R"("status":"PARTIAL","successes":0,"team":null})");
  // In require-full mode a result that is merely partial does not pass.
  EXPECT_FALSE(pool_review_passed(r));
  r.failure = "attempt-budget-exhausted";
  EXPECT_EQ(r.status(), "FAILED");
  r.complete = true;
  r.failure.reset();
  r.source_channel = true;
  EXPECT_EQ(r.status(), "COMPLETE");
  EXPECT_EQ(r.record("completed").find("deadline_seconds")->as_f64(), 66.0);
  EXPECT_TRUE(pool_review_passed(r));
}

// A Keep with pool 7's site at (10, 2, 20) and the review of `reviewed`; 50 ms frames, three fixed steps each.
struct PoolMatch {
  // No simulation systems are added here, so nothing rolls or changes the pool by itself. The
  // tests write the outcome messages and edit the pool by hand.
  FlowApp app{FlowOptions{.first = AppState::InGame, .frame_ns = 50'000'000}};
  Entity me;
  PoolMatch(std::uint8_t reviewed, bool require_full, std::optional<sim::Pool> live) {
    app.app().configure_sets(app::FixedUpdate,
                             app::sets(sim::SimSet::Ai, sim::SimSet::Input, sim::SimSet::Cleanup).chain());
    app.app().init_resource<LookState>();
    app.app().add_message<sim::PoolBiasOutcome>();
    sim::MapDef map;
    map.id = sim::MapId::VezuviroKeep;
    // The map's site and the live pool entity are separate things: the site is always number 7,
    // while the entity exists only when one is given. This lets a test leave out either.
    map.pools = {sim::PoolSite{Vec3(10.0f, 2.0f, 20.0f), 0, 7}};
    app.app().insert_resource(std::move(map));
    ReviewKnobs knobs;
    knobs.pool = PoolKnobs{reviewed, false, require_full};
    app.add(DiagnosticsPlugin{});
    app.add(DiagnosticsReviewPlugin{knobs});
    if (live) app.w().spawn(*live);
    me = app.w().spawn(LocalPlayer{}, sim::Player{}, sim::Team::Red, scene::Transform::from_xyz(0.0f, 5.0f, 0.0f),
                       sim::BiasIntent{}, sim::Velocity{Vec3(1.0f)});
    // The look yaw, like the player's velocity, starts away from zero so that the reset at
    // placement can be seen.
    app.w().resource<LookState>().yaw = 1.0f;
  }
  const PoolReviewResult& result() { return app.w().resource<PoolReviewResult>(); }
  Vec3 at() { return app.w().get<scene::Transform>(me)->translation; }
};

// The rows separate two ways of having no pool. An unknown site stops the run before the player is
// moved; a site without its live pool stops it only after placement.
TEST(PoolReview, ThePlayerStandsBeforeThePoolLookingDownAndAnUnknownOrVanishedPoolStopsTheRun) {
  struct Case {
    const char* what;
    std::uint8_t reviewed;
    bool require_full;
    std::optional<sim::Pool> live;
    std::optional<int> exit;  // status by the end of the first whole second
    std::vector<std::string> errors;
    bool placed;
  };
  const sim::Pool held{0, 7, 40, sim::Team::Blue};
  const Case cases[] = {
      {"placed", 7, true, held, std::nullopt, {}, true},
      {"full from the start", 7, true, sim::Pool{0, 7, 100, sim::Team::Red}, 1, {"pool-review-result: "}, true},
      {"full from the start, not required", 7, false, sim::Pool{0, 7, 100, sim::Team::Red}, std::nullopt, {}, true},
      {"no such site", 9, true, held, 1, {"review pool missing"}, false},
      {"site without its pool", 7, false, std::nullopt, 1, {"live review pool missing"}, true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    PoolMatch m(c.reviewed, c.require_full, c.live);
    // This is 24 frames of 50 ms, or 72 fixed steps. The error count must still match, so a
    // failure has to be reported once and not again on every step.
    m.app.frame(24);  // 1.2 s
    const auto exit = m.app.app().exit_requested();
    EXPECT_EQ(exit ? std::optional(exit->code) : std::nullopt, c.exit) << c.what;
    const auto errors = test_support::logged(log, "error", "");
    ASSERT_EQ(errors.size(), c.errors.size()) << c.what << ": sent once";
    for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_TRUE(errors[i].starts_with(c.errors[i])) << errors[i];
    if (!c.placed) {
      EXPECT_EQ(m.at(), Vec3(0.0f, 5.0f, 0.0f)) << c.what;
      EXPECT_FALSE(m.result().player) << c.what;
      continue;
    }
    // The player stands 0.8 units from the site along +Z at the site's height. Yaw 0 looks along
    // -Z, which is towards the pool, and the negative pitch looks down at it.
    EXPECT_EQ(m.at(), Vec3(10.0f, 2.0f, 20.8f)) << c.what;
    EXPECT_EQ(m.app.w().get<sim::Velocity>(m.me)->value, Vec3(0.0f)) << c.what;
    EXPECT_EQ(m.app.w().resource<LookState>().yaw, 0.0f);
    EXPECT_EQ(m.app.w().resource<LookState>().pitch, -0.9f);
    EXPECT_EQ(m.result().player, m.me);
    EXPECT_EQ(m.result().team, sim::Team::Red);
    // A pool that is full from the start is recorded as a failure in both modes, but only
    // require-full mode logs the result and ends the process.
    const bool full = c.live && c.live->bias == 100;
    EXPECT_EQ(m.result().initial_full, full) << c.what;
    if (full) {
      EXPECT_EQ(m.result().failure, "initially-full-target-is-not-a-review-capture");
      EXPECT_EQ(m.result().status(), "FAILED");
    }
    if (c.require_full && full) {
      EXPECT_NE(errors[0].find("\"phase\":\"failed\""), std::string::npos) << errors[0];
    }
  }
}

// A roll counts only if it comes from the placed player, is at the reviewed pool, and that player
// still has the team it was placed with.
TEST(PoolReview, OnlyTheConfirmedPlayersRollsThereCountAndAChangedTeamFailsARequiredCapture) {
  LogCapture log;
  PoolMatch m(7, true, sim::Pool{0, 7, 0, std::nullopt});
  // The player has to be placed before the first roll is written, because placement records who is
  // being watched.
  m.app.frame(2);
  const Entity other = m.app.w().spawn(sim::Player{});
  // A failed roll carries amount 0, and the owner is Red, the placed player's team, in every roll.
  auto roll = [&](Entity actor, std::uint8_t pool, std::uint8_t bias, bool success) {
    m.app.w().write_message(sim::PoolBiasOutcome{actor, pool, success ? std::uint8_t{50} : std::uint8_t{0}, bias,
                                                 sim::Team::Red, success, false});
  };
  roll(m.me, 7, 50, true);
  roll(m.me, 7, 50, false);
  roll(other, 7, 60, true);  // someone else's roll
  roll(m.me, 3, 70, true);   // another pool
  m.app.frame();
  // Of the four rolls, the two by the placed player at pool 7 count as attempts, including the
  // failed one, and only one of them is a success. The last bias stays at 50, so the 60 and 70 of
  // the others left no trace.
  EXPECT_EQ(m.result().attempts, 2u);
  EXPECT_EQ(m.result().successes, 1u);
  EXPECT_EQ(m.result().last_bias, 50);
  EXPECT_EQ(m.result().last_team, sim::Team::Red);
  EXPECT_EQ(test_support::logged(log, "info", "pool-review-outcome: ").size(), 2u);
  EXPECT_FALSE(m.app.app().exit_requested());

  // The placed player changes team: unconfirmed, its rolls no longer count and the run fails once.
  m.app.w().insert(m.me, sim::Team::Blue);
  // If this roll were still counted, the attempts would rise to 3.
  roll(m.me, 7, 100, true);
  m.app.frame(3);
  EXPECT_EQ(m.result().attempts, 2u);
  EXPECT_FALSE(m.result().complete);
  EXPECT_EQ(m.result().failure, "local-player-or-team-changed-after-placement");
  ASSERT_TRUE(m.app.app().exit_requested());
  EXPECT_EQ(m.app.app().exit_requested()->code, 1);
  // Three more frames run after the team change, nine fixed steps in all, yet the result is logged
  // only once.
  EXPECT_EQ(test_support::logged(log, "error", "pool-review-result: ").size(), 1u);
}

TEST(PoolReview, AFullRollOfTheOwnTeamOnTheAgreeingPoolCompletesAndTheRunWaitsForTheTimedExit) {
  LogCapture log;
  // The pool starts at 100 but belongs to Blue while the player is Red. Being full for another
  // team does not count as full from the start, so the capture can still complete.
  PoolMatch m(7, true, sim::Pool{0, 7, 100, sim::Team::Blue});
  m.app.frame(2);
  // The pool is turned Red before the outcome is read, because a roll completes the capture only
  // if the live pool already agrees with it.
  for (Entity e : ecs::query<Entity, ecs::With<sim::Pool>>(m.app.w()))
    *m.app.w().get_mut<sim::Pool>(e) = sim::Pool{0, 7, 100, sim::Team::Red};
  m.app.w().write_message(sim::PoolBiasOutcome{m.me, 7, 60, 100, sim::Team::Red, true, true});
  // These 30 frames are 90 fixed steps, enough to show that completion is announced once and that
  // the run then goes on.
  m.app.frame(30);
  EXPECT_TRUE(m.result().complete);
  EXPECT_EQ(m.result().status(), "COMPLETE");
  EXPECT_EQ(test_support::logged(log, "info", "pool-review: PASS"),
            std::vector<std::string>{"pool-review: PASS captured pool 7 through normal bias intent"});
  const auto results = test_support::logged(log, "info", "pool-review-result: ");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0].find("\"phase\":\"completed\""), std::string::npos) << results[0];
  EXPECT_FALSE(m.app.app().exit_requested()) << "a completed capture waits for the timed exit";
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
