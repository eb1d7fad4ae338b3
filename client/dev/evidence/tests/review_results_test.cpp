// The verdicts of the two reviews that end on the timed exit: when each passes, and what the timed
// exit logs of them.
#include <gtest/gtest.h>

#include "client/base/start_mode.hpp"
#include "client/dev/evidence/review_results.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "core/json.hpp"

namespace brindlemar::client {
namespace {

using engine::app::App;

// Completion and the absence of a failure text both count for a required pool. A pool that is not
// required passes whatever else it holds, as the last two rows show. The ghost review has no such
// exemption: a default result, neither complete nor failed, does not pass.
TEST(ReviewResults, TheTimedExitPassesUnlessARequiredPoolOrTheGhostReviewFellShort) {
  struct Case {
    PoolReviewResult pool;
    bool passed;
  };
  const Case pools[] = {
      {{.required_full = true}, false},
      {{.required_full = true, .complete = true}, true},
      {{.required_full = true, .complete = true, .failure = "attempt-budget-exhausted"}, false},
      {{.required_full = false}, true},
      {{.required_full = false, .failure = "x"}, true},
  };
  // The row index is streamed out so that a failed expectation names its case.
  for (std::size_t i = 0; i < std::size(pools); ++i) EXPECT_EQ(pool_review_passed(pools[i].pool), pools[i].passed) << i;
  EXPECT_TRUE(ghost_review_passed(GhostReviewResult{.complete = true}));
  EXPECT_FALSE(ghost_review_passed(GhostReviewResult{.complete = true, .failure = "x"}));
  EXPECT_FALSE(ghost_review_passed(GhostReviewResult{}));
}

// Both results fall short in different ways: the pool review is required but incomplete, the ghost
// review complete but with a failure.
TEST(ReviewResults, AReviewThatFellShortExitsWithStatusOneAfterLoggingItsResult) {
  ::test_support::LogCapture log;
  App app;
  // Manual steps advance the clock by the same amount on every update, so the timer's end does not
  // depend on the machine's speed.
  app.insert_resource(engine::app::TimeUpdateStrategy::manual(500'000'000));
  app.insert_resource(AutoExitAfter{1.0f});
  app.add_systems(engine::app::Update, auto_exit);
  app.insert_resource(PoolReviewResult{.required_full = true});
  add_timed_exit_verdict(app, pool_review_verdict);
  // The expected line pairs "complete":true with "state":"FAILED": a failure outweighs completion.
  const GhostReviewResult ghost{.complete = true, .failure = "never-raised"};
  app.insert_resource(ghost);
  add_timed_exit_verdict(app, ghost_review_verdict);
  // The limit of 20 updates ends the test even if no exit is ever requested.
  for (int frame = 0; frame < 20 && !app.exit_requested(); ++frame) app.update();
  // This has to be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(app.exit_requested());
  EXPECT_EQ(app.exit_requested()->code, 1);
  // Comparing the whole vector also pins the order, verdicts as they were added and then the exit
  // line, and rules out extra lines.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "|info|pool-review-result: {\"attempt_budget\":20,\"attempts\":0,\"capture_or_visual_acceptance\":false,"
                "\"complete\":false,\"deadline_seconds\":24.0,\"failure\":null,\"initial_full\":false,\"last_bias\":null,"
                "\"last_team\":null,\"phase\":\"timed-exit\",\"player\":null,\"pool\":0,\"required_full\":true,"
                "\"source_channel\":false,\"status\":\"PARTIAL\",\"successes\":0,\"team\":null}",
                "|info|ghost-review-result: {\"capture_or_visual_acceptance\":false,\"center\":[0.0,0.0,0.0],"
                "\"complete\":true,\"contact\":null,\"event\":\"timed-exit\",\"failure\":\"never-raised\","
                "\"frozen\":false,\"last_frozen_seconds\":0.0,\"map\":null,\"mode\":\"nexus\",\"nexus\":null,"
                "\"player\":null,\"released_at\":null,\"released_wait_observed\":false,"
                "\"review_fixed_budget_seconds\":30.0,\"review_real_budget_seconds\":90.0,\"roamed\":false,"
                "\"seed\":[0.0,0.0,0.0],\"spawn\":[0.0,0.0,0.0],\"started_fixed\":null,\"started_real\":null,"
                "\"startup_budget_seconds\":30.0,\"state\":\"FAILED\",\"team\":null,\"yaw\":0.0}",
                "|info|auto-exit: sending AppExit (success=false)"}));
}

// Neither result is in the world here, and that absence must not turn a timed exit into a failed
// one.
TEST(ReviewResults, AVerdictWhoseResultIsGoneIsSilentAndPasses) {
  App app;
  EXPECT_TRUE(pool_review_verdict(app.world()));
  EXPECT_TRUE(ghost_review_verdict(app.world()));
}

}  // namespace
}  // namespace brindlemar::client
