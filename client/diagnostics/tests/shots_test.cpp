// Scheduled screenshots: marks, names, one per frame on the real clock.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/diagnostics/plugin.hpp"
#include "client/diagnostics/shots.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::diagnostics {
namespace {

using namespace engine;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;
using engine::asset::test_support::TempDir;

// The expected lists are compared exactly, order included, so a mark that is merged wrongly or
// left unsorted fails the case.
TEST(ShotMarks, SortedWithoutRepeatsAndUnparseablePiecesWarned) {
  LogCapture log;
  struct Case {
    std::string text;
    std::vector<float> marks;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"5,1,1", {1.0f, 5.0f}, {}},
      {"2, x", {2.0f}, {"BRINDLEMAR_SHOTS: skipping unparseable mark ' x'"}},
      {"2,", {2.0f}, {"BRINDLEMAR_SHOTS: skipping unparseable mark ''"}},
      {",,", {}, {"BRINDLEMAR_SHOTS: skipping unparseable mark ''", "BRINDLEMAR_SHOTS: skipping unparseable mark ''",
                  "BRINDLEMAR_SHOTS: skipping unparseable mark ''"}},
      {" 2.5 ,\t10 , -1", {-1.0f, 2.5f, 10.0f}, {}},
      {"1e1,10", {10.0f}, {}},
  };
  // Compares only the warnings added since the previous case, as the capture is never emptied. A
  // case that expects none also proves that its text parsed in silence.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(parse_shot_marks(c.text), c.marks) << c.text;
    const auto warned = test_support::logged(log, "warning", "BRINDLEMAR_SHOTS");
    EXPECT_EQ(std::vector<std::string>(warned.begin() + static_cast<std::ptrdiff_t>(seen), warned.end()), c.warnings)
        << c.text;
    seen = warned.size();
  }
  // NaN is a mark: it sorts last and is never merged.
  const auto nan = parse_shot_marks("NaN,3,nan");
  ASSERT_EQ(nan.size(), 3u);
  EXPECT_EQ(nan[0], 3.0f);
  EXPECT_TRUE(std::isnan(nan[1]) && std::isnan(nan[2]));
}

// The names must be predictable, because whoever schedules a shot has to find its file from the
// mark alone. Whole numbers therefore lose their ".0".
TEST(ShotMarks, FileNamesUseTheShortestFormWithoutExponentOrFraction) {
  EXPECT_EQ(shot_file_name(2.5f), "brindlemar_shot_2.5s.png");
  EXPECT_EQ(shot_file_name(10.0f), "brindlemar_shot_10s.png");
  EXPECT_EQ(shot_file_name(0.1f), "brindlemar_shot_0.1s.png");
  EXPECT_EQ(shot_file_name(1e20f), "brindlemar_shot_100000000000000000000s.png");
}

// An app that answers screenshot requests by counting them, its schedule given as the knobs give it.
struct Scheduled {
  // Declared before `app` because members are built in order and the constructor body reads this
  // path; it is also destroyed after the app.
  TempDir dir;
  FlowApp app;
  explicit Scheduled(const std::string& marks, std::uint64_t frame_ns = 16'666'667)
      : app(FlowOptions{.first = AppState::Menu, .frame_ns = frame_ns}) {
    // The marks enter as knob text in an Env, so each test here also passes through the parsing
    // and the folder set-up, which a ready-made ShotSchedule would skip.
    app.add(DiagnosticsPlugin{{}, Env({{"BRINDLEMAR_SHOTS", marks}, {"BRINDLEMAR_SHOT_DIR", dir.path().string()}})});
  }
  std::size_t requested() { return ecs::query<ecs::Entity, ecs::With<render::Screenshot>>(app.w()).count(); }
  std::size_t next() { return app.w().resource<ShotSchedule>().next; }
  // The log line expected for a file, built from the temporary folder, whose path differs from run
  // to run.
  std::string capturing(const std::string& file) {
    return "diagnostics: capturing screenshot to " + (dir.path() / file).string();
  }
};

// Longer frames stand in for a stall: the jump from 0.9 s to 1.5 s passes both marks, and the log
// must still show them one by one in ascending order.
TEST(ScheduledShots, AtMostOneMarkPerFrameOnTheRealClockInAnyState) {
  LogCapture log;
  Scheduled s("1,1.01", 100'000'000);
  s.app.frame(10);  // 0.0 .. 0.9 s
  EXPECT_EQ(s.next(), 0u);
  s.app.set_frame_time(600'000'000);
  s.app.frame();  // 1.5 s: the first only
  EXPECT_EQ(s.next(), 1u);
  s.app.frame();
  EXPECT_EQ(s.next(), 2u);
  s.app.frame(3);
  EXPECT_EQ(s.next(), 2u);
  EXPECT_EQ(test_support::logged(log, "info", "diagnostics: capturing"),
            (std::vector<std::string>{s.capturing("brindlemar_shot_1s.png"), s.capturing("brindlemar_shot_1.01s.png")}));
}

// The negative mark sorts first and is taken in frame one; 0 is just as due but waits for frame
// two.
TEST(ScheduledShots, MarksAtOrBelowZeroAreDueInTheFirstFrame) {
  Scheduled s("-2,0");
  s.app.frame();
  EXPECT_EQ(s.next(), 1u);
  EXPECT_EQ(s.requested(), 1u);
  s.app.frame();
  EXPECT_EQ(s.next(), 2u);
}

// The text "NaN" passes the parser as a number, and the file name spells it the same way before
// its "s".
TEST(ScheduledShots, ANaNMarkFiresAsSoonAsItIsReached) {
  LogCapture log;
  Scheduled s("NaN");
  s.app.frame();
  EXPECT_EQ(s.next(), 1u);
  EXPECT_EQ(test_support::logged(log, "info", "diagnostics: capturing"),
            std::vector<std::string>{s.capturing("brindlemar_shot_NaNs.png")});
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
