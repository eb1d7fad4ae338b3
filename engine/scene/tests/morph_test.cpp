/*
 * Applies weighted morph targets to a two-vertex mesh and compares positions, normals and tangents
 * with sums worked out by hand, including malformed targets and weight lists of the wrong length.
 */
#include <gtest/gtest.h>

#include "engine/scene/morph.hpp"

using namespace engine;
using namespace engine::scene;

TEST(Morph, WeightedTargetsMoveTheBaseVertices) {
  render::Mesh base;
  base.positions = {Vec3(0, 0, 0), Vec3(1, 0, 0)};
  base.normals = {Vec3(0, 1, 0), Vec3(0, 1, 0)};
  base.tangents = {Vec4(1, 0, 0, -1), Vec4(1, 0, 0, 1)};
  MorphTarget lift;  // positions and normals
  lift.positions = {Vec3(0, 2, 0), Vec3(0, 4, 0)};
  lift.normals = {Vec3(1, 0, 0), Vec3(1, 0, 0)};
  MorphTarget slide;  // positions and tangents
  slide.positions = {Vec3(1, 0, 0), Vec3(1, 0, 0)};
  slide.tangents = {Vec3(0, 0, 1), Vec3(0, 0, 1)};
  MorphTarget broken;  // one offset for two vertices: left alone
  broken.positions = {Vec3(100, 0, 0)};
  const std::vector<MorphTarget> targets = {lift, slide, broken};

  struct Case {
    std::vector<float> weights;
    std::vector<Vec3> positions, normals;
    Vec3 tangent0;
  };
  // Offsets are scaled by their weight and added up. With {0.5, 2} vertex 0 moves by 0.5 × (0, 2,
  // 0) + 2 × (1, 0, 0) = (2, 1, 0). Normals are not renormalised, missing weights count as zero,
  // and a weight beyond the last target is ignored.
  const Case cases[] = {
      {{0, 0, 0}, {Vec3(0, 0, 0), Vec3(1, 0, 0)}, {Vec3(0, 1, 0), Vec3(0, 1, 0)}, Vec3(1, 0, 0)},
      {{1, 0, 1}, {Vec3(0, 2, 0), Vec3(1, 4, 0)}, {Vec3(1, 1, 0), Vec3(1, 1, 0)}, Vec3(1, 0, 0)},
      {{0.5f, 2}, {Vec3(2, 1, 0), Vec3(3, 2, 0)}, {Vec3(0.5f, 1, 0), Vec3(0.5f, 1, 0)}, Vec3(1, 0, 2)},
      {{1}, {Vec3(0, 2, 0), Vec3(1, 4, 0)}, {Vec3(1, 1, 0), Vec3(1, 1, 0)}, Vec3(1, 0, 0)},  // fewer weights
      {{0, -1, 0, 7}, {Vec3(-1, 0, 0), Vec3(0, 0, 0)}, {Vec3(0, 1, 0), Vec3(0, 1, 0)}, Vec3(1, 0, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.weights));
    // Morphing changes the mesh in place, so each case starts from a fresh copy.
    render::Mesh m = base;
    apply_morph_targets(m, targets, c.weights);
    EXPECT_EQ(m.positions, c.positions);
    EXPECT_EQ(m.normals, c.normals);
    EXPECT_EQ(Vec3(m.tangents[0]), c.tangent0);
    EXPECT_EQ(m.tangents[0].w, -1.0f);  // handedness kept
    EXPECT_EQ(m.tangents[1].w, 1.0f);
  }
}
