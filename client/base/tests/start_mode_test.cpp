// The start-mode line, the light-clustering switch and the timed exit.
#include <gtest/gtest.h>

#include <cmath>

#include "client/base/start_mode.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client {
namespace {

using engine::app::App;
using engine::app::AppExit;

// The modes can be given together, so the cases that set two flags show which one wins.
TEST(StartMode, ConnectThenSoloThenListenThenTheLocalArena) {
  // Builds a filled Args inside an expression, which lets each table row set just the flags it
  // needs.
  auto args = [](auto fill) {
    Args a;
    fill(a);
    return a;
  };
  struct Case {
    Args args;
    std::string line;
  };
  const Case cases[] = {
      {{}, "no mode flag given; running the local arena (use --listen)"},
      {args([](Args& a) { a.connect = "127.0.0.1:10601"; }), "connect mode: dialing '127.0.0.1:10601' (see net)"},
      {args([](Args& a) {
         // Connect beats solo, and the address is printed with its spaces as given.
         a.connect = " x ";
         a.solo = true;
       }),
       "connect mode: dialing ' x ' (see net)"},
      {args([](Args& a) {
         // Solo beats listen, so no server is mentioned.
         a.solo = true;
         a.listen = true;
       }),
       "solo mode: alone on the chosen map \u2014 no bots, no server (see solo)"},
      {args([](Args& a) { a.listen = true; }), "listen mode: hosting in-process \u2014 dropping into the arena"},
  };
  for (const auto& c : cases) EXPECT_EQ(start_mode_line(c.args), c.line);
}

// Spaces or letters around the number void the whole text, while negative and infinite values are
// accepted and left to auto_exit.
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
  // Kept out of the table because NaN is not equal to itself, so EXPECT_EQ would fail on a correct
  // result.
  const auto nan = exit_after_from_text("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// An app whose real clock advances half a second a frame, with the timed exit.
struct TimedApp {
  explicit TimedApp(float seconds) {
    // 500,000,000 ns a frame, set by hand, so the test does not wait for real time to pass.
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(500'000'000));
    app.insert_resource(AutoExitAfter{seconds});
    app.add_systems(engine::app::Update, auto_exit);
  }
  // Frames run until the app asks to exit (at most 20).
  int frames_to_exit() {
    for (int frame = 1; frame <= 20; ++frame) {
      update();
      if (app.exit_requested()) return frame;
    }
    // Frames count from 1, so 0 is free to mean that no exit was asked for.
    return 0;
  }
  void update() {
    app.update();
    // The cursor is kept between calls, so each exit message is counted once, however many frames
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
  // For 2.0 s the frames stand at 0, 0.5, 1.0, 1.5 and 2.0 s, so the fifth one exits. Zero,
  // negative and NaN times are due on the first frame. Infinity is not reached in the 20 frames,
  // which end at 9.5 s.
  const Case cases[] = {{2.0f, 5}, {0.0f, 1}, {-3.0f, 1}, {NAN, 1}, {INFINITY, 0}};
  for (const auto& c : cases) {
    TimedApp t(c.seconds);
    EXPECT_EQ(t.frames_to_exit(), c.frame) << c.seconds;
    // The infinite case has no exit request to dereference.
    if (c.frame) {
      EXPECT_EQ(t.app.exit_requested()->code, 0);
    }
  }
  TimedApp once(0.0f);
  once.frames_to_exit();
  // The time stays past due in these frames, yet no second exit may be sent.
  for (int i = 0; i < 5; ++i) once.update();
  EXPECT_EQ(once.exits_sent, 1u);
}

// The exit code is 0 when all verdicts pass, which includes having none, and 1 when at least one
// fails.
TEST(StartMode, EveryVerdictIsAskedInItsOrderAndOneFailureExitsWithStatusOne) {
  struct Case {
    std::vector<bool> verdicts;
    std::uint8_t code;
  };
  const Case cases[] = {{{}, 0}, {{true}, 0}, {{false}, 1}, {{false, true}, 1}, {{true, false, true}, 1}};
  for (const Case& c : cases) {
    ::test_support::LogCapture log;
    TimedApp t(1.0f);
    std::vector<std::size_t> asked;
    // The index and the result are captured by value because they change with each turn of the
    // loop; the list is shared by reference.
    for (std::size_t i = 0; i < c.verdicts.size(); ++i)
      add_timed_exit_verdict(t.app, [&asked, i, pass = c.verdicts[i]](const engine::ecs::World&) {
        asked.push_back(i);
        return pass;
      });
    // One second is reached on the third frame: 0, 0.5, 1.0.
    EXPECT_EQ(t.frames_to_exit(), 3);
    EXPECT_EQ(t.app.exit_requested()->code, c.code);
    std::vector<std::size_t> all(c.verdicts.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    // Stopping at the first failure would leave {false, true} with just verdict 0 asked.
    EXPECT_EQ(asked, all) << "each asked once, in order, even after a failure";
    EXPECT_EQ(log.lines().back(), std::string("|info|auto-exit: sending AppExit (success=") +
                                      (c.code == 0 ? "true" : "false") + ")");
    for (int i = 0; i < 3; ++i) t.update();
    // Later frames must not ask the verdicts again.
    EXPECT_EQ(asked.size(), c.verdicts.size());
  }
}

// The setting is optional: without it the system must run and do nothing.
TEST(StartMode, LightClusteringMovesToTheProcessorWhenTheRendererHasTheSetting) {
  App app;
  app.add_systems(engine::app::Startup, cpu_light_clustering);
  app.update();  // no renderer: nothing to change, nothing breaks
  App with;
  with.insert_resource(engine::render::GlobalClusterSettings{true});
  with.add_systems(engine::app::Startup, cpu_light_clustering);
  with.update();
  // The setting started as true, so false shows that the system changed it.
  EXPECT_FALSE(with.world().resource<engine::render::GlobalClusterSettings>().gpu_clustering);
}

}  // namespace
}  // namespace brindlemar::client
