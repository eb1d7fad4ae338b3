/*
 * Checks which mode a projectile gets and what pose that mode gives on top of a flight
 * orientation. Expected poses are computed independently with glm from the table's rates, tilts
 * and pivots, so a change to those numbers must be repeated here. Moving poses are compared within
 * a tolerance by their effect on vectors, while poses without motion must equal the base exactly.
 * The last test feeds unusable bases and expects the results of the identity.
 */
#include "client/effects/spell_motion_dispatch/projectile_pose.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemar::client::spell_motion_dispatch {
namespace {

using engine::Quat;
using engine::Vec3;
using engine::scene::Transform;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265f;
// The constructor takes w first, so this is "no turn"; the degenerate bases below use the same
// order.
const Quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);
// Must equal the axis of the ice-axe record in the tables. It is already of unit length, which the
// cross products below rely on.
const Vec3 kIceAxeAxis(-0.7193398f, 0.6946584f, 0.0f);

// Some orientation along a flight, far from the identity.
Quat flight_base() { return glm::angleAxis(0.7f, glm::normalize(Vec3(0.3f, 1.0f, -0.2f))); }

void expect_near(Vec3 actual, Vec3 expected, float tolerance = 2e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Same rotation when it moves the three axes to the same places (q and -q are one rotation).
void expect_same_rotation(Quat actual, Quat expected) {
  for (Vec3 axis : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}) expect_near(actual * axis, expected * axis);
}

// Compared exactly, with no tolerance: a pose without motion must not pick up rounding from a
// multiplication by a near-identity turn.
void expect_base_pose(const Transform& pose, Quat base) {
  EXPECT_EQ(pose.rotation, base);
  EXPECT_EQ(pose.translation, Vec3(0.0f));
  EXPECT_EQ(pose.scale, Vec3(1.0f));
}

TEST(ProjectileModeFor, APresentModeWinsAndProductionSpinsOnlyTheIceAxes) {
  struct Case {
    std::string_view id;
    std::optional<MotionMode> mode;
    MotionMode expected;
  };
  // Three things are fixed here: the default depends on the id, ids must match whole (a capital or
  // a trailing space loses the spin), and an explicit `Current` stops even the ice axes.
  const Case cases[] = {
      {"ice_axe", std::nullopt, MotionMode::Proposed},
      {"reflective_ice_i", std::nullopt, MotionMode::Proposed},
      {"firebolt", std::nullopt, MotionMode::Current},
      {"tornado", std::nullopt, MotionMode::Current},
      {"Ice_axe", std::nullopt, MotionMode::Current},
      {"ice_axe ", std::nullopt, MotionMode::Current},
      {"", std::nullopt, MotionMode::Current},
      {"firebolt", MotionMode::HalfSpeed, MotionMode::HalfSpeed},
      {"firebolt", MotionMode::Proposed, MotionMode::Proposed},
      {"ice_axe", MotionMode::Current, MotionMode::Current},
      {"ice_axe", MotionMode::HalfSpeed, MotionMode::HalfSpeed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(projectile_mode_for(c.id, c.mode), c.expected) << "'" << c.id << "'";
}

TEST(ProjectileModelPose, IceAxesInProductionSpinAboutTheirAxisFifteenTurnsInSevenSeconds) {
  // A quarter turn about the unit axis n takes +Z to n × Z.
  const Vec3 z(0.0f, 0.0f, 1.0f);
  struct Case {
    float time;
    Vec3 z_goes_to;
  };
  // At 15/7 turns a second a quarter turn takes 7/60 s, so the rows stand at 0, 1/4, 1/2, 3/4, 1
  // and 15 turns.
  const Case cases[] = {
      {0.0f, z},
      {7.0f / 60.0f, glm::cross(kIceAxeAxis, z)},
      {7.0f / 30.0f, -z},
      {7.0f / 20.0f, -glm::cross(kIceAxeAxis, z)},
      {7.0f / 15.0f, z},
      {7.0f, z},
  };
  for (std::string_view id : {"ice_axe", "reflective_ice_i"}) {
    // The mode comes from the default choice rather than a literal, so the test covers both
    // functions in the order they are chained.
    const MotionMode mode = projectile_mode_for(id, std::nullopt);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(id) + " at " + std::to_string(c.time));
      const Transform pose = projectile_model_pose(id, mode, c.time, 0.0f, kIdentity);
      // A turn leaves its own axis in place, so this line checks the axis and the next one the
      // angle. +Z is perpendicular to the axis, so it sweeps the full circle.
      expect_near(pose.rotation * kIceAxeAxis, kIceAxeAxis);
      expect_near(pose.rotation * z, c.z_goes_to, 1e-4f);
      EXPECT_EQ(pose.translation, Vec3(0.0f));
      EXPECT_EQ(pose.scale, Vec3(1.0f));
    }
  }
}

TEST(ProjectileModelPose, WithoutMotionTheBasePoseComesBackExactly) {
  struct Case {
    std::string_view id;
    std::optional<MotionMode> resource;
    float time;
    float phase;
  };
  // Motion is lost in three ways: the mode is `Current`, by default or by choice; the id matches
  // no table entry; or the time or phase is not finite.
  const Case cases[] = {
      {"firebolt", std::nullopt, 0.0f, 0.0f},
      {"firebolt", std::nullopt, 3.75f, 1.2f},
      {"tornado", std::nullopt, 1.5f, 0.3f},
      {"ice_axe", MotionMode::Current, 2.0f, 0.5f},
      {"arcane_axe", MotionMode::Current, 0.4f, 0.0f},
      // Ids that differ from a table id by case or one character.
      {"Firebolt", MotionMode::Proposed, 0.4f, 0.0f},
      {"firebolt ", MotionMode::Proposed, 0.4f, 0.0f},
      {"firebol", MotionMode::Proposed, 0.4f, 0.0f},
      {"ICE_AXE", MotionMode::Proposed, 0.4f, 0.0f},
      {"tornado_", MotionMode::Proposed, 0.4f, 0.0f},
      {"", MotionMode::Proposed, 0.4f, 0.0f},
      // A clock or phase that is not finite.
      {"tornado", MotionMode::Proposed, kNaN, 0.0f},
      {"tornado", MotionMode::Proposed, kInf, 0.0f},
      {"fireball", MotionMode::Proposed, 1.0f, kNaN},
      {"fireball", MotionMode::Proposed, 1.0f, -kInf},
  };
  const Quat base = flight_base();
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + std::string(c.id) + "' at " + std::to_string(c.time));
    const MotionMode mode = projectile_mode_for(c.id, c.resource);
    expect_base_pose(projectile_model_pose(c.id, mode, c.time, c.phase, base), base);
  }
}

TEST(ProjectileModelPose, HalfSpeedAtATimeIsProposedAtHalfThatTime) {
  // So every angle advances at half rate, while amplitudes, tilts and pivots stay as they are.
  const std::string_view ids[] = {"firebolt", "fireball",   "fire_orb_i", "photonic_burst", "ice_axe",
                                  "tornado",  "turbulence", "arcane_axe", "arcane_star"};
  // Firebolt, at 4 turns a second, shows the rule: half speed at 0.3 s gives 2 * 0.3 = 0.6 turns,
  // and full speed at 0.15 s gives 4 * 0.15 = 0.6.
  const float times[] = {0.3f, 1.7f, 12.5f};
  const Quat base = flight_base();
  for (std::string_view id : ids) {
    for (float t : times) {
      SCOPED_TRACE(std::string(id) + " at " + std::to_string(t));
      // Both calls pass the same phase, so the mode may slow the clock but must not scale the
      // phase.
      const Transform half = projectile_model_pose(id, MotionMode::HalfSpeed, t, 0.4f, base);
      const Transform proposed = projectile_model_pose(id, MotionMode::Proposed, t / 2.0f, 0.4f, base);
      expect_same_rotation(half.rotation, proposed.rotation);
      expect_near(half.translation, proposed.translation, 1e-6f);
      expect_near(half.scale, proposed.scale, 1e-6f);
      // And it is motion at all: not the base pose.
      EXPECT_NE(half.rotation, base);
    }
  }
}

TEST(ProjectileModelPose, ArcaneAxeTurnsAboutLocalXAroundItsPivot) {
  const Vec3 pivot(0.11756671f, 0.05404551f, 0.0f);
  const Quat base = flight_base();
  // At 3 turns a second these are 0.15, 0.6 and 0.93 turns. None is a whole turn, which would put
  // the tip back where it began and fail the last check.
  for (float t : {0.05f, 0.2f, 0.31f}) {
    SCOPED_TRACE(t);
    const Transform pose = projectile_model_pose("arcane_axe", MotionMode::Proposed, t, 0.0f, base);
    // The spin stands to the right of the base, so it turns about the model's own X and not the
    // world's.
    expect_same_rotation(pose.rotation, base * glm::angleAxis(2.0f * kPi * 3.0f * t, Vec3(1, 0, 0)));
    EXPECT_EQ(pose.scale, Vec3(1.0f));
    // Rotation alone would swing the off-centre pivot about the origin; the pose's translation has
    // to bring it back to where the base puts it.
    expect_near(pose.transform_point(pivot), base * pivot);
    const Vec3 tip = pivot + Vec3(0.0f, 0.3f, 0.0f);
    // The tip is 0.3 from the axis. Its smallest move, at 0.93 turns, is a chord of about 0.13,
    // well over the limit.
    EXPECT_GT(glm::length(pose.transform_point(tip) - base * tip), 0.05f);
  }
}

TEST(ProjectileModelPose, TornadoLeansEightDegreesAndPrecesses) {
  const float tilt = 0.13962634f;
  const Quat base = flight_base();
  // At the start: no pulse, no offset, already leaning its +Y toward +X.
  const Transform start = projectile_model_pose("tornado", MotionMode::Proposed, 0.0f, 0.0f, base);
  EXPECT_EQ(start.scale, Vec3(1.0f));
  EXPECT_EQ(start.translation, Vec3(0.0f));
  // Turning by the tilt about -Z takes +Y to (sin, cos, 0), a lean toward +X.
  expect_same_rotation(start.rotation, base * glm::angleAxis(tilt, Vec3(0, 0, -1)));
  // The inverse of the base removes the flight orientation, so the lean can be read in the model's
  // own frame.
  expect_near(glm::inverse(base) * (start.rotation * Vec3(0, 1, 0)), Vec3(std::sin(tilt), std::cos(tilt), 0.0f));
  // Later the lean goes round at 0.6 turns a second; the spin about +Y does not move +Y.
  for (float t : {0.25f, 0.6f, 1.3f}) {
    SCOPED_TRACE(t);
    const float phi = 2.0f * kPi * 0.6f * t;
    const Transform pose = projectile_model_pose("tornado", MotionMode::Proposed, t, 0.0f, base);
    // The y part stays at cos(tilt), so the cone angle is constant while the lean runs from +X
    // toward +Z. At 0.25 s it has gone round 0.15 turns, or 54 degrees.
    const Vec3 lean(std::sin(tilt) * std::cos(phi), std::cos(tilt), std::sin(tilt) * std::sin(phi));
    expect_near(glm::inverse(base) * (pose.rotation * Vec3(0, 1, 0)), lean);
  }
}

TEST(ProjectileModelPose, ADegenerateBaseCountsAsTheIdentity) {
  // The last entry has only finite components, yet 3e19 squared is 9e38, above the largest float
  // of about 3.4e38. Checking the components alone would let it through.
  const Quat bases[] = {
      Quat(0.0f, 0.0f, 0.0f, 0.0f),
      Quat(kNaN, 0.0f, 0.0f, 0.0f),
      Quat(1.0f, 0.0f, kNaN, 0.0f),
      Quat(kInf, 0.0f, 0.0f, 0.0f),
      Quat(1e-7f, 0.0f, 0.0f, 0.0f),
      Quat(3e19f, 3e19f, 0.0f, 0.0f),  // its squared length overflows
  };
  for (const Quat& base : bases) {
    SCOPED_TRACE(testing::Message() << base.w << " " << base.x << " " << base.y << " " << base.z);
    // Even with no motion to add, the caller must get the identity back and not the unusable base.
    expect_base_pose(projectile_model_pose("firebolt", MotionMode::Current, 1.0f, 0.0f, base), kIdentity);
    const Transform moving = projectile_model_pose("fireball", MotionMode::Proposed, 1.0f, 0.2f, base);
    const Transform from_identity = projectile_model_pose("fireball", MotionMode::Proposed, 1.0f, 0.2f, kIdentity);
    // Exact equality is fair: once the base is replaced, both calls work on the same inputs.
    EXPECT_EQ(moving.rotation, from_identity.rotation);
    EXPECT_EQ(moving.scale, from_identity.scale);
  }
}

}  // namespace
}  // namespace brindlemar::client::spell_motion_dispatch
