// The start-mode line, the light-clustering switch and the timed exit.
#include <gtest/gtest.h>

#include <cmath>

#include "client/app/start_mode.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client {
namespace {

using engine::app::App;
using engine::app::AppExit;

// Rows that set two flags prove the order of precedence: connect is chosen over solo, and solo
// over listen. With no flag at all the line names the local arena.
TEST(StartMode, ConnectThenSoloThenListenThenTheLocalArena) {
  // Starts from default Args and lets the callback change them, so a row names just the flags it
  // sets and the rest keep their defaults.
  auto args = [](auto fill) {
    Args a;
    fill(a);
    return a;
  };
  struct Case {
    Args args;
    std::string line;
  };
  // The address is quoted exactly as given: " x " keeps its blanks inside the quotes, so trimming
  // it would break the second connect row.
  const Case cases[] = {
      {{}, "no mode flag given; running the local arena (use --listen)"},
      {args([](Args& a) { a.connect = "127.0.0.1:10601"; }), "connect mode: dialing '127.0.0.1:10601' (see net)"},
      {args([](Args& a) {
         a.connect = " x ";
         a.solo = true;
       }),
       "connect mode: dialing ' x ' (see net)"},
      {args([](Args& a) {
         a.solo = true;
         a.listen = true;
       }),
       "solo mode: alone on the chosen map \u2014 no bots, no server (see solo)"},
      {args([](Args& a) { a.listen = true; }), "listen mode: hosting in-process \u2014 dropping into the arena"},
  };
  for (const auto& c : cases) EXPECT_EQ(start_mode_line(c.args), c.line);
}

// The number must span the whole text, so a blank on either side or a trailing unit gives no
// value, just like an unset variable. Negative and infinite values do parse; what they mean is
// left to the exit system.
TEST(StartMode, ExitAfterTakesTheWholeTextAsAFloat) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<float> seconds;
  };
  const Case cases[] = {
      {"5", 5.0f},       {"2.5", 2.5f},        {"1e1", 10.0f},    {"-1", -1.0f}, {"inf", INFINITY},
      {"Infinity", INFINITY}, {" 5", std::nullopt}, {"5s", std::nullopt}, {"5 ", std::nullopt}, {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_after_from_text(c.text), c.seconds) << (c.text ? *c.text : "unset");
  // NaN compares unequal to itself, so a table row checked with EXPECT_EQ could not pass; it is
  // tested apart through isnan.
  const auto nan = exit_after_from_text("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// A null pointer stands for a review that is not part of the run and does not count against
// success. A ghost review that is present must be complete without a failure, while an incomplete
// pool matters when required_full is set.
TEST(StartMode, TimedExitSucceedsUnlessARequiredPoolOrAGhostReviewFellShort) {
  const PoolReviewResult pool_pending{.required_full = true};
  const PoolReviewResult pool_done{.required_full = true, .complete = true};
  const PoolReviewResult pool_failed{.required_full = true, .complete = true, .failure = "attempt-budget-exhausted"};
  const PoolReviewResult pool_optional{.required_full = false};
  const GhostReviewResult ghost_done{.complete = true};
  const GhostReviewResult ghost_failed{.complete = true, .failure = "x"};
  const GhostReviewResult ghost_pending{};
  struct Case {
    const PoolReviewResult* pool;
    const GhostReviewResult* ghost;
    bool success;
  };
  // The pending pool is paired with a finished ghost to show that one good review does not make up
  // for the other, and the optional pool with a failed ghost shows the same the other way round.
  const Case cases[] = {
      {nullptr, nullptr, true},           {&pool_pending, &ghost_done, false}, {&pool_done, nullptr, true},
      {&pool_failed, nullptr, false},     {&pool_optional, nullptr, true},     {&pool_optional, &ghost_failed, false},
      {nullptr, &ghost_pending, false},   {nullptr, &ghost_done, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(timed_exit_success(cases[i].pool, cases[i].ghost), cases[i].success) << "case " << i;
}

// An app whose real clock advances half a second a frame, with the timed exit.
struct TimedApp {
  explicit TimedApp(float seconds) {
    // The step is in nanoseconds, so 500'000'000 is half a second for each update.
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(500'000'000));
    app.insert_resource(AutoExitAfter{seconds});
    app.add_systems(engine::app::Update, auto_exit);
  }
  // Frames run until the app asks to exit (at most 20).
  int frames_to_exit() {
    // Twenty frames reach 9.5 s of real time, since the first frame stands at 0. A result of 0
    // therefore means that no exit was requested within that time.
    for (int frame = 1; frame <= 20; ++frame) {
      update();
      if (app.exit_requested()) return frame;
    }
    return 0;
  }
  void update() {
    app.update();
    // The cursor keeps its place between calls, so a message is counted once however many updates
    // follow.
    for (const AppExit& e : app.world().messages<AppExit>()->read(cursor)) (void)e, ++exits_sent;
  }
  engine::ecs::MessageCursor cursor;
  std::size_t exits_sent = 0;
  App app;
};

TEST(StartMode, TheTimedExitFiresOnceAfterItsRealTime) {
  struct Case {
    float seconds;
    int frame;  // the first frame's real time is 0, then +0.5 s a frame
  };
  // For 2.0 the clock reads 0, 0.5, 1.0, 1.5 and 2.0, which makes frame 5. Zero, negative and NaN
  // limits exit on the first frame, and infinity never does within the loop.
  const Case cases[] = {{2.0f, 5}, {0.0f, 1}, {-3.0f, 1}, {NAN, 1}, {INFINITY, 0}};
  for (const auto& c : cases) {
    TimedApp t(c.seconds);
    EXPECT_EQ(t.frames_to_exit(), c.frame) << c.seconds;
    // Without a request the optional is empty and must not be dereferenced, so the infinity row
    // skips the code check.
    if (c.frame) {
      EXPECT_EQ(t.app.exit_requested()->code, 0);
    }
  }
  TimedApp once(0.0f);
  once.frames_to_exit();
  // The limit stays passed on these five extra frames, so an exit sent on every frame past it
  // would raise the count above one.
  for (int i = 0; i < 5; ++i) once.update();
  EXPECT_EQ(once.exits_sent, 1u);
}

TEST(StartMode, AReviewThatFellShortExitsWithStatusOneAfterLoggingItsResult) {
  ::test_support::LogCapture log;
  TimedApp t(1.0f);
  t.app.insert_resource(PoolReviewResult{.required_full = true});
  const GhostReviewResult ghost{.complete = true, .failure = "never-raised"};
  t.app.insert_resource(ghost);
  EXPECT_EQ(t.frames_to_exit(), 3);
  EXPECT_EQ(t.app.exit_requested()->code, 1);
  // The order matters: both review results come before the exit line. The pool record is spelled
  // out in full, while the ghost record is built by the same record call the code is expected to
  // use.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "|info|pool-review-result: {\"attempt_budget\":20,\"attempts\":0,\"capture_or_visual_acceptance\":false,"
                "\"complete\":false,\"deadline_seconds\":24.0,\"failure\":null,\"initial_full\":false,\"last_bias\":null,"
                "\"last_team\":null,\"phase\":\"timed-exit\",\"player\":null,\"pool\":0,\"required_full\":true,"
                "\"source_channel\":false,\"status\":\"PARTIAL\",\"successes\":0,\"team\":null}",
                "|info|ghost-review-result: " + core::json::write(ghost.record("timed-exit")),
                "|info|auto-exit: sending AppExit (success=false)"}));
}

TEST(StartMode, LightClusteringMovesToTheProcessorWhenTheRendererHasTheSetting) {
  App app;
  app.add_systems(engine::app::Startup, cpu_light_clustering);
  app.update();  // no renderer: nothing to change, nothing breaks
  App with;
  // The setting starts as true, so the false read after the update can come only from the system.
  with.insert_resource(engine::render::GlobalClusterSettings{true});
  with.add_systems(engine::app::Startup, cpu_light_clustering);
  with.update();
  EXPECT_FALSE(with.world().resource<engine::render::GlobalClusterSettings>().gpu_clustering);
}

}  // namespace
}  // namespace brindlemar::client
