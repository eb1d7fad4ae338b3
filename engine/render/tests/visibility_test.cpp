// Culling, visible-entity lists and the null renderer: no GPU needed.
#include <gtest/gtest.h>

#include "engine/render/plugin.hpp"
#include "engine/render/primitives.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

using namespace engine;
using namespace engine::render;
using engine::scene::Transform;
using engine::scene::ViewVisibility;
using engine::scene::Visibility;

namespace {

struct NullScene {
  app::App app;
  NullScene() {
    window::Window win;
    win.resolution = window::WindowResolution(640, 360);
    app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Headless}, scene::TransformPlugin{},
                    RenderPlugin{RenderBackend::Null});
  }
  ecs::World& w() { return app.world(); }
  ecs::Entity mesh_at(Vec3 p, asset::Handle<Mesh> m) {
    return w().spawn(Mesh3d{m}, MeshMaterial3d<>{w().resource<asset::Assets<StandardMaterial>>().add({})},
                     Transform::from_translation(p));
  }
};

}  // namespace

TEST(Visibility, CamerasListWhatTheirFrustumHoldsAndMarkViewVisibility) {
  NullScene s;
  auto& meshes = s.w().resource<asset::Assets<Mesh>>();
  const auto box = meshes.add(cuboid(Vec3(0.5f)));
  const ecs::Entity ahead = s.mesh_at(Vec3(0, 0, -10), box);
  const ecs::Entity behind = s.mesh_at(Vec3(0, 0, 10), box);
  const ecs::Entity behind_uncullable = s.mesh_at(Vec3(0, 0, 12), box);
  s.w().insert(behind_uncullable, NoFrustumCulling{});
  const ecs::Entity hidden = s.mesh_at(Vec3(1, 0, -10), box);
  s.w().insert(hidden, Visibility::Hidden);
  const ecs::Entity front_cam = s.w().spawn(Camera3d{}, Transform{});
  Camera back_camera;
  back_camera.order = 1;
  const ecs::Entity back_cam = s.w().spawn(Camera3d{}, back_camera, Transform::from_rotation(glm::angleAxis(3.14159265f, Vec3(0, 1, 0))));
  s.app.update();

  const auto& front = *s.w().get<VisibleEntities>(front_cam);
  const auto& back = *s.w().get<VisibleEntities>(back_cam);
  EXPECT_EQ(front.meshes, (std::vector<ecs::Entity>{ahead, behind_uncullable}));
  EXPECT_EQ(back.meshes, (std::vector<ecs::Entity>{behind, behind_uncullable}));
  for (auto [e, seen] : {std::pair{ahead, true}, {behind, true}, {behind_uncullable, true}, {hidden, false}})
    EXPECT_EQ(s.w().get<ViewVisibility>(e)->visible, seen);

  // Turning the back camera off takes its entities out of view.
  s.w().get_mut<Camera>(back_cam)->is_active = false;
  s.app.update();
  EXPECT_TRUE(s.w().get<VisibleEntities>(back_cam)->meshes.empty());
  EXPECT_FALSE(s.w().get<ViewVisibility>(behind)->visible);
  EXPECT_TRUE(s.w().get<ViewVisibility>(behind_uncullable)->visible);
}

TEST(Visibility, MovedMeshVerticesMoveTheCullingBounds) {
  NullScene s;
  auto& meshes = s.w().resource<asset::Assets<Mesh>>();
  const auto box = meshes.add(cuboid(Vec3(0.5f)));
  const ecs::Entity e = s.mesh_at(Vec3(0, 0, 10), box);  // behind the camera
  const ecs::Entity cam = s.w().spawn(Camera3d{}, Transform{});
  s.app.update();
  EXPECT_FALSE(s.w().get<VisibleEntities>(cam)->contains(e));
  for (Vec3& p : meshes.get_mut(box)->positions) p.z -= 20.0f;
  s.app.update();
  EXPECT_TRUE(s.w().get<VisibleEntities>(cam)->contains(e));
}

TEST(Cameras, ProjectionFollowsTheViewportAndAnExplicitViewportIsKept) {
  NullScene s;
  Camera c;
  c.viewport = Viewport{UVec2(40, 20), UVec2(200, 100)};
  const ecs::Entity cam = s.w().spawn(Camera3d{}, c);
  s.app.update();
  const Camera& got = *s.w().get<Camera>(cam);
  EXPECT_TRUE(got.computed.valid);
  EXPECT_EQ(got.computed.target_size, UVec2(640, 360));
  EXPECT_FLOAT_EQ(s.w().get<Projection>(cam)->perspective()->aspect_ratio, 2.0f);
  const auto rect = got.logical_viewport_rect();
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->first, Vec2(40, 20));
  EXPECT_EQ(rect->second, Vec2(240, 120));
}

TEST(NullRenderer, AnswersAScreenshotOneFrameLaterWithTheWindowSizeThenDropsTheRequest) {
  NullScene s;
  int delivered = 0;
  std::uint32_t width = 0, height = 0;
  const ecs::Entity e = s.w().spawn(Screenshot::primary_window());
  ecs::observe(s.w(), e, [&](ecs::Trigger<ScreenshotCaptured> t) {
    ++delivered;
    width = t->width();
    height = t->height();
    EXPECT_EQ(t->image.data.size(), std::size_t{t->width()} * t->height() * 4);
  });
  s.app.update();
  EXPECT_EQ(delivered, 0);
  s.app.update();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 360u);
  EXPECT_FALSE(s.w().exists(e));
  s.app.update();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(s.w().resource<RenderDiagnostics>().backend, "null");
}
