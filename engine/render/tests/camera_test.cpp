/*
 * Checks the camera maths on the CPU: projection matrices with reversed depth, the step from world
 * to viewport and back, frustum tests of boxes and the bloom blend curve. The values under test
 * are built directly, so no app, window or GPU takes part. One helper divides a clip-space point
 * into a depth, another fills in a camera's computed fields by hand. A projection type defined
 * here goes through the same depth checks behind the custom wrapper, copies included.
 */
#include <gtest/gtest.h>

#include "engine/render/camera.hpp"
#include "engine/render_records/components.hpp"

using namespace engine;
using namespace engine::render;
using engine::scene::GlobalTransform;
using engine::scene::Transform;

namespace {

// View space looks down -Z, so view_z is negative for points ahead; dividing by w turns clip z
// into the depth that is compared.
float depth_of(const Mat4& clip_from_view, float view_z) {
  const Vec4 c = clip_from_view * Vec4(0, 0, view_z, 1);
  return c.z / c.w;
}

// Sets the computed fields by hand, with a viewport covering the whole target, since no system
// runs here to fill them.
Camera camera_of(const Projection& p, UVec2 size) {
  Camera c;
  c.computed.clip_from_view = p.clip_from_view();
  c.computed.target_size = size;
  c.computed.viewport = Viewport{UVec2(0), size};
  c.computed.valid = true;
  return c;
}

// A game-supplied projection: a perspective whose far plane is pulled in.
struct PulledIn final : CameraProjection {
  PerspectiveProjection normal;
  float limit = 30.0f;
  Mat4 clip_from_view() const override {
    // Keeps f above near, or the divisions by f - near below would hit zero or change sign.
    const float f = std::max(std::min(limit, normal.far), normal.near + 0.001f);
    Mat4 m = normal.clip_from_view();
    // With w = -z these two terms give depth 1 at near and 0 at f: at z = -f, -f * near and near *
    // f cancel.
    m[2][2] = normal.near / (f - normal.near);
    m[3][2] = normal.near * f / (f - normal.near);
    return m;
  }
  void update(float w, float h) override { normal.update(w, h); }
  float far() const override { return std::min(limit, normal.far); }
  std::array<Vec3, 8> frustum_corners(float zn, float zf) const override { return normal.frustum_corners(zn, zf); }
  std::unique_ptr<CameraProjection> clone() const override { return std::make_unique<PulledIn>(*this); }
  bool equals(const CameraProjection& o) const override {
    auto* p = dynamic_cast<const PulledIn*>(&o);
    return p && p->normal == normal && p->limit == limit;
  }
};

}  // namespace

TEST(Projection, DepthIsReversedOneAtNearAndFallingWithDistance) {
  PerspectiveProjection p;
  p.near = 0.1f;
  const Mat4 m = p.clip_from_view();
  EXPECT_NEAR(depth_of(m, -0.1f), 1.0f, 1e-6f);
  EXPECT_GT(depth_of(m, -10.0f), depth_of(m, -10.01f));
  EXPECT_GT(depth_of(m, -1e6f), 0.0f);

  OrthographicProjection o;
  o.near = 0.0f;
  o.far = 100.0f;
  o.update(200, 100);
  EXPECT_NEAR(depth_of(o.clip_from_view(), 0.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(depth_of(o.clip_from_view(), -100.0f), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(o.area.z - o.area.x, 4.0f);  // width follows the aspect ratio

  PulledIn custom;
  custom.normal = p;
  const Projection wrapped{CustomProjection(custom)};
  EXPECT_NEAR(depth_of(wrapped.clip_from_view(), -30.0f), 0.0f, 1e-5f);
  EXPECT_NEAR(depth_of(wrapped.clip_from_view(), -0.1f), 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(wrapped.far(), 30.0f);
  // Copies are deep and compare by value.
  Projection copy = wrapped;
  EXPECT_EQ(copy, wrapped);
  // Editing the copy must leave the original's limit at 30, which a shared projection object would
  // not.
  copy.custom()->get_as<PulledIn>()->limit = 10.0f;
  EXPECT_NE(copy, wrapped);
}

TEST(Projection, UpdateKeepsTheAspectForDegenerateViewports) {
  PerspectiveProjection p;
  p.update(1280, 720);
  EXPECT_FLOAT_EQ(p.aspect_ratio, 1280.0f / 720.0f);
  for (auto [w, h] : {std::pair{0.0f, 0.0f}, {100.0f, 0.0f}, {0.0f, 100.0f}, {-5.0f, 10.0f}}) {
    p.update(w, h);
    EXPECT_FLOAT_EQ(p.aspect_ratio, 1280.0f / 720.0f) << w << "x" << h;
  }
}

TEST(Camera, WorldToViewportMapsTheViewAxisToTheCentreWithItsDepth) {
  PerspectiveProjection p;
  p.fov = 1.4f;
  p.update(1280, 720);
  Camera cam = camera_of(Projection{p}, UVec2(1280, 720));
  cam.computed.target_scale_factor = 2.0f;  // logical pixels are half the physical ones
  const GlobalTransform eye = GlobalTransform::from(Transform::from_xyz(0, 1.6f, 8));
  struct Case {
    Vec3 world;
    std::optional<Vec3> expected;  // logical x, y, depth
  };
  // Half of the 1.4 fov, so 10 * t is half the view's height 10 units ahead.
  const float t = std::tan(0.7f);
  // 1280x720 at scale factor 2 is 640x360 in logical pixels, so the view axis lands on (320, 180).
  const Case cases[] = {
      {Vec3(0, 1.6f, 0), Vec3(320, 180, 8)},
      // On the top edge of the view, 10 units ahead.
      {Vec3(0, 1.6f + 10 * t, -2), Vec3(320, 0, 10)},
      {Vec3(0, 1.6f, 9), std::nullopt},  // behind
  };
  for (const Case& c : cases) {
    const auto got = cam.world_to_viewport_with_depth(eye, c.world);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->x, c.expected->x, 1e-2f);
    EXPECT_NEAR(got->y, c.expected->y, 1e-2f);
    EXPECT_NEAR(got->z, c.expected->z, 1e-4f);
    // And back: the ray through that pixel passes through the point.
    const auto ray = cam.viewport_to_world(eye, Vec2(*got));
    ASSERT_TRUE(ray);
    const Vec3 to = c.world - ray->first;
    // The cross product of two unit vectors is as long as the sine of their angle, so zero puts
    // the point on the ray's line.
    EXPECT_NEAR(glm::length(glm::cross(glm::normalize(to), ray->second)), 0.0f, 1e-3f);
  }
}

TEST(Frustum, BoxesInsideTouchingAndOutside) {
  PerspectiveProjection p;
  p.fov = 1.0f;
  p.far = 50.0f;
  const Mat4 clip_from_world = p.clip_from_view();  // camera at the origin looking down -Z
  const Frustum f = Frustum::from_clip_from_world(clip_from_world, Vec3(0), Vec3(0, 0, -1), p.far);
  struct Case {
    Vec3 centre;
    bool visible;
  };
  // With half extents of 1, the box at -50.5 spans -51.5 to -49.5 and still reaches the far plane
  // at 50, while the one at -60 starts beyond it at -59.
  const Case cases[] = {{Vec3(0, 0, -5), true},   {Vec3(0, 0, 5), false},   {Vec3(30, 0, -5), false},
                        {Vec3(3, 0, -5), true},   {Vec3(0, 0, -60), false}, {Vec3(0, 0, -50.5f), true},
                        {Vec3(0, 0, 0.5f), true}};
  for (const Case& c : cases)
    EXPECT_EQ(f.intersects_obb(Mat4(1.0f), c.centre, Vec3(1)), c.visible) << c.centre.x << "," << c.centre.z;
}

TEST(Bloom, NaturalPresetWeightsLowFrequenciesUpAndFadesPastTheHighPass) {
  const Bloom b = Bloom::natural();
  EXPECT_FLOAT_EQ(b.mip_blend_factor(0.0f, 7.0f), b.intensity);
  EXPECT_GT(b.mip_blend_factor(6.0f, 7.0f), b.mip_blend_factor(1.0f, 7.0f));
  Bloom narrow = b;
  narrow.high_pass_frequency = 0.25f;
  EXPECT_FLOAT_EQ(narrow.mip_blend_factor(7.0f, 7.0f), 0.0f);
}
