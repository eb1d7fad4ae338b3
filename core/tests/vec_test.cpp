#include "core/vec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using engine::Quat;
using engine::Vec2;
using engine::Vec3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = std::numbers::pi_v<float>;

TEST(NormalizeOrZero, ZeroUnlessTheReciprocalLengthIsPositiveAndFinite) {
  struct Case {
    Vec3 v;
    Vec3 want;
  };
  const Case cases[] = {
      {{3.0f, 0.0f, 4.0f}, {0.6f, 0.0f, 0.8f}},
      {{0.0f, -2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{-0.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 0.0f}},
      {{1e-30f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},  // squared length underflows to zero
      {{kNaN, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{kInf, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{3e38f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},  // squared length overflows to infinity
  };
  for (const auto& c : cases) {
    const Vec3 n = core::normalize_or_zero(c.v);
    EXPECT_EQ(n, c.want) << c.v.x << " " << c.v.y << " " << c.v.z;
  }
  EXPECT_EQ(core::normalize_or_zero(Vec2(0.0f, -5.0f)), Vec2(0.0f, -1.0f));
  EXPECT_EQ(core::normalize_or_zero(Vec2(kNaN, 0.0f)), Vec2(0.0f));
  EXPECT_EQ(core::normalize_or_zero(Vec2(0.0f)), Vec2(0.0f));
}

TEST(Yaw, FacingAndYawAreInverse) {
  struct Case {
    float yaw;
    Vec3 facing;
  };
  const Case cases[] = {
      {0.0f, {0.0f, 0.0f, -1.0f}},
      {kPi / 2, {-1.0f, 0.0f, 0.0f}},
      {-kPi / 2, {1.0f, 0.0f, 0.0f}},
      {kPi, {0.0f, 0.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    const Vec3 f = core::facing_from_yaw(c.yaw);
    EXPECT_NEAR(f.x, c.facing.x, 1e-6f) << c.yaw;
    EXPECT_EQ(f.y, 0.0f);
    EXPECT_NEAR(f.z, c.facing.z, 1e-6f) << c.yaw;
    // pi and -pi are the same heading.
    EXPECT_NEAR(std::remainder(core::yaw_of_facing(c.facing) - c.yaw, 2 * kPi), 0.0f, 1e-6f) << c.yaw;
  }
  // Length and height do not matter.
  EXPECT_NEAR(core::yaw_of_facing({-3.0f, 7.0f, 0.0f}), kPi / 2, 1e-6f);
  // Straight behind: -x turns +0.0 into -0.0, so atan2 gives -pi.
  EXPECT_EQ(core::yaw_of_facing({0.0f, 0.0f, 1.0f}), -kPi);
}

TEST(Yaw, RotateYTurnsTheForwardAxisIntoTheFacing) {
  for (const float yaw : {0.0f, 0.3f, -1.2f, 2.5f, kPi}) {
    const Vec3 r = core::rotate_y({0.0f, 0.0f, -1.0f}, yaw);
    const Vec3 f = core::facing_from_yaw(yaw);
    EXPECT_NEAR(r.x, f.x, 1e-6f) << yaw;
    EXPECT_NEAR(r.z, f.z, 1e-6f) << yaw;
  }
  const Vec3 r = core::rotate_y({1.0f, 5.0f, 0.0f}, kPi / 2);
  EXPECT_NEAR(r.x, 0.0f, 1e-6f);
  EXPECT_EQ(r.y, 5.0f);
  EXPECT_NEAR(r.z, -1.0f, 1e-6f);
  // Same as GLM's rotation about +Y.
  const Vec3 g = glm::angleAxis(0.7f, Vec3(0.0f, 1.0f, 0.0f)) * Vec3(0.3f, -2.0f, 1.5f);
  const Vec3 o = core::rotate_y({0.3f, -2.0f, 1.5f}, 0.7f);
  EXPECT_NEAR(o.x, g.x, 1e-6f);
  EXPECT_NEAR(o.z, g.z, 1e-6f);
}

TEST(Yaw, QuaternionYawIgnoresPitchAndRollInYxzOrder) {
  const Vec3 y(0.0f, 1.0f, 0.0f), x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
  struct Case {
    float yaw, pitch, roll;
  };
  const Case cases[] = {{0.0f, 0.0f, 0.0f},  {0.5f, 0.0f, 0.0f},   {-2.0f, 0.4f, 0.0f},
                        {1.0f, -1.2f, 0.8f}, {3.0f, 0.2f, -2.5f},  {-0.7f, 1.5f, 3.0f}};
  for (const auto& c : cases) {
    const Quat q = glm::angleAxis(c.yaw, y) * glm::angleAxis(c.pitch, x) * glm::angleAxis(c.roll, z);
    EXPECT_NEAR(core::yaw_of_quat(q), c.yaw, 1e-5f) << c.yaw << " " << c.pitch << " " << c.roll;
    // A quaternion that drifted from unit length gives the same yaw.
    EXPECT_NEAR(core::yaw_of_quat(q * 1.5f), c.yaw, 1e-5f);
  }
  EXPECT_EQ(core::yaw_of_quat(Quat(1.0f, 0.0f, 0.0f, 0.0f)), 0.0f);
  // The yaw of a pure yaw rotation matches the facing it produces.
  const Quat q = glm::angleAxis(1.1f, y);
  EXPECT_NEAR(core::yaw_of_facing(q * Vec3(0.0f, 0.0f, -1.0f)), core::yaw_of_quat(q), 1e-6f);
}

}  // namespace
