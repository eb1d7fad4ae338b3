// Review holds: the grammar, the turn limit, the wish vector, and the overlay kept shown beside the
// game's diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/dev/harness/diagnostics_reviews/hold.hpp"
#include "client/dev/harness/diagnostics_reviews/plugin.hpp"
#include "client/diagnostics/plugin.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::diagnostics {
namespace {

using namespace engine;
using test_support::FlowApp;
using test_support::FlowOptions;

// A row with a hold expects that exact value, a row with a refusal expects that exact joined error
// text, and a row with neither only has to parse. The no-break space row is of the last kind, so
// its value is compared after the loop.
TEST(ReviewHold, GrammarAndRefusals) {
  struct Case {
    std::string text;
    std::optional<ReviewHold> hold;
    std::string refusal;
  };
  // When a part is repeated the last one wins, as the two wishes and two spins show. A wish splits
  // at its first colon: 1:2:3 leaves "2:3" as the strafe text, which is no float. In "wish= 1:0"
  // the space ends the part first, so "wish=" has no colon and the refusal names the expected
  // shape.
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

// The rate comes in degrees and the step goes out in radians. 45 deg/s is about 0.785 rad/s, under
// the limit, so it passes unchanged; 720 deg/s is about 12.57 rad/s, so half a second yields half
// the limit, with the sign kept.
TEST(ReviewHold, TheTurnIsClampedTo2Point68RadiansPerSecond) {
  EXPECT_FLOAT_EQ(hold_spin_step(45.0f, 1.0f), 45.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(hold_spin_step(720.0f, 0.5f), kSpinLimit * 0.5f);
  EXPECT_FLOAT_EQ(hold_spin_step(-720.0f, 0.5f), -kSpinLimit * 0.5f);
  EXPECT_EQ(hold_spin_step(720.0f, 0.0f), 0.0f);
  // A negative duration gives no turn at all rather than a turn backwards.
  EXPECT_EQ(hold_spin_step(720.0f, -1.0f), 0.0f);
}

// At yaw pi/2 forward is -X and right is -Z, so forward 2 with strafe 1 gives (-2, 0, -1), whose
// length is above 1.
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
  for (const Case& c : cases) {
    const Vec3 d = hold_wish_dir(c.forward, c.strafe, c.yaw);
    // The sine and cosine of a float quarter turn are not exactly 1 and 0, so x and z get a
    // tolerance, while y must be exactly zero.
    EXPECT_NEAR(d.x, c.dir.x, 1e-6f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.z, c.dir.z, 1e-6f);
  }
}

// The expected yaw is one frame's turn, 0.1 s at 45 deg/s or about 0.0785 rad, although two frames
// run.
TEST(ReviewHold, InAMatchTheOverlayStaysShownAndTheViewTurnsAndThePlayerWalksForward) {
  FlowApp app(FlowOptions{.first = AppState::InGame, .frame_ns = 100'000'000});
  app.app().init_resource<LookState>();
  app.app().configure_sets(app::FixedUpdate, app::sets(sim::SimSet::Ai, sim::SimSet::Input).chain());
  ReviewKnobs knobs;
  knobs.hold = *parse_review_hold("overlay spin=45 wish=1:0 descend");
  app.add(DiagnosticsPlugin{});
  app.add(DiagnosticsReviewPlugin{knobs});
  // The intent's yaw is pi while the look yaw starts near zero. A wish pointing along +Z therefore
  // shows that the hold takes its direction from the intent. The run flag is set beforehand to
  // show that the hold leaves fields it does not own alone.
  const auto me = app.w().spawn(LocalPlayer{}, sim::MoveIntent{.yaw = std::numbers::pi_v<float>, .run = true});
  app.frame(2);
  EXPECT_TRUE(app.w().resource<OverlayShown>().value);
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

// The overlay hold acts only in a match: after a menu frame the overlay is still hidden, and F3
// toggles it as usual.
TEST(ReviewHold, InTheMenusF3StillWorks) {
  FlowApp app(FlowOptions{.first = AppState::Menu});
  ReviewKnobs knobs;
  knobs.hold = ReviewHold{.overlay = true};
  app.add(DiagnosticsPlugin{});
  app.add(DiagnosticsReviewPlugin{knobs});
  app.frame();
  EXPECT_FALSE(app.w().resource<OverlayShown>().value);
  app.key(window::KeyCode::F3);
  app.frame();
  EXPECT_TRUE(app.w().resource<OverlayShown>().value);
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
