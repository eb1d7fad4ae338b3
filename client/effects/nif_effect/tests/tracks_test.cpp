// Key-frame tracks: time windows, Hermite keys, paths, node rotations and lit colours.
#include "client/effects/nif_effect/tracks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brindlemar::client::nif_effect {
namespace {

using format::Cycle;
using format::Key;
using format::TimeDef;

Key key(float time, std::vector<float> value, std::vector<float> in = {}, std::vector<float> out = {}) {
  if (in.empty()) in.assign(value.size(), 0.0f);
  if (out.empty()) out.assign(value.size(), 0.0f);
  return Key{time, std::move(value), std::move(in), std::move(out)};
}

TEST(TimeMapping, LoopAndClampCases) {
  struct Case {
    TimeDef def;
    float t;
    float want;
  };
  const Case cases[] = {
      {{1, 3, 1, 0, Cycle::Loop}, 4, 1},     // begin + fmod(4, 2), not 2
      {{1, 3, 1, 0, Cycle::Loop}, 2.5f, 1.5f},
      {{1, 3, 1, 0, Cycle::Loop}, -1, 1},    // fmod keeps the sign, then the clamp lifts it
      {{2, 2, 1, 0, Cycle::Loop}, 7, 2},     // empty loop sits at begin
      {{0, 2, 2, 0.5f, Cycle::Clamp}, 5, 2},  // 0.5 + 10, clamped
      {{3, 1, 1, 0, Cycle::Clamp}, 0, 3},    // end below begin clamps to begin
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(map_time(c.def, c.t), c.want) << c.t;
  EXPECT_TRUE(std::isnan(map_time(TimeDef{0, 1, 1, 0, Cycle::Clamp}, std::nanf(""))));
  EXPECT_FLOAT_EQ(map_time(std::optional<TimeDef>{}, 9.0f), 9.0f);
}

TEST(Hermite, KeysAndEnds) {
  EXPECT_FALSE(hermite({}, 0.0f));
  const std::vector<Key> one = {key(1, {5, 6, 7})};
  for (float x : {-10.0f, 1.0f, 30.0f}) EXPECT_EQ(*hermite(one, x), (std::vector<float>{5, 6, 7}));
  const std::vector<Key> two = {key(0, {0}, {0}, {1}), key(2, {1}, {1}, {0})};
  // u = 0.5: h00 0.5, h10 0.125, h01 0.5, h11 -0.125; tangents as stored, not scaled by the span.
  EXPECT_FLOAT_EQ((*hermite(two, 1.0f))[0], 0.5f * 0 + 0.125f * 1 + 0.5f * 1 - 0.125f * 1);
  EXPECT_FLOAT_EQ((*hermite(two, 2.0f))[0], 1.0f);
  EXPECT_FALSE(hermite(two, std::nanf("")));
  const std::vector<Key> three = {key(0, {0}), key(1, {4}), key(2, {8})};
  EXPECT_FLOAT_EQ(*hermite1(three, 1.0f), 4.0f);  // an interior key starts its segment
}

format::PathDef line_path() {
  format::PathDef p;
  p.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  p.scale = 1;
  p.time = TimeDef{0, 10, 1, 0, Cycle::Clamp};
  // A straight line from 0 to 10 along x, uniform speed (tangents equal to the chord).
  p.keys = {key(0, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}), key(1, {10, 0, 0}, {10, 0, 0}, {10, 0, 0})};
  return p;
}

TEST(PathLocal, PercentAndConstantVelocity) {
  format::PathDef p = line_path();
  EXPECT_FLOAT_EQ(path_local(p, 3)[3].x, 0.0f);  // no percent track: the path's start
  p.percent = {key(0, {0}, {0}, {0.1f}), key(10, {1}, {0.1f}, {0})};
  p.percent = {key(0, {0}), key(10, {1})};
  const float at5 = path_local(p, 5)[3].x;
  EXPECT_NEAR(at5, 5.0f, 1e-4f);  // c = 0.5 as a key time falls between the keys
  // Lengths with the wrong count fall back to key times; the right count measures arc length.
  p.constant_velocity = format::ConstantVelocityDef{{0, 10, 20}};
  EXPECT_NEAR(path_local(p, 5)[3].x, at5, 1e-6f);
  p.constant_velocity = format::ConstantVelocityDef{{0, 10}};
  EXPECT_NEAR(path_local(p, 5)[3].x, 5.0f, 1e-3f);
}

TEST(PathLocal, DegenerateArcLengthStaysOnTheSegment) {
  format::PathDef p = line_path();
  p.percent = {key(0, {0.5f})};
  // Equal lengths (0/0 first guess) and a segment with no speed: the parameter stays in [0, 1].
  p.keys = {key(0, {1, 2, 3}), key(1, {1, 2, 3})};
  p.constant_velocity = format::ConstantVelocityDef{{0, 0}};
  const engine::Mat4 m = path_local(p, 0);
  EXPECT_EQ(engine::Vec3(m[3]), engine::Vec3(1, 2, 3));
}

TEST(PathLocal, FollowFrames) {
  format::PathDef p = line_path();
  p.follow = true;
  p.percent = {key(0, {0.5f})};
  const engine::Mat4 flat = path_local(p, 0);
  EXPECT_NEAR(flat[0].x, 1.0f, 1e-6f);  // axis 0: X follows the tangent
  EXPECT_NEAR(flat[1].y, 1.0f, 1e-6f);
  // A vertical tangent has no horizontal side: the frame stays a rotation.
  p.keys = {key(0, {0, 0, 0}, {0, 0, 10}, {0, 0, 10}), key(1, {0, 0, 10}, {0, 0, 10}, {0, 0, 10})};
  const engine::Mat3 up(path_local(p, 0));
  EXPECT_NEAR(glm::determinant(up), 1.0f, 1e-5f);
  EXPECT_EQ(up[0], engine::Vec3(0, 0, 1));
  EXPECT_EQ(up[1], engine::Vec3(0, 1, 0));
  // A standing segment (zero tangent) takes the axis (0, 0, 1).
  p.keys = {key(0, {1, 1, 1}), key(1, {1, 1, 1})};
  const engine::Mat3 still(path_local(p, 0));
  EXPECT_EQ(still[0], engine::Vec3(0, 0, 1));
  EXPECT_TRUE(std::isfinite(glm::determinant(still)));
}

TEST(NodeLocal, ScaleAndSlerp) {
  format::SceneNodeDef n;
  n.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  n.scale = -2;
  EXPECT_FLOAT_EQ(node_local(n, 0)[0].x, -2.0f);  // the constant scale is used as stored
  n.scale_keys = {key(0, {-3})};
  EXPECT_FLOAT_EQ(node_local(n, 0)[0].x, 3.0f);  // a keyed one is made positive
  n.scale_keys.clear();
  n.scale = 1;
  // q0 = identity, q1 = -identity rotated by a little: no sign flip, so the path goes the long way.
  const float half = 0.1f;
  n.rotation_keys = {{0, {1, 0, 0, 0}}, {1, {-std::cos(half), 0, 0, -std::sin(half)}}};
  const engine::Mat3 mid(node_local(n, 0.5f));
  // The short arc would turn by 0.1 rad at the midpoint; the long one passes near half a turn.
  const float angle = std::atan2(mid[0].y, mid[0].x);
  EXPECT_GT(std::fabs(angle), 1.5f);
}

// A mesh's alpha reaches the material only within 0 and 1, keyed (Hermite tangents overshoot the
// keys between them) or constant; its colour is passed on as it is.
TEST(SceneMeshColour, AlphaStaysWithinZeroAndOneAndColourIsLeftAlone) {
  struct Case {
    const char* label;
    std::vector<Key> alpha_keys;
    float constant_alpha;
    float t;
    float alpha;
  };
  const std::vector<Key> over = {key(0, {0.9f}, {0}, {4}), key(1, {1.0f}, {0}, {0})};
  const std::vector<Key> under = {key(0, {0.1f}, {0}, {-4}), key(1, {0.0f}, {0}, {0})};
  ASSERT_GT(*hermite1(over, 0.5f), 1.0f);
  ASSERT_LT(*hermite1(under, 0.5f), 0.0f);
  const Case cases[] = {
      {"keys overshooting above 1", over, 0.5f, 0.5f, 1.0f},
      {"keys undershooting below 0", under, 0.5f, 0.5f, 0.0f},
      {"at a key inside the range", over, 0.5f, 0.0f, 0.9f},
      {"constant above 1", {}, 1.5f, 0.3f, 1.0f},
      {"constant below 0", {}, -0.2f, 0.3f, 0.0f},
      {"constant inside", {}, 0.4f, 0.3f, 0.4f},
  };
  for (const Case& c : cases) {
    format::SceneMeshDef mesh;
    mesh.alpha_keys = c.alpha_keys;
    mesh.mesh.alpha = c.constant_alpha;
    EXPECT_FLOAT_EQ(scene_mesh_colour(mesh, c.t).alpha, c.alpha) << c.label;
  }
  format::SceneMeshDef lit;
  lit.colour_keys = {key(0, {1, 1, 1}, {0, 0, 0}, {4, 4, 4}), key(1, {1, 1, 1})};
  EXPECT_GT(scene_mesh_colour(lit, 0.5f).colour.r, 1.0f);
  lit.colour_keys.clear();
  lit.mesh.emissive = {2, 0, -1};
  EXPECT_EQ(scene_mesh_colour(lit, 0.5f).colour, engine::Vec3(2, 0, -1));
}

TEST(LitColour, LightsBehindAddNothing) {
  format::LitDef lit;
  lit.diffuse = {1, 1, 1};
  const PointLight front{{0, 0, 1}, {1, 1, 1}, 1};
  const PointLight behind{{0, 0, -1}, {1, 1, 1}, 1};
  const engine::Vec3 base(0.1f);
  const engine::Vec3 lit_front = lit_colour(lit, base, std::vector{front}, {0, 0, 0}, {0, 0, 1}, 0, 100);
  const engine::Vec3 lit_back = lit_colour(lit, base, std::vector{behind}, {0, 0, 0}, {0, 0, 1}, 0, 100);
  EXPECT_EQ(lit_back, base);
  EXPECT_EQ(lit_front, engine::Vec3(1.0f));  // 0.1 + 1 / (1 * 1 * 1), clamped
}

// Keyed diffuse weights are held to 0..1 before the lights add to the base: a key of 2 lights no
// brighter than 1, a key of -1 darkens nothing.
TEST(LitColour, KeyedDiffuseStaysWithinZeroAndOne) {
  const PointLight light{{0, 0, 2}, {1, 1, 1}, 1};  // w = 2 / (4 * 4 * 1) = 0.125 at the origin
  const engine::Vec3 base(0.1f);
  struct Case {
    float key;
    float lit;
  };
  for (const Case& c : {Case{2.0f, 0.225f}, Case{1.0f, 0.225f}, Case{0.5f, 0.1625f}, Case{-1.0f, 0.1f}}) {
    format::LitDef lit;
    lit.diffuse_keys = std::vector<Key>{key(0, {c.key, c.key, c.key})};
    const engine::Vec3 got = lit_colour(lit, base, std::vector{light}, {0, 0, 0}, {0, 0, 1}, 0, 100);
    EXPECT_FLOAT_EQ(got.r, c.lit) << c.key;
  }
}

TEST(Visibility, StepsDecide) {
  const std::vector<format::VisibilityStep> steps = {{1, false}, {2, true}};
  EXPECT_FALSE(visible_at(steps, 0));  // before the first step, the first decides
  EXPECT_FALSE(visible_at(steps, 1.5f));
  EXPECT_TRUE(visible_at(steps, 2));
  EXPECT_TRUE(visible_at({}, 0));
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
