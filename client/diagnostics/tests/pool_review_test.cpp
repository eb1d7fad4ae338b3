// The pool review: tap and hold intents, what completes a capture, the require-full failures and
// the result object the timed exit logs.
#include <gtest/gtest.h>

#include "client/diagnostics/pool_review.hpp"
#include "client/start_mode.hpp"

namespace brindlemar::client::diagnostics {
namespace {

using engine::ecs::Entity;

// The mark is 3.0 seconds. Hold looks only at the time after the tick, while tap also needs the
// time before it to lie below the mark.
TEST(PoolReview, HoldKeepsTheIntentFromThreeSecondsOnAndTapGivesItOnTheCrossingTickOnly) {
  struct Case {
    float before, after;
    bool hold, tap;
  };
  // From 2.99 to 3.0 both give the intent, since reaching the mark counts as crossing it. From 3.0
  // to 3.016 only hold does, because the tick already began on the mark.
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

TEST(PoolReview, OnlyAFullSuccessfulRollOfTheOwnTeamOnAnAgreeingLivePoolCompletes) {
  PoolReviewResult r{.pool = 7};
  r.team = sim::Team::Blue;
  // The outcome that satisfies every condition; the rejected rows depart from it, from the
  // matching live pool or from the clean result state.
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
  // Changes a copy, so one row's edit does not leak into the next.
  auto with = [&](auto change) {
    auto o = full;
    change(o);
    return o;
  };
  // Where the owner or the bias changes, the live pool changes with it. Outcome and pool then
  // agree, and the refusal must come from the changed value itself rather than from a mismatch.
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
    EXPECT_EQ(pool_capture_completes(rr, c.outcome, c.pool ? &*c.pool : nullptr), c.completes) << c.what;
  }
}

// The deadline is 66 seconds with the source channel and 24 without it; the attempt budget is 20.
TEST(PoolReview, RequireFullFailsOnTheBudgetOrTheDeadlineOfItsMap) {
  struct Case {
    bool source;
    std::uint32_t attempts;
    double elapsed;
    std::optional<std::string> failure;
  };
  // The twentieth attempt fails at once, however early. With 19 attempts at 65.9 seconds neither
  // limit is reached. On the deadline itself the reason depends on whether there was any attempt.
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
    // The same inputs must give no failure once the capture is complete, even past the deadline or
    // with the budget spent.
    r.complete = true;
    EXPECT_EQ(pool_require_full_failure(r, c.elapsed), std::nullopt);
  }
}

TEST(PoolReview, TheResultObjectNamesItsStatusDeadlineAndPhase) {
  PoolReviewResult r{.required_full = true, .pool = 2};
  // The whole text is compared, so the order of the keys and the nulls for unset values are fixed
  // too. The deadline reads 24.0 because the source channel is off.
  EXPECT_EQ(core::json::write(r.record("timed-exit")),
            R"({"attempt_budget":20,"attempts":0,"capture_or_visual_acceptance":false,"complete":false,)"
            R"("deadline_seconds":24.0,"failure":null,"initial_full":false,"last_bias":null,"last_team":null,)"
            R"("phase":"timed-exit","player":null,"pool":2,"required_full":true,"source_channel":false,)"
            R"("status":"PARTIAL","successes":0,"team":null})");
  // A required capture that is still incomplete makes the timed exit unsuccessful, even with no
  // failure recorded.
  EXPECT_FALSE(timed_exit_success(&r, nullptr));
  r.failure = "attempt-budget-exhausted";
  EXPECT_EQ(r.status(), "FAILED");
  r.complete = true;
  // The failure is cleared along with setting complete, so the status checked next is that of a
  // capture without one.
  r.failure.reset();
  r.source_channel = true;
  EXPECT_EQ(r.status(), "COMPLETE");
  // Turning the source channel on moved the recorded deadline from 24 to 66.
  EXPECT_EQ(r.record("completed").find("deadline_seconds")->as_f64(), 66.0);
  EXPECT_TRUE(timed_exit_success(&r, nullptr));
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
