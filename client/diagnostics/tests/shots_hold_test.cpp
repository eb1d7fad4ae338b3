// Scheduled screenshots (marks, names, one per frame) and review holds (grammar, the turn limit,
// the wish vector, the overlay kept shown).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/diagnostics/hold.hpp"
#include "client/diagnostics/plugin.hpp"
#include "client/diagnostics/shots.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::diagnostics {
namespace {

using namespace engine;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;

// Covers the whole path from text to marks: split at commas, trim, parse, sort, merge equal
// values. A piece that fails to parse costs a warning and not the rest of the list.
TEST(ShotMarks, SortedWithoutRepeatsAndUnparseablePiecesWarned) {
  LogCapture log;
  struct Case {
    std::string text;
    std::vector<float> marks;
    std::vector<std::string> warnings;
  };
  // Warnings quote the piece untrimmed, hence ' x' with its space. Each empty piece warns
  // separately, so ",," gives three. Equality is by value, so 1e1 and 10 become one mark.
  const Case cases[] = {
      {"5,1,1", {1.0f, 5.0f}, {}},
      {"2, x", {2.0f}, {"BRINDLEMAR_SHOTS: skipping unparseable mark ' x'"}},
      {"2,", {2.0f}, {"BRINDLEMAR_SHOTS: skipping unparseable mark ''"}},
      {",,", {}, {"BRINDLEMAR_SHOTS: skipping unparseable mark ''", "BRINDLEMAR_SHOTS: skipping unparseable mark ''",
                  "BRINDLEMAR_SHOTS: skipping unparseable mark ''"}},
      {" 2.5 ,\t10 , -1", {-1.0f, 2.5f, 10.0f}, {}},
      {"1e1,10", {10.0f}, {}},
  };
  // The capture keeps the lines of earlier cases, so `seen` marks where the current case's
  // warnings begin.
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

// The digits are the fewest that identify the float: 0.1f gives 0.1 and not its longer stored
// value, and 1e20f is one digit followed by zeros, though the float itself is slightly more than
// that.
TEST(ShotMarks, FileNamesUseTheShortestFormWithoutExponentOrFraction) {
  EXPECT_EQ(shot_file_name(2.5f), "brindlemar_shot_2.5s.png");
  EXPECT_EQ(shot_file_name(10.0f), "brindlemar_shot_10s.png");
  EXPECT_EQ(shot_file_name(0.1f), "brindlemar_shot_0.1s.png");
  EXPECT_EQ(shot_file_name(1e20f), "brindlemar_shot_100000000000000000000s.png");
}

// An app that answers screenshot requests by counting them.
struct Scheduled {
  FlowApp app;
  explicit Scheduled(std::vector<float> marks, std::uint64_t frame_ns = 16'666'667)
      : app(FlowOptions{.first = AppState::Menu, .frame_ns = frame_ns}) {
    // The schedule is set directly and bypasses the parser, so the marks must be given in
    // ascending order.
    DiagnosticsKnobs knobs;
    knobs.shots = ShotSchedule{std::move(marks), "/shots", 0};
    app.add(DiagnosticsPlugin{knobs});
  }
  // Each request is an entity with a Screenshot component, so counting them needs no renderer.
  std::size_t requested() { return ecs::query<ecs::Entity, ecs::With<render::Screenshot>>(app.w()).count(); }
  // Index of the first mark not yet taken, which is also the number taken so far.
  std::size_t next() { return app.w().resource<ShotSchedule>().next; }
};

// At 1.5 s both marks are overdue, but only the first is taken; the second waits for the next
// frame at 2.1 s. Once the list is used up the index stays at 2, so later frames ask for nothing.
TEST(ScheduledShots, AtMostOneMarkPerFrameOnTheRealClockInAnyState) {
  LogCapture log;
  Scheduled s({1.0f, 1.01f}, 100'000'000);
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
            (std::vector<std::string>{"diagnostics: capturing screenshot to /shots/brindlemar_shot_1s.png",
                                      "diagnostics: capturing screenshot to /shots/brindlemar_shot_1.01s.png"}));
}

// The clock reads 0 in the first frame, so both marks are due at once, yet the limit of one per
// frame still spreads them over two frames.
TEST(ScheduledShots, MarksAtOrBelowZeroAreDueInTheFirstFrame) {
  Scheduled s({-2.0f, 0.0f});
  s.app.frame();
  EXPECT_EQ(s.next(), 1u);
  EXPECT_EQ(s.requested(), 1u);
  s.app.frame();
  EXPECT_EQ(s.next(), 2u);
}

// NaN compares false with every time, so it can never be reached in the ordinary sense. The test
// pins that it is taken at once and does not block the schedule.
TEST(ScheduledShots, ANaNMarkFiresAsSoonAsItIsReached) {
  LogCapture log;
  Scheduled s(parse_shot_marks("NaN"));
  s.app.frame();
  EXPECT_EQ(s.next(), 1u);
  EXPECT_EQ(test_support::logged(log, "info", "diagnostics: capturing"),
            std::vector<std::string>{"diagnostics: capturing screenshot to /shots/brindlemar_shot_NaNs.png"});
}

// In each expected hold the values are wish, spin, descend and overlay, in that order. A part
// given twice keeps its last value, and parts may come in any order.
TEST(ReviewHold, GrammarAndRefusals) {
  struct Case {
    std::string text;
    std::optional<ReviewHold> hold;
    std::string refusal;
  };
  // The wish splits at its first colon, so "1:2:3" leaves "2:3" as a bad strafe. "wish= 1:0" is
  // cut at the space first, so "wish=" has no colon and the form itself is refused. Names are
  // case-sensitive, and "spin" without its equals sign is an unknown part.
  const Case cases[] = {
      {"wish=1:0 spin=45 overlay", ReviewHold{std::pair{1.0f, 0.0f}, 45.0f, false, true}, ""},
      {"  descend\tdescend overlay ", ReviewHold{{}, {}, true, true}, ""},
      {"wish=1:0 wish=-0.5:2 spin=1 spin=-30", ReviewHold{std::pair{-0.5f, 2.0f}, -30.0f, false, false}, ""},
      {"", ReviewHold{}, ""},
      {"wish=1:2:3", {}, "wish strafe component: invalid float literal"},
      {"wish= 1:0", {}, "wish=<forward>:<strafe>"},
      {"wish=:1", {}, "wish forward component: cannot parse float from empty string"},
      {"wish=a:1", {}, "wish forward component: invalid float literal"},
      {"spin=fast", {}, "spin=<deg/s>: invalid float literal"},
      {"spin=inf", {}, "spin=<deg/s>: not a finite number"},
      {"spin=NaN", {}, "spin=<deg/s>: not a finite number"},
      {"Descend", {}, "BRINDLEMAR_REVIEW_HOLD: unknown part 'Descend'"},
      {"overlay spin", {}, "BRINDLEMAR_REVIEW_HOLD: unknown part 'spin'"},
      {"overlay\xc2\xa0spin=5", {}, ""},  // a no-break space separates parts too
  };
  for (const Case& c : cases) {
    auto hold = parse_review_hold(c.text);
    // An empty refusal means the text must parse. A row that also leaves `hold` unset is checked
    // only for that here, and its value is compared after the loop.
    if (c.refusal.empty()) {
      ASSERT_TRUE(hold) << c.text << ": " << hold.error().joined();
      if (c.hold) {
        EXPECT_EQ(*hold, *c.hold) << c.text;
      }
    } else {
      ASSERT_FALSE(hold) << c.text;
      EXPECT_EQ(hold.error().joined(), c.refusal) << c.text;
    }
  }
  EXPECT_EQ(*parse_review_hold("overlay\xc2\xa0spin=5"), (ReviewHold{{}, 5.0f, false, true}));
}

// 45 degrees a second is about 0.785 rad/s and passes unchanged. 720 is about 12.57 rad/s, so the
// limit takes over in both directions, and half a second gives half the limit. Zero or negative
// elapsed time turns nothing.
TEST(ReviewHold, TheTurnIsClampedTo2Point68RadiansPerSecond) {
  EXPECT_FLOAT_EQ(hold_spin_step(45.0f, 1.0f), 45.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(hold_spin_step(720.0f, 0.5f), kSpinLimit * 0.5f);
  EXPECT_FLOAT_EQ(hold_spin_step(-720.0f, 0.5f), -kSpinLimit * 0.5f);
  EXPECT_EQ(hold_spin_step(720.0f, 0.0f), 0.0f);
  EXPECT_EQ(hold_spin_step(720.0f, -1.0f), 0.0f);
}

TEST(ReviewHold, TheWishIsForwardAlongTheViewPlusStrafeAlongItsRight) {
  struct Case {
    float forward, strafe, yaw;
    Vec3 dir;
  };
  const float half_pi = std::numbers::pi_v<float> / 2;
  const Case cases[] = {
      {1, 0, 0, {0, 0, -1}},         // yaw 0 looks along -Z
      {0, 1, 0, {1, 0, 0}},          // its right is +X
      {1, 0, half_pi, {-1, 0, 0}},   // a quarter turn left looks along -X
      {2, 1, half_pi, {-2, 0, -1}},  // not normalised
  };
  // In the last row the view points along -X and its right along -Z, so 2 forward and 1 strafe add
  // up to (-2, 0, -1). The tolerance is for half pi as a float, whose cosine is not quite zero.
  for (const Case& c : cases) {
    const Vec3 d = hold_wish_dir(c.forward, c.strafe, c.yaw);
    EXPECT_NEAR(d.x, c.dir.x, 1e-6f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.z, c.dir.z, 1e-6f);
  }
}

TEST(ReviewHold, InAMatchTheOverlayStaysShownAndTheViewTurnsAndThePlayerWalksForward) {
  FlowApp app(FlowOptions{.first = AppState::InGame, .frame_ns = 100'000'000});
  app.app().init_resource<LookState>();
  // Gives the fixed step its order, with the computer players' set ahead of input, as this small
  // app has no simulation to set it.
  app.app().configure_sets(app::FixedUpdate, app::sets(sim::SimSet::Ai, sim::SimSet::Input).chain());
  DiagnosticsKnobs knobs;
  knobs.hold = *parse_review_hold("overlay spin=45 wish=1:0 descend");
  app.add(DiagnosticsPlugin{knobs});
  // `run` starts true so that the test can tell a hold that changes only its own fields from one
  // that replaces the whole intent.
  const auto me = app.w().spawn(LocalPlayer{}, sim::MoveIntent{.yaw = std::numbers::pi_v<float>, .run = true});
  app.frame(2);
  EXPECT_TRUE(app.w().resource<OverlayShown>().value);
  // The first frame has no elapsed time, so two frames turn the view by a single 0.1 s step: 4.5
  // degrees, about 0.0785 rad.
  EXPECT_NEAR(app.w().resource<LookState>().yaw, 0.1f * 45.0f * 0.017453292f, 1e-6f);
  const auto intent = *app.w().get<sim::MoveIntent>(me);
  EXPECT_NEAR(intent.wish_dir.z, 1.0f, 1e-6f);  // forward at yaw pi is +Z
  EXPECT_TRUE(intent.descend);
  EXPECT_TRUE(intent.run) << "left as input set it";
  // F3 hides it; the hold shows it again in the same frame or the next.
  app.key(window::KeyCode::F3);
  app.frame();
  app.key(window::KeyCode::F3, false);
  app.frame();
  EXPECT_TRUE(app.w().resource<OverlayShown>().value);
}

// The hold asks for the overlay, but outside a match it does not force it: the overlay starts
// hidden and the key alone shows it.
TEST(ReviewHold, InTheMenusF3StillWorks) {
  FlowApp app(FlowOptions{.first = AppState::Menu});
  DiagnosticsKnobs knobs;
  knobs.hold = ReviewHold{.overlay = true};
  app.add(DiagnosticsPlugin{knobs});
  app.frame();
  EXPECT_FALSE(app.w().resource<OverlayShown>().value);
  app.key(window::KeyCode::F3);
  app.frame();
  EXPECT_TRUE(app.w().resource<OverlayShown>().value);
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
