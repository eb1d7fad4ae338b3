// The source node chain: pose, visibility and the rest positions of a mesh.
#include "client/effects/nif_morph/parent_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "client/effects/nif_morph/testing/fixtures.hpp"

namespace brindlemar::client::nif_morph {
namespace {

using format::DVec3;
using format::ParentNode;

// An animation node whose local time equals the playback time over -10..10.
ParentNode animated() {
  ParentNode node = format::rest_node();
  node.source_type = "Ni3dsAnimationNode";
  node.time = format::running(-10.0, 10.0);
  return node;
}

DVec3 mapped(const Pose& pose, DVec3 p) {
  const auto out =
      apply_pose(pose.matrix, {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
  return {out[0], out[1], out[2]};
}

TEST(ParentChain, EmptyChainIsTheIdentityAndLeavesMorphPositionsAlone) {
  const Pose pose = parent_at({}, 3.0);
  EXPECT_EQ(pose.matrix, kIdentityPose);
  EXPECT_TRUE(pose.visible);
  auto mesh = testing::band({.vertices = 8});
  mesh.parent_controllers.nodes.clear();
  EXPECT_EQ(positions_at(mesh), mesh.morph.base);
}

TEST(ParentChain, NodesComposeWithTheRootOutermost) {
  ParentNode moved = format::rest_node();
  moved.translation = {1, 0, 0};
  ParentNode scaled = format::rest_node();
  scaled.scale = 2.0;
  EXPECT_EQ(mapped(parent_at({moved, scaled}, 0.0), {1, 0, 0}), (DVec3{3, 0, 0}));
  EXPECT_EQ(mapped(parent_at({scaled, moved}, 0.0), {1, 0, 0}), (DVec3{4, 0, 0}));
}

TEST(ParentChain, TracksApplyOnlyToRunningAnimationNodes) {
  ParentNode node = animated();
  node.app_culled = true;
  node.translation = {0, 0, 7};
  node.position_keys = format::ParentPosition{1, {{0.0, {1, 0, 0}}, {1.0, {2, 0, 0}}}};
  node.visibility_keys = {{0.0, true}};
  const Pose running = parent_at({node}, 0.5);
  EXPECT_EQ(mapped(running, {0, 0, 0}), (DVec3{1.5, 0, 0}));
  EXPECT_TRUE(running.visible);
  for (auto stop : {+[](ParentNode& n) { n.time.reset(); }, +[](ParentNode& n) { n.time->head = 0; }}) {
    ParentNode still = node;
    stop(still);
    const Pose pose = parent_at({still}, 0.5);
    EXPECT_EQ(mapped(pose, {0, 0, 0}), (DVec3{0, 0, 7}));
    EXPECT_FALSE(pose.visible);
  }
}

TEST(ParentChain, VisibilityKeysStepAndAHiddenNodeHidesTheChain) {
  ParentNode node = animated();
  node.visibility_keys = {{0.0, true}, {1.0, false}};
  struct Case {
    double t;
    bool visible;
  };
  for (const Case& c : {Case{0.5, true}, Case{1.0, false}, Case{-1.0, true}, Case{5.0, false}}) {
    EXPECT_EQ(parent_at({node}, c.t).visible, c.visible) << c.t;
    EXPECT_EQ(parent_at({format::rest_node(), node, format::rest_node()}, c.t).visible, c.visible) << c.t;
  }
}

TEST(ParentChain, RotationKeys) {
  ParentNode node = animated();
  // Opposite quaternions: the angle is pi, its sine below 0.001, so the first key comes back.
  node.rotation_keys = format::ParentRotation{1, {{0.0, {1, 0, 0, 0}}, {1.0, {-1, 0, 0, 0}}}};
  EXPECT_EQ(parent_at({node}, 0.5).matrix, kIdentityPose);
  // A quarter turn about z, halfway: 45 degrees.
  const double h = std::sqrt(0.5);
  node.rotation_keys = format::ParentRotation{1, {{0.0, {1, 0, 0, 0}}, {1.0, {h, 0, 0, h}}}};
  const DVec3 half = mapped(parent_at({node}, 0.5), {1, 0, 0});
  EXPECT_NEAR(half[0], h, 1e-6);
  EXPECT_NEAR(half[1], h, 1e-6);
  // On an inner key its value is taken without interpolation; TCB with the keys' own controls is linear.
  auto tcb = [](double t, format::DQuat q) { return format::RotationKey{t, q, q, q, 0, 0}; };
  node.rotation_keys =
      format::ParentRotation{3, {tcb(0.0, {1, 0, 0, 0}), tcb(1.0, {0, 0, 0, 1}), tcb(2.0, {1, 0, 0, 0})}};
  const DVec3 turned = mapped(parent_at({node}, 1.0), {1, 0, 0});
  EXPECT_EQ(turned, (DVec3{-1, 0, 0}));
}

TEST(ParentChain, QuaternionsConvertAsTheyAre) {
  // (0, 2, 0, 0) is not a unit quaternion; it converts by the formula, not as a half turn.
  const format::DMat3 m = rotation_matrix({0, 2, 0, 0});
  EXPECT_EQ(m, (format::DMat3{{{1, 0, 0}, {0, -7, 0}, {0, 0, -7}}}));
  const format::DQuat p{2, 0, 0, 0}, q{0, 2, 0, 0};
  const format::DQuat mid = slerp(p, q, 0.5);  // dot clamps to 0: a quarter turn apart, kept unnormalised
  EXPECT_NEAR(mid[0], std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(mid[1], std::sqrt(2.0), 1e-12);
}

TEST(ParentChain, PositionTracks) {
  ParentNode node = animated();
  // Inside a cubic segment only the first key counts: v + f (tout + f (c2 + f c3)).
  node.position_keys = format::ParentPosition{
      2, {{0.0, {0, 0, 0}, DVec3{1, 0, 0}, DVec3{0, 1, 0}, DVec3{0, 0, 1}}, {2.0, {100, 100, 100}}}};
  EXPECT_EQ(mapped(parent_at({node}, 1.0), {0, 0, 0}), (DVec3{0.5, 0.25, 0.125}));
  // On the last key (and past it) its value holds.
  EXPECT_EQ(mapped(parent_at({node}, 2.0), {0, 0, 0}), (DVec3{100, 100, 100}));
  node.position_keys = format::ParentPosition{1, {{0.0, {0, 0, 0}}, {2.0, {4, 8, 0}}}};
  EXPECT_EQ(mapped(parent_at({node}, 0.5), {0, 0, 0}), (DVec3{1, 2, 0}));
  EXPECT_EQ(mapped(parent_at({node}, -3.0), {0, 0, 0}), (DVec3{0, 0, 0}));
}

TEST(ParentChain, RestPositionsArePosedMorphPositionsAtZero) {
  auto mesh = testing::band({.vertices = 8});
  ParentNode lifted = format::rest_node();
  lifted.translation = {0, 0, 2};
  mesh.parent_controllers.nodes = {lifted};
  const auto rest = positions_at(mesh);
  ASSERT_EQ(rest.size(), mesh.morph.base.size());
  for (std::size_t i = 0; i < rest.size(); ++i)
    EXPECT_EQ(rest[i], (format::Vec3{mesh.morph.base[i][0], mesh.morph.base[i][1], mesh.morph.base[i][2] + 2}));
}

TEST(ParentChainDeathTest, BrokenInvariantsStopWithTheirMessage) {
  ParentNode bad_time = animated();
  bad_time.time->cycle = 3;
  EXPECT_DEATH(parent_at({bad_time}, 0.0), "validated parent controller: untraced morph time");
  ParentNode empty_track = animated();
  empty_track.rotation_keys = format::ParentRotation{1, {}};
  EXPECT_DEATH(parent_at({empty_track}, 0.0), "validated rotation keys");
  auto mesh = testing::band({.vertices = 8});
  mesh.morph.time.cycle = 3;
  EXPECT_DEATH(positions_at(mesh), "validated morph cue: untraced morph time");
}

}  // namespace
}  // namespace brindlemar::client::nif_morph
