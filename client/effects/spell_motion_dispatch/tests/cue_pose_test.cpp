/*
 * Checks cue poses against values worked out by hand from the cue table: scale from growth,
 * rotation from spin. Rotations are judged by where they carry +X, which lies in the plane of a
 * turn about +Z and so shows the whole angle. The cases keep two clocks apart: growth ends at the
 * cue's default duration, while spin runs on to the end of the lifetime passed in.
 */
#include "client/effects/spell_motion_dispatch/cue_pose.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

namespace brindlemar::client::spell_motion_dispatch {
namespace {

using engine::Quat;
using engine::Vec3;
using engine::scene::Transform;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const Vec3 kX(1.0f, 0.0f, 0.0f);

void expect_near(Vec3 actual, Vec3 expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Where a turn of `turns` about +Z takes +X.
Vec3 x_after_turns(float turns) {
  // A quarter turn gives (0, 1, 0), so a spin in the wrong direction shows up as a flipped y.
  const float a = 2.0f * 3.14159265f * turns;
  return Vec3(std::cos(a), std::sin(a), 0.0f);
}

TEST(CueModelPose, LargeExplosionFallsBackToItsTwoSecondsForAnInvalidDuration) {
  struct Case {
    float duration;
    float age;
    float scale;
  };
  // Growth is 0.5 over 2 s. An unusable duration becomes 2, so age 3 is held at 2 and gives 1.5,
  // and age 1 gives 1 + 0.5 * 1 / 2 = 1.25.
  const Case cases[] = {
      {0.0f, 3.0f, 1.5f},  {-1.0f, 3.0f, 1.5f}, {kInf, 3.0f, 1.5f},   {kNaN, 3.0f, 1.5f},
      {-kInf, 1.0f, 1.25f},
      // A valid duration holds the age (and so the growth) at its end.
      {1.0f, 3.0f, 1.25f}, {4.0f, 3.0f, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "duration " << c.duration << " age " << c.age);
    const auto pose = cue_model_pose("large_explosion", MotionMode::Proposed, c.age, c.duration);
    ASSERT_TRUE(pose.has_value());
    expect_near(pose->scale, Vec3(c.scale));
    // Exact equality holds because this cue's spin rate is zero.
    EXPECT_EQ(pose->rotation, Quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(pose->translation, Vec3(0.0f));
  }
}

TEST(CueModelPose, PhotonCuesSpinBackwardsAndGrowByTheirDefaultDuration) {
  struct Case {
    std::string_view id;
    float age;
    float duration;
    float scale;
    // The table's -1.5 turns a second, wrapped: age 0.5 gives -0.75, which is 0.25; age 1.9 gives
    // -2.85, which is 0.15.
    float turns;  // about +Z, in [0, 1)
  };
  const Case cases[] = {
      {"photon_hit", 0.5f, 1.0f, 1.15f, 0.25f},
      {"photon_hit", 0.0f, 1.0f, 1.0f, 0.0f},
      // Growth done at the default 0.5 s while the spin runs to the end of the 2 s lifetime.
      {"photon_death_i", 1.0f, 2.0f, 1.3f, 0.5f},
      {"photon_death_i", 1.9f, 2.0f, 1.3f, 0.15f},
      {"photon_death_i", 2.5f, 2.0f, 1.3f, 0.0f},
      // A shorter lifetime stops the growth short of 1 + k.
      {"photon_death_ii", 0.8f, 0.4f, 1.12f, 0.4f},
      // An age that is not finite or below zero counts as 0.
      {"photon_hit", kNaN, 1.0f, 1.0f, 0.0f},
      {"photon_hit", kInf, 1.0f, 1.0f, 0.0f},
      {"photon_hit", -0.3f, 1.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " age " << c.age << " duration " << c.duration);
    const auto pose = cue_model_pose(c.id, MotionMode::Proposed, c.age, c.duration);
    ASSERT_TRUE(pose.has_value());
    expect_near(pose->scale, Vec3(c.scale));
    expect_near(pose->rotation * kX, x_after_turns(c.turns), 1e-4f);
  }
}

TEST(CueModelPose, HalfSpeedHalvesTheSpinButNotTheGrowth) {
  for (float age : {0.2f, 0.5f, 0.9f}) {
    SCOPED_TRACE(age);
    const auto half = cue_model_pose("photon_hit", MotionMode::HalfSpeed, age, 1.0f);
    // Spin is compared at half the age but scale at the full age. At 0.5 both spins stand at
    // -0.375 turns while the scale is 1.15.
    const auto proposed_at_half = cue_model_pose("photon_hit", MotionMode::Proposed, age / 2.0f, 1.0f);
    const auto proposed = cue_model_pose("photon_hit", MotionMode::Proposed, age, 1.0f);
    ASSERT_TRUE(half && proposed_at_half && proposed);
    expect_near(half->rotation * kX, proposed_at_half->rotation * kX);
    EXPECT_EQ(half->scale, proposed->scale);
  }
}

TEST(CueModelPose, CurrentOrAnUnknownIdGivesNone) {
  const std::string_view ids[] = {"photon_hit",       "photon_death_i",   "photon_death_ii",
                                  "photon_death_iii", "small_flame_puff", "medium_explosion",
                                  "large_explosion",  "extremely_large_explosion"};
  for (std::string_view id : ids) {
    EXPECT_FALSE(cue_model_pose(id, MotionMode::Current, 0.3f, 1.0f).has_value()) << id;
    // At age 0 the pose changes nothing yet is still present, so an empty result means "no motion
    // for this id and mode", not "no change so far".
    EXPECT_TRUE(cue_model_pose(id, MotionMode::Proposed, 0.0f, 1.0f).has_value()) << id;
  }
  for (std::string_view id : {"firebolt", "Photon_hit", "photon_hit.glb", "large_explosio", ""})
    EXPECT_FALSE(cue_model_pose(id, MotionMode::Proposed, 0.3f, 1.0f).has_value()) << "'" << id << "'";
}

}  // namespace
}  // namespace brindlemar::client::spell_motion_dispatch
