// Renders small scenes on a real OpenGL context (SDL's offscreen driver in tests) and reads
// pixels back through the screenshot path.
#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "engine/render/gl/shadow_pass.hpp"
#include "engine/app/time.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render/tests/gl_scene.hpp"
#include "engine/scene/scene.hpp"

using namespace engine;
using namespace engine::render;
using engine::scene::Transform;
using engine::scene::Visibility;
using namespace engine::render::test_support;

// The default scene has no camera here: the capture must still come back at the size of the
// window, not of some viewport.
TEST(GlRender, ReportsTheAdapterAndAnswersAScreenshotWithTheWindowSize) {
  GlScene s;
  REQUIRE_GL(s);
  EXPECT_FALSE(s.diag().adapter_name.empty());
  EXPECT_FALSE(s.diag().vendor.empty());
  const Image img = s.capture();
  EXPECT_EQ(img.width, kW);
  EXPECT_EQ(img.height, kH);
  // Four bytes per pixel with no padding at the row ends, which code indexing the data by width
  // relies on.
  EXPECT_EQ(img.data.size(), std::size_t{kW} * kH * 4);
}

TEST(GlRender, LitSphereIsBrighterOnTheSideFacingTheSun) {
  GlScene s;
  REQUIRE_GL(s);
  auto sphere = icosphere(1.0f, 3);
  ASSERT_TRUE(sphere);
  s.w().spawn(Mesh3d{s.mesh(*sphere)}, MeshMaterial3d<>{s.material(StandardMaterial{})}, Transform{});
  DirectionalLight sun;
  sun.illuminance = 9000.0f;
  // Light travels towards -X: the sphere's +X side is lit.
  s.w().spawn(sun, Transform::from_xyz(5, 0, 0).looking_at(Vec3(0)));
  s.camera(Vec3(0, 0, 5), Vec3(0));
  const Image img = s.capture();
  // Stops here when the capture has the wrong size, before pixel positions worked out from kW and
  // kH are read from it.
  ASSERT_EQ(img.width, kW);
  // The two samples lie 15 pixels either side of the centre, mirror images on the sphere, so the
  // light's direction is what sets them apart.
  const float lit = luma(pixel(img, kW / 2 + 15, kH / 2));
  const float dark = luma(pixel(img, kW / 2 - 15, kH / 2));
  EXPECT_GT(lit, dark + 0.2f) << "lit " << lit << " dark " << dark;
  EXPECT_GT(dark, 0.0f);  // ambient light reaches the far side
}

// Blending has to add linear values and encode the sum afterwards. 0.2 + 0.3 gives 0.5, which
// encodes to about 0.735; adding the encoded values instead (about 0.484 and 0.584) would run past
// 1 and show white.
TEST(GlRender, AdditiveQuadAddsToWhatIsBehindIt) {
  GlScene s;
  REQUIRE_GL(s);
  // Back wall 0.2 linear everywhere, an additive 0.3 quad over the left half.
  s.w().spawn(Mesh3d{s.mesh(rectangle(Vec2(10)))},
              MeshMaterial3d<>{s.material(GlScene::unlit(Color::linear_rgba(0.2f, 0.2f, 0.2f)))},
              Transform::from_xyz(0, 0, -2));
  // The size is in half extents: the quad spans x from -4 to 0, so it ends at the middle of the
  // view and leaves the wall bare on the right.
  s.w().spawn(Mesh3d{s.mesh(rectangle(Vec2(2, 5)))},
              MeshMaterial3d<>{s.material(GlScene::unlit(Color::linear_rgba(0.3f, 0.3f, 0.3f), AlphaMode::add()))},
              Transform::from_xyz(-2, 0, 0));
  s.camera(Vec3(0, 0, 5), Vec3(0, 0, 0));
  const Image img = s.capture();
  ASSERT_EQ(img.width, kW);
  const float behind = pixel(img, kW - 10, kH / 2).r;
  const float added = pixel(img, 20, kH / 2).r;
  EXPECT_NEAR(behind, linear_to_srgb(0.2f), 0.02f);
  EXPECT_NEAR(added, linear_to_srgb(0.5f), 0.02f);
}

// The near box sits in front of the fog's start and the far box beyond its end, so one should keep
// its black and the other should take on the fog colour completely.
TEST(GlRender, FogGreysTheFarObjectAndGoesAwayWhenRemoved) {
  GlScene s;
  REQUIRE_GL(s);
  const auto black = s.material(GlScene::unlit(Color::black()));
  const auto box = s.mesh(cuboid(Vec3(0.5f)));
  s.w().spawn(Mesh3d{box}, MeshMaterial3d<>{black}, Transform::from_xyz(-0.8f, 0, -3));
  // Scaled by 6, the box has half extents of 3 and its front face is at z = -37, well past the
  // fog's end at 30.
  s.w().spawn(Mesh3d{box}, MeshMaterial3d<>{black}, Transform::from_xyz(6, 0, -40).mul(Transform::from_scale(Vec3(6))));
  // The background has the same grey as the fog, so a fully fogged box cannot be told from an
  // empty view; the second capture, without fog, proves that the box does cover the sampled pixel.
  const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1), Color::srgb_u8(150, 150, 150));
  DistanceFog fog;
  fog.color = Color::srgb_u8(150, 150, 150);
  fog.falloff = FogFalloff::linear(5.0f, 30.0f);
  s.w().insert(cam, fog);
  Image img = s.capture();
  ASSERT_EQ(img.width, kW);
  const Vec2 near_px(kW / 2 - 30, kH / 2), far_px(kW / 2 + 15, kH / 2);
  EXPECT_LT(pixel(img, near_px.x, near_px.y).r, 0.05f);
  EXPECT_NEAR(pixel(img, far_px.x, far_px.y).r, 150.0f / 255.0f, 0.02f);
  s.w().remove<DistanceFog>(cam);
  img = s.capture();
  EXPECT_LT(pixel(img, far_px.x, far_px.y).r, 0.05f);
}

// The child's own setting is Inherited throughout and only the parent's changes. Besides the
// pixels, the test checks the camera's list of visible entities and the child's computed
// visibility, since other code may read those without drawing anything.
TEST(GlRender, HiddenParentHidesItsChild) {
  GlScene s;
  REQUIRE_GL(s);
  const ecs::Entity parent = s.w().spawn(Transform{}, Visibility::Hidden);
  const ecs::Entity child = s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(1)))},
                                        MeshMaterial3d<>{s.material(GlScene::unlit(Color::white()))},
                                        Transform::from_xyz(0, 0, -5), Visibility::Inherited);
  s.w().add_child(parent, child);
  const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1));
  Image img = s.capture();
  EXPECT_LT(pixel(img, kW / 2, kH / 2).r, 0.05f);
  EXPECT_FALSE(s.w().get<VisibleEntities>(cam)->contains(child));
  EXPECT_FALSE(s.w().get<scene::ViewVisibility>(child)->visible);
  *s.w().get_mut<Visibility>(parent) = Visibility::Inherited;
  // Another frame has to run before the change on the parent reaches the child's computed
  // visibility and the camera's list.
  img = s.capture();
  EXPECT_GT(pixel(img, kW / 2, kH / 2).r, 0.95f);
  EXPECT_TRUE(s.w().get<VisibleEntities>(cam)->contains(child));
}

// Both quads cover the centre pixel and the nearer one is red, so a correct depth test shows red
// there in either spawn order. With blue spawned last, red cannot win merely by being painted over
// it.
TEST(GlRender, ReversedDepthKeepsNearOverFarWhateverTheDrawOrder) {
  struct Case {
    float near_z, far_z;
    bool near_first;
  };
  // Far apart, and a hair apart a long way off, where a non-reversed 24-bit buffer would fail.
  const Case cases[] = {{-3, -10, true}, {-3, -10, false}, {-500, -500.5f, true}, {-500, -500.5f, false}};
  for (const Case& c : cases) {
    GlScene s;
    REQUIRE_GL(s);
    const auto red = s.material(GlScene::unlit(Color::linear_rgba(1, 0, 0)));
    const auto blue = s.material(GlScene::unlit(Color::linear_rgba(0, 0, 1)));
    // The half size is 0.5 * scale * k / 3: at a distance of 3 the near quad gets 0.5, at 500 it
    // gets about 83.3, the same angle on screen.
    const float k = -c.near_z;  // keep the apparent size the same
    auto spawn = [&](float z, asset::Handle<StandardMaterial> m, float scale) {
      s.w().spawn(Mesh3d{s.mesh(rectangle(Vec2(0.5f * scale * k / 3.0f)))}, MeshMaterial3d<>{m},
                  Transform::from_xyz(0, 0, z));
    };
    if (c.near_first) {
      // The far quad has twice the scale, so it surrounds the near one in the distant pair and
      // lies behind the centre in both.
      spawn(c.near_z, red, 1.0f);
      spawn(c.far_z, blue, 2.0f);
    } else {
      spawn(c.far_z, blue, 2.0f);
      spawn(c.near_z, red, 1.0f);
    }
    s.camera(Vec3(0), Vec3(0, 0, -1));
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    const Vec4 p = pixel(img, kW / 2, kH / 2);
    EXPECT_GT(p.r, 0.9f) << "near at " << c.near_z;
    EXPECT_LT(p.b, 0.1f) << "near at " << c.near_z;
  }
}

// Follows the upload counter around one edit of the mesh. It must stand still while nothing
// changes, rise by one in the frame after the edit, and stay there when the next capture draws the
// same vertices again.
TEST(GlRender, ModifiedMeshShowsItsNewVerticesNextFrameAndAnUnmodifiedOneIsNotUploadedAgain) {
  GlScene s;
  REQUIRE_GL(s);
  const auto quad = s.mesh(rectangle(Vec2(0.5f)));
  s.w().spawn(Mesh3d{quad}, MeshMaterial3d<>{s.material(GlScene::unlit(Color::white()))},
              Transform::from_xyz(-1, 0, -4));
  s.camera(Vec3(0), Vec3(0, 0, -1));
  Image img = s.capture();
  const std::uint64_t uploads = s.diag().mesh_uploads;
  // The mesh must be uploaded once in total, however many frames the capture took.
  EXPECT_EQ(uploads, 1u);
  for (int i = 0; i < 3; ++i) s.app.update();
  EXPECT_EQ(s.diag().mesh_uploads, uploads);
  // These read the image captured before the edit: the quad at x = -1 is left of the centre and
  // its mirror position is still empty.
  EXPECT_GT(pixel(img, kW / 2 - 27, kH / 2).r, 0.9f);
  EXPECT_LT(pixel(img, kW / 2 + 27, kH / 2).r, 0.1f);
  // Move the quad's vertices 2 units right through the store (same handle).
  for (Vec3& p : s.w().resource<asset::Assets<Mesh>>().get_mut(quad)->positions) p.x += 2.0f;
  // A single frame before the capture, so that the count after it belongs to the edit alone.
  s.app.update();
  EXPECT_EQ(s.diag().mesh_uploads, uploads + 1);
  img = s.capture();
  EXPECT_LT(pixel(img, kW / 2 - 27, kH / 2).r, 0.1f);
  EXPECT_GT(pixel(img, kW / 2 + 27, kH / 2).r, 0.9f);
  EXPECT_EQ(s.diag().mesh_uploads, uploads + 1);
}

// One scene per ground size, captured three times: plain, with the ground marked as not receiving,
// and with the box marked as not casting. The same ground pixel is compared with one in the open,
// so the lighting itself need not be known exactly.
TEST(GlRender, BoxCastsAShadowOnTheGroundUnlessACasterOrReceiverMarkerSaysNo) {
  struct Case {
    float ground_half, camera_height;
  };
  // A small yard seen from close by, and an arena-sized ground seen from far up.
  for (const Case c : {Case{10, 12}, Case{30, 40}}) {
    GlScene s;
    REQUIRE_GL(s);
    const ecs::Entity ground =
        s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(c.ground_half, 0.1f, c.ground_half)))},
                    MeshMaterial3d<>{s.material(StandardMaterial{})}, Transform::from_xyz(0, -0.1f, 0));
    // The box spans y from 1 to 3 and x from -1 to 1. At 45 degrees a point at height y throws its
    // shadow y further towards -X, so the shadow covers x from -4 to 0.
    const ecs::Entity box = s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(1)))},
                                        MeshMaterial3d<>{s.material(StandardMaterial{})}, Transform::from_xyz(0, 2, 0));
    DirectionalLight sun;
    sun.illuminance = 9000.0f;
    sun.shadows_enabled = true;
    // Sunlight from +X at 45 degrees: the box's shadow lands around x = -2.
    s.w().spawn(sun, Transform::from_xyz(10, 10, 0).looking_at(Vec3(0)));
    // The 0.01 tilts the view off the vertical: looking exactly along a vertical up axis would
    // leave the camera's sideways direction undefined.
    const ecs::Entity cam = s.camera(Vec3(0, c.camera_height, 0.01f), Vec3(0));
    Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    const auto& camera = *s.w().get<Camera>(cam);
    const auto& eye = *s.w().get<scene::GlobalTransform>(cam);
    // Seen from height 12, the line to x = -2.2 passes height 3 at x = -1.65, outside the box's
    // edge at -1, so the camera sees the ground there and not the box.
    const auto shadow_px = camera.world_to_viewport(eye, Vec3(-2.2f, 0, 0));
    const auto open_px = camera.world_to_viewport(eye, Vec3(2.5f, 0, 2.5f));
    ASSERT_TRUE(shadow_px && open_px);
    auto at = [&](const Image& i, Vec2 p) { return luma(pixel(i, static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y))); };
    const float shadowed = at(img, *shadow_px), open = at(img, *open_px);
    EXPECT_GT(open, 0.3f) << "ground " << c.ground_half;
    EXPECT_LT(shadowed, open * 0.6f) << "ground " << c.ground_half;
    s.w().insert(ground, NotShadowReceiver{});
    img = s.capture();
    EXPECT_NEAR(at(img, *shadow_px), open, 0.03f) << "ground " << c.ground_half;
    // The first marker has to go again, or the lit ground in the next capture would say nothing
    // about the caster marker.
    s.w().remove<NotShadowReceiver>(ground);
    s.w().insert(box, NotShadowCaster{});
    img = s.capture();
    EXPECT_NEAR(at(img, *shadow_px), open, 0.03f) << "ground " << c.ground_half;
  }
}

// The steps of a list run one after another in the same scene, so their changes add up: after the
// box has moved, the later steps expect its shadow at the new place. Each step checks both the
// work done, through the draw counter, and the picture, since a map wrongly kept would show an old
// shadow.
TEST(GlRender, TheShadowMapIsDrawnAgainOnlyWhenWhatCastsIntoItChanges) {
  struct Step {
    const char* name;
    std::function<void(GlScene&, ecs::Entity box, ecs::Entity cam)> change;
    bool drawn_again;
    Vec3 shadow_at;  // on the ground, where the box's shadow is after the change
  };
  auto move_camera = [](GlScene& s, ecs::Entity, ecs::Entity cam) {
    *s.w().get_mut<Transform>(cam) = Transform::from_xyz(1, 12, 0.01f).looking_at(Vec3(0));
  };
  // The shadow is as deep in z as the box, from -1 to 1 before the move and from 2 to 4 after it,
  // so each of these points is lit while the other is in shadow.
  const Vec3 under(-2.2f, 0, 0), moved(-2.2f, 0, 3);
  // A yard small enough for the map to hold every caster: only casters count.
  const std::vector<Step> yard = {
      {"nothing changed", [](GlScene&, ecs::Entity, ecs::Entity) {}, false, under},
      {"camera moved", move_camera, false, under},
      {"box moved", [](GlScene& s, ecs::Entity box, ecs::Entity) { s.w().get_mut<Transform>(box)->translation.z = 3; },
       true, moved},
      {"box mesh changed",
       [](GlScene& s, ecs::Entity box, ecs::Entity) {
         // Replaces the mesh behind the same handle. The entity's components stay as they were, so
         // the change has to be noticed through the mesh store.
         const auto h = s.w().get<Mesh3d>(box)->handle;
         *s.w().resource<asset::Assets<Mesh>>().get_mut(h) = cuboid(Vec3(1.2f));
       },
       true, moved},
      {"caster added",
       [](GlScene& s, ecs::Entity, ecs::Entity) {
         // This box's shadow lies around z = -4, clear of the points sampled below, so the
         // expected picture stays the same although the map is drawn again.
         s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(0.5f)))}, MeshMaterial3d<>{s.material(StandardMaterial{})},
                     Transform::from_xyz(0, 1, -4));
       },
       true, moved},
  };
  // Ground wider than the map: the map follows the camera.
  const std::vector<Step> plain = {
      {"nothing changed", [](GlScene&, ecs::Entity, ecs::Entity) {}, false, under},
      {"camera moved", move_camera, true, under},
  };
  // The yard's ground reaches 10 from the centre and the plain's 400; the same camera move leaves
  // the map alone in the first and has it drawn again in the second.
  for (const auto& [ground_half, steps] : {std::pair{10.0f, yard}, std::pair{400.0f, plain}}) {
    GlScene s;
    REQUIRE_GL(s);
    s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(ground_half, 0.1f, ground_half)))},
                MeshMaterial3d<>{s.material(StandardMaterial{})}, Transform::from_xyz(0, -0.1f, 0));
    const ecs::Entity box = s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(1)))},
                                        MeshMaterial3d<>{s.material(StandardMaterial{})}, Transform::from_xyz(0, 2, 0));
    DirectionalLight sun;
    sun.illuminance = 9000.0f;
    sun.shadows_enabled = true;
    s.w().spawn(sun, Transform::from_xyz(10, 10, 0).looking_at(Vec3(0)));  // shadow around x = -2
    const ecs::Entity cam = s.camera(Vec3(0, 12, 0.01f), Vec3(0));
    // Gets the first drawing of the shadow map out of the way, so that the first step can expect
    // none.
    s.capture();
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "ground " << ground_half << ", " << step.name);
      step.change(s, box, cam);
      // Exactly one frame after the change, with the counter read straight away: the frames run by
      // the capture would replace its value.
      s.app.update();
      EXPECT_EQ(s.diag().shadow_draw_calls > 0, step.drawn_again);
      const Image img = s.capture();
      ASSERT_EQ(img.width, kW);
      const float open = luma(s.pixel_of(img, cam, Vec3(2.5f, 0, 2.5f)));
      // The place where the shadow is not at this step. It must be as bright as open ground, which
      // catches a shadow left behind by an earlier map.
      const Vec3 elsewhere = step.shadow_at == under ? moved : under;
      EXPECT_GT(open, 0.3f);
      EXPECT_LT(luma(s.pixel_of(img, cam, step.shadow_at)), open * 0.6f);
      EXPECT_NEAR(luma(s.pixel_of(img, cam, elsewhere)), open, 0.03f);
    }
  }
}

// While a caster moves, the still ones stay in a map of their own: each frame draws the moving caster
// alone, its shadow follows it, and where its shadow was the ground is lit again.
TEST(GlRender, AMovingCasterIsDrawnAloneOverTheStillCastersMap) {
  GlScene s;
  REQUIRE_GL(s);
  s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(10.0f, 0.1f, 10.0f)))}, MeshMaterial3d<>{s.material(StandardMaterial{})},
              Transform::from_xyz(0, -0.1f, 0));
  s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(1)))}, MeshMaterial3d<>{s.material(StandardMaterial{})},
              Transform::from_xyz(0, 2, -4));
  const ecs::Entity mover = s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(0.4f)))},
                                        MeshMaterial3d<>{s.material(StandardMaterial{})}, Transform::from_xyz(0, 2, -1));
  DirectionalLight sun;
  sun.illuminance = 9000.0f;
  sun.shadows_enabled = true;
  s.w().spawn(sun, Transform::from_xyz(10, 10, 0).looking_at(Vec3(0)));  // shadows 2.2 m towards -x
  const ecs::Entity cam = s.camera(Vec3(0, 12, 0.01f), Vec3(0));
  s.capture();
  float last_z = -1.0f;
  // The path goes out and back, so the mover returns to places its shadow has already left. Its
  // shadow reaches 0.4 either side of z and the steps are 2 long, so the old and the new shadow do
  // not overlap.
  for (const float z : {1.0f, 3.0f, 1.0f, -1.0f}) {
    SCOPED_TRACE(testing::Message() << "the mover at z " << z);
    s.w().get_mut<Transform>(mover)->translation.z = z;
    s.app.update();
    // Leaves out the first move only, from -1 to 1: until then the mover counted as still, so the
    // map of still casters has to be drawn again without it in that frame. On the third move z is
    // 1 again, but last_z is 3 and the count is checked.
    if (z != 1.0f || last_z != -1.0f) {
      EXPECT_EQ(s.diag().shadow_draw_calls, 1u) << "the mover alone";
    }
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    const float open = luma(s.pixel_of(img, cam, Vec3(2.5f, 0, 2.5f)));
    EXPECT_GT(open, 0.3f);
    EXPECT_LT(luma(s.pixel_of(img, cam, Vec3(-2.2f, 0, z))), open * 0.6f) << "the mover's shadow";
    EXPECT_NEAR(luma(s.pixel_of(img, cam, Vec3(-2.2f, 0, last_z))), open, 0.03f) << "where it was";
    // The still box is not drawn in these frames, so its shadow can come only from the map that
    // was kept.
    EXPECT_LT(luma(s.pixel_of(img, cam, Vec3(-2.2f, 0, -4))), open * 0.6f) << "the still caster's shadow";
    last_z = z;
  }
  // Kept still long enough, the mover joins the still casters: the map is drawn once more, then not.
  for (std::uint32_t i = 0; i <= gl::kStillFrames; ++i) s.app.update();
  s.app.update();
  EXPECT_EQ(s.diag().shadow_draw_calls, 0u);
  const Image img = s.capture();
  // The mover ended at z = -1. With no shadow draws left, its shadow there shows that it went into
  // the kept map and did not just drop out.
  EXPECT_LT(luma(s.pixel_of(img, cam, Vec3(-2.2f, 0, -1))), luma(s.pixel_of(img, cam, Vec3(2.5f, 0, 2.5f))) * 0.6f);
}

// Three white quads and one red one share a mesh. Copies drawn with another entity's transform or
// material would leave a gap at one of the four positions or show the wrong colour there.
TEST(GlRender, InstancedCopiesOfOneMeshEachDrawWhereTheirEntityIs) {
  GlScene s;
  REQUIRE_GL(s);
  const auto quad = s.mesh(rectangle(Vec2(0.4f)));
  const auto white = s.material(GlScene::unlit(Color::white()));
  const auto red = s.material(GlScene::unlit(Color::linear_rgba(1, 0, 0)));
  // Spawned out of order, with another material between them, so batching must regroup them.
  for (float x : {2.0f, -2.0f}) s.w().spawn(Mesh3d{quad}, MeshMaterial3d<>{white}, Transform::from_xyz(x, 0, -6));
  s.w().spawn(Mesh3d{quad}, MeshMaterial3d<>{red}, Transform::from_xyz(0, 1.2f, -6));
  s.w().spawn(Mesh3d{quad}, MeshMaterial3d<>{white}, Transform::from_xyz(0, 0, -6));
  const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1));
  const Image img = s.capture();
  ASSERT_EQ(img.width, kW);
  const auto& camera = *s.w().get<Camera>(cam);
  const auto& eye = *s.w().get<scene::GlobalTransform>(cam);
  for (Vec3 p : {Vec3(-2, 0, -6), Vec3(0, 0, -6), Vec3(2, 0, -6), Vec3(0, 1.2f, -6)}) {
    const auto px = camera.world_to_viewport(eye, p);
    ASSERT_TRUE(px);
    const Vec4 c = pixel(img, static_cast<std::uint32_t>(px->x), static_cast<std::uint32_t>(px->y));
    EXPECT_GT(c.r, 0.9f) << p.x << "," << p.y;
    // White and red both have full red, so the green channel tells the materials apart: it must be
    // high for the three quads at y = 0 and low for the one at 1.2.
    EXPECT_EQ(c.g > 0.5f, p.y == 0.0f) << p.x << "," << p.y;
  }
  // A spot with no quad: a copy drawn with a wrong transform could land outside the places checked
  // above.
  EXPECT_LT(pixel(img, kW / 2, kH - 5).r, 0.05f);
}

// Runs the whole path of a saved screenshot: the request entity, the delivery to the observer, the
// job on the writer's thread and the file on disk.
TEST(GlRender, ScreenshotSavedAsRgbPngOnTheWriterThread) {
  GlScene s;
  REQUIRE_GL(s);
  const auto path = std::filesystem::temp_directory_path() / "brindlemar_render_test_shot.png";
  // A file left by an earlier run would otherwise satisfy the checks even if nothing was written
  // now.
  std::filesystem::remove(path);
  const ecs::Entity e = s.w().spawn(Screenshot::primary_window());
  // The observer has to be attached before the frames run, because the request is despawned once
  // its image is delivered.
  ecs::observe(s.w(), e, save_to_disk(path));
  for (int i = 0; i < 4; ++i) s.app.update();
  // Delivery only queues the encoding on the worker, so the file may not exist until the queue has
  // drained.
  s.w().resource<ScreenshotWriter>().wait_idle();
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f.good());
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A PNG opens with 8 signature bytes and a 25-byte IHDR chunk (length 4, type 4, data 13,
  // checksum 4), 33 in total; more than that means that further chunks follow.
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
            (std::vector<unsigned char>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // IHDR data starts at byte 16: width and height take 8 bytes, the bit depth is byte 24 and the
  // colour type byte 25.
  EXPECT_EQ(bytes[25], 2);  // colour type 2: RGB without alpha
  EXPECT_FALSE(s.w().exists(e));
  std::filesystem::remove(path);
}

// A window made larger (and smaller again) while running is drawn and read back whole, also on
// SDL's offscreen driver, whose GL surface keeps the size the window was first made with.
TEST(GlRender, AResizedWindowIsDrawnWholeAtItsNewSize) {
  GlScene s;
  REQUIRE_GL(s);
  s.camera(Vec3(0, 0, 5), Vec3(0), Color::srgb_u8(200, 40, 10));
  // First three times as wide and twice as high, then half the first size both ways, so that both
  // growing and shrinking are covered in one run.
  for (const UVec2 size : {UVec2(kW * 3, kH * 2), UVec2(kW / 2, kH / 2)}) {
    const auto window = *window::primary_window(s.w());
    s.w().get_mut<window::Window>(window)->resolution.set_physical_resolution(size.x, size.y);
    // Lets a frame run with the new resolution before the capture is requested.
    s.app.update();
    const Image img = s.capture();
    ASSERT_EQ(img.width, size.x);
    ASSERT_EQ(img.height, size.y);
    // The corners are where a picture drawn or read at the old size would fall short; with nothing
    // in the scene they must hold the clear colour.
    for (const UVec2 at : {UVec2(0, 0), UVec2(size.x - 1, 0), UVec2(0, size.y - 1), UVec2(size.x - 1, size.y - 1)})
      EXPECT_NEAR(pixel(img, at.x, at.y).r, 200.0f / 255.0f, 0.02f) << size.x << "x" << size.y << " at " << at.x << "," << at.y;
  }
}

// The same scene is rendered without and then with bloom, in a fresh app each time. The emitter's
// colour is far above 1, and the pixel compared lies beside it.
TEST(GlRender, BloomSpreadsABrightEmitterIntoItsSurroundings) {
  float around[2] = {0, 0};
  for (int with_bloom = 0; with_bloom < 2; ++with_bloom) {
    GlScene s;
    REQUIRE_GL(s);
    auto sphere = icosphere(0.3f, 2);
    ASSERT_TRUE(sphere);
    s.w().spawn(Mesh3d{s.mesh(*sphere)},
                MeshMaterial3d<>{s.material(GlScene::unlit(Color::linear_rgba(28, 20, 8)))}, Transform::from_xyz(0, 0, -5));
    const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1));
    if (with_bloom) s.w().insert(cam, Bloom::natural());
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    // 25 pixels right of the centre is outside the sphere, as the near-black reading without bloom
    // confirms, so light found there with bloom has been spread from the emitter.
    around[with_bloom] = luma(pixel(img, kW / 2 + 25, kH / 2));
    EXPECT_GT(luma(pixel(img, kW / 2, kH / 2)), 0.9f);
  }
  EXPECT_LT(around[0], 0.01f);
  EXPECT_GT(around[1], around[0] + 0.05f);
}

TEST(GlRender, BloomHaloKeepsTheFalloffOfTheLevelByLevelChain) {
  // Luma right of and above a small bright emitter as the bloom blended level by level drew it,
  // mip after mip up and down; the few-pass bloom must stay within a couple of 8-bit steps.
  struct Case {
    std::uint32_t max_mip;
    int offset;  // pixels from the emitter's centre
    float right, above;
  };
  // For example, with a largest level of 512, 12 pixels out the halo must read about 0.17 to the
  // right and 0.19 above; by 59 pixels it has faded to zero on the right.
  const Case cases[] = {
      {512, 12, 0.1708f, 0.1901f}, {512, 16, 0.1223f, 0.1310f}, {512, 24, 0.0756f, 0.0795f},
      {512, 32, 0.0437f, 0.0484f}, {512, 48, 0.0084f, 0.0084f}, {512, 59, 0.0000f, 0.0036f},
      {64, 12, 0.1937f, 0.2063f},  {64, 16, 0.1422f, 0.1545f},  {64, 24, 0.0918f, 0.0957f},
      {64, 32, 0.0632f, 0.0672f},  {64, 48, 0.0204f, 0.0241f},  {64, 59, 0.0036f, 0.0120f},
  };
  // Renders once per setting and then checks the table rows that belong to it, so six distances
  // share one capture.
  for (std::uint32_t max_mip : {512u, 64u}) {
    GlScene s;
    REQUIRE_GL(s);
    auto sphere = icosphere(0.3f, 2);
    ASSERT_TRUE(sphere);
    s.w().spawn(Mesh3d{s.mesh(*sphere)},
                MeshMaterial3d<>{s.material(GlScene::unlit(Color::linear_rgba(28, 20, 8)))}, Transform::from_xyz(0, 0, -5));
    const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1));
    Bloom b = Bloom::natural();
    b.max_mip_dimension = max_mip;
    s.w().insert(cam, b);
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    for (const Case& c : cases) {
      if (c.max_mip != max_mip) continue;
      SCOPED_TRACE(testing::Message() << "largest level " << max_mip << ", " << c.offset << " px out");
      // 0.012 is about three steps of 1/255.
      EXPECT_NEAR(luma(pixel(img, kW / 2 + c.offset, kH / 2)), c.right, 0.012f);
      // Rows count from the top, so a smaller y is above the emitter.
      EXPECT_NEAR(luma(pixel(img, kW / 2, kH / 2 - c.offset)), c.above, 0.012f);
    }
  }
}

// For each case the floor is first drawn without the light, to record how bright it is, and then
// with it. Comparing against that baseline separates the light's share from the ambient light.
TEST(GlRender, PointLightStopsAtItsRangeAndAHiddenLightGivesNone) {
  struct Case {
    bool hidden;
    float near_gain;  // brightness gain under the light compared with no light at all
  };
  float baseline_near = 0, baseline_far = 0;
  for (const Case c : {Case{true, 0.0f}, Case{false, 0.1f}}) {
    // The pass without the light must come first, since the second pass compares against the
    // baselines it stores.
    for (int with_light = 0; with_light < 2; ++with_light) {
      GlScene s;
      REQUIRE_GL(s);
      s.w().spawn(Mesh3d{s.mesh(plane(Vec2(20)))}, MeshMaterial3d<>{s.material(StandardMaterial{})}, Transform{});
      if (with_light) {
        PointLight p;
        p.intensity = 30'000.0f;  // the dimmest torch the game uses
        p.range = 5.0f;
        // The light hangs 1 above the floor point beneath it. The far point is 8 away along x and
        // about 8.06 in all, against a range of 5.
        const ecs::Entity l = s.w().spawn(p, Transform::from_xyz(-4, 1, 0));
        if (c.hidden) s.w().insert(l, Visibility::Hidden);
      }
      const ecs::Entity cam = s.camera(Vec3(0, 14, 0.01f), Vec3(0));
      const Image img = s.capture();
      ASSERT_EQ(img.width, kW);
      const auto& camera = *s.w().get<Camera>(cam);
      const auto& eye = *s.w().get<scene::GlobalTransform>(cam);
      const auto under = camera.world_to_viewport(eye, Vec3(-4, 0, 0));
      const auto beyond = camera.world_to_viewport(eye, Vec3(4, 0, 0));  // 8 away: out of range
      ASSERT_TRUE(under && beyond);
      const float n = luma(pixel(img, static_cast<std::uint32_t>(under->x), static_cast<std::uint32_t>(under->y)));
      const float f = luma(pixel(img, static_cast<std::uint32_t>(beyond->x), static_cast<std::uint32_t>(beyond->y)));
      if (!with_light) {
        baseline_near = n;
        baseline_far = f;
        continue;
      }
      // Checked in both cases: a visible light must add nothing beyond its range, and a hidden one
      // nothing at all.
      EXPECT_NEAR(f, baseline_far, 0.01f) << "hidden " << c.hidden;
      if (c.near_gain > 0.0f) {
        EXPECT_GT(n, baseline_near + c.near_gain);
        EXPECT_LT(n, 0.99f) << "the exposure should keep a torch 1 m away short of white";
      } else {
        EXPECT_NEAR(n, baseline_near, 0.01f);
      }
    }
  }
}

// The two flags are separate: test decides whether the wall in front hides the morph quad, write
// whether the morph quad hides the blue one drawn after it. One pixel over the wall and one beside
// it tell the effects apart.
TEST(GlRender, MorphDepthDecidesWhetherAHiddenSurfaceShowsAndWhetherItOccludes) {
  struct Case {
    MorphDepth depth;
    bool shows_through_wall;
    bool hides_what_follows;
  };
  const Case cases[] = {{{true, true}, false, true}, {{false, true}, true, true}, {{false, false}, true, false}};
  for (const Case& c : cases) {
    GlScene s;
    REQUIRE_GL(s);
    // Grey wall at -4; the morph quad behind it at -6 over the left half; a blue quad behind both.
    s.w().spawn(Mesh3d{s.mesh(rectangle(Vec2(0.6f, 3)))},
                MeshMaterial3d<>{s.material(GlScene::unlit(Color::linear_rgba(0.2f, 0.2f, 0.2f)))},
                Transform::from_xyz(-0.6f, 0, -4));
    auto& morphs = s.w().resource<asset::Assets<MorphDepthMaterial>>();
    const auto m = morphs.add(MorphDepthMaterial{GlScene::unlit(Color::linear_rgba(1, 0, 0)), c.depth});
    // The half extent of 3 around x = -2 makes it span x from -5 to 1, behind the wall as well as
    // to the left of it.
    s.w().spawn(Mesh3d{s.mesh(rectangle(Vec2(3, 3)))}, MeshMaterial3d<MorphDepthMaterial>{m},
                Transform::from_xyz(-2, 0, -6));
    s.camera(Vec3(0), Vec3(0, 0, -1));
    s.app.update();
    // Drawn later (different program, further away) and behind the morph quad.
    s.w().spawn(Mesh3d{s.mesh(rectangle(Vec2(20, 20)))},
                MeshMaterial3d<>{s.material(GlScene::unlit(Color::linear_rgba(0, 0, 1), AlphaMode::blend()))},
                Transform::from_xyz(0, 0, -9));
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    const Vec4 wall = pixel(img, kW / 2 - 8, kH / 2);
    const Vec4 open = pixel(img, 10, kH / 2);
    // Red over the wall means that the depth test was off. It stays red even when the morph quad
    // writes no depth, because the wall's own depth still keeps the blue quad out there.
    EXPECT_EQ(wall.r > 0.9f, c.shows_through_wall) << c.depth.test << c.depth.write;
    // Beside the wall there is no other depth: if the morph quad wrote none, the opaque blue
    // covers it, otherwise blue fails the test and the pixel stays red.
    EXPECT_EQ(open.b < 0.1f, c.hides_what_follows) << c.depth.test << c.depth.write;
  }
}

TEST(GlRender, SkinnedMeshFollowsItsJointPalette) {
  GlScene s;
  REQUIRE_GL(s);
  Mesh quad = rectangle(Vec2(0.5f));
  // Binds each vertex to joint 1 with full weight. Joint 0 is the identity, so a mix-up of indices
  // would put the quad around the origin, where the camera stands.
  quad.joint_indices.assign(quad.positions.size(), glm::u16vec4(1, 0, 0, 0));
  quad.joint_weights.assign(quad.positions.size(), Vec4(1, 0, 0, 0));
  scene::JointPalette skin;
  skin.matrices = {Mat4(1.0f), Transform::from_xyz(1.5f, 0, -4).matrix()};
  // The quad is drawn away from where its entity stands, so a bounding box placed by the entity's
  // transform would not tell whether it is in view.
  const ecs::Entity e = s.w().spawn(Mesh3d{s.mesh(quad)}, MeshMaterial3d<>{s.material(GlScene::unlit(Color::white()))},
                                    Transform::from_xyz(-1.5f, 0, -4), skin, NoFrustumCulling{});
  const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1));
  Image img = s.capture();
  ASSERT_EQ(img.width, kW);
  const auto& camera = *s.w().get<Camera>(cam);
  const auto& eye = *s.w().get<scene::GlobalTransform>(cam);
  const auto right = *camera.world_to_viewport(eye, Vec3(1.5f, 0, -4));
  const auto left = *camera.world_to_viewport(eye, Vec3(-1.5f, 0, -4));
  EXPECT_GT(pixel(img, static_cast<std::uint32_t>(right.x), static_cast<std::uint32_t>(right.y)).r, 0.9f);
  EXPECT_LT(pixel(img, static_cast<std::uint32_t>(left.x), static_cast<std::uint32_t>(left.y)).r, 0.1f);
  // Changes the palette alone, leaving mesh and transform as they are; the next picture must
  // already use the new matrix.
  s.w().get_mut<scene::JointPalette>(e)->matrices[1] = Transform::from_xyz(-1.5f, 0, -4).matrix();
  img = s.capture();
  EXPECT_GT(pixel(img, static_cast<std::uint32_t>(left.x), static_cast<std::uint32_t>(left.y)).r, 0.9f);
}

// Each target holds one offset per vertex, scaled by its weight and added to the base: weights (1,
// 0) take the quad from x = -1.5 to 1.5, and (0, 1) lift it from y = 0 to 1.5.
TEST(GlRender, MorphTargetsMoveTheMeshAsTheirWeightsChange) {
  GlScene s;
  REQUIRE_GL(s);
  // One target slides the quad 3 right, another lifts it 1.5; the base sits on the left.
  const Mesh quad = rectangle(Vec2(0.5f));
  auto targets = std::make_shared<std::vector<scene::MorphTarget>>(2);
  (*targets)[0].positions.assign(quad.positions.size(), Vec3(3, 0, 0));
  (*targets)[1].positions.assign(quad.positions.size(), Vec3(0, 1.5f, 0));
  const auto white = s.material(GlScene::unlit(Color::white()));
  const ecs::Entity e = s.w().spawn(Mesh3d{s.mesh(quad)}, MeshMaterial3d<>{white}, Transform::from_xyz(-1.5f, 0, -4),
                                    scene::MeshMorphTargets{targets}, scene::MeshMorphWeights{{0, 0}});
  // A second entity of the same mesh without targets stays where it is.
  s.w().spawn(Mesh3d{s.w().get<Mesh3d>(e)->handle}, MeshMaterial3d<>{white}, Transform::from_xyz(-1.5f, -1.5f, -4));
  const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1));
  struct Case {
    std::vector<float> weights;
    Vec3 drawn_at;
  };
  const Vec3 base(-1.5f, 0, -4), slid(1.5f, 0, -4), lifted(-1.5f, 1.5f, -4), plain(-1.5f, -1.5f, -4);
  // Ends on the weights it began with, so offsets that piled up from step to step would show.
  const Case cases[] = {{{0, 0}, base}, {{1, 0}, slid}, {{0, 1}, lifted}, {{0, 0}, base}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.weights));
    s.w().get_mut<scene::MeshMorphWeights>(e)->weights = c.weights;
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    // Among these three points only the expected one may be white, which also rules out a copy
    // left at an earlier position.
    for (const Vec3 p : {base, slid, lifted})
      EXPECT_EQ(s.pixel_of(img, cam, p).r > 0.9f, p == c.drawn_at) << p.x << "," << p.y;
    // The entity without targets shares the mesh, so offsets written into the shared vertices
    // would move it too.
    EXPECT_GT(s.pixel_of(img, cam, plain).r, 0.9f);
  }
  // Unchanged weights are not uploaded again.
  const std::uint64_t uploads = s.diag().mesh_uploads;
  for (int i = 0; i < 3; ++i) s.app.update();
  EXPECT_EQ(s.diag().mesh_uploads, uploads);
}

// The same byte, 128, is read once as sRGB and once as linear. The sRGB texture is decoded on
// sampling and encoded on output, coming back as about 0.502; the linear one is only encoded,
// giving about 0.737.
TEST(GlRender, TexturesKeepTheirColourSpaceAndCallerMipsAreUsed) {
  GlScene s;
  REQUIRE_GL(s);
  auto& images = s.w().resource<asset::Assets<Image>>();
  const auto srgb = images.add(Image::solid(4, 4, 128, 128, 128, 255, TextureFormat::Rgba8UnormSrgb));
  const auto linear = images.add(Image::solid(4, 4, 128, 128, 128, 255, TextureFormat::Rgba8Unorm));
  // Two levels: white level 0, black level 1; drawn tiny, the black level shows.
  Image mips;
  mips.width = mips.height = 64;
  mips.mip_level_count = 2;
  mips.format = TextureFormat::Rgba8Unorm;
  mips.data.assign(64 * 64 * 4, 255);
  // Level 0 takes 64 * 64 * 4 = 16384 bytes of 255. Growing the vector fills just the new 32 * 32
  // * 4 = 4096 bytes with 0, so the levels lie back to back, the largest first.
  mips.data.resize(64 * 64 * 4 + 32 * 32 * 4, 0);
  SamplerDescriptor nearest;
  nearest.mag_filter = nearest.min_filter = nearest.mipmap_filter = FilterMode::Nearest;
  nearest.lod_min_clamp = 1.0f;  // force level 1
  mips.sampler.descriptor = nearest;
  const auto mipped = images.add(mips);
  auto textured = [&](asset::Handle<Image> img) {
    StandardMaterial m = GlScene::unlit(Color::white());
    m.base_color_texture = img;
    return s.material(m);
  };
  const auto quad = s.mesh(rectangle(Vec2(0.5f)));
  s.w().spawn(Mesh3d{quad}, MeshMaterial3d<>{textured(srgb)}, Transform::from_xyz(-1.2f, 0, -4));
  s.w().spawn(Mesh3d{quad}, MeshMaterial3d<>{textured(linear)}, Transform::from_xyz(0, 0, -4));
  s.w().spawn(Mesh3d{quad}, MeshMaterial3d<>{textured(mipped)}, Transform::from_xyz(1.2f, 0, -4));
  // Pure red has no green, so the two grey quads, checked by their green channel, could not pass
  // by showing the background.
  const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1), Color::linear_rgba(1, 0, 0));
  const Image img = s.capture();
  ASSERT_EQ(img.width, kW);
  const auto& camera = *s.w().get<Camera>(cam);
  const auto& eye = *s.w().get<scene::GlobalTransform>(cam);
  auto at = [&](Vec3 p) {
    const Vec2 px = *camera.world_to_viewport(eye, p);
    return pixel(img, static_cast<std::uint32_t>(px.x), static_cast<std::uint32_t>(px.y));
  };
  EXPECT_NEAR(at(Vec3(-1.2f, 0, -4)).g, 128.0f / 255.0f, 0.01f);        // sRGB in, sRGB out
  EXPECT_NEAR(at(Vec3(0, 0, -4)).g, linear_to_srgb(128.0f / 255.0f), 0.01f);  // linear data encoded on output
  EXPECT_LT(at(Vec3(1.2f, 0, -4)).g, 0.05f);                              // level 1 of the caller's chain
  const auto info = s.w().resource<GpuImages>().get(mipped.id());
  ASSERT_TRUE(info);
  // Exactly the two levels supplied: a chain generated down to 1x1 would have seven for a 64-pixel
  // texture.
  EXPECT_EQ(info->mip_levels, 2u);
  EXPECT_EQ(info->texture_levels, 2u);
  EXPECT_TRUE(info->created_with_data);
  // The two images ask for different filtering and must not end up with the same sampler.
  EXPECT_NE(info->sampler_id, s.w().resource<GpuImages>().get(linear.id())->sampler_id);
}

// Far along a floor seen at a grazing angle, a pixel's footprint is long in depth and narrow across:
// trilinear filtering blurs stripes that run away from the eye to grey, an 8x anisotropic sampler
// keeps them (however the renderer filters: the sampler's own filter or the shader's probes).
TEST(GlRender, AnAnisotropicSamplerKeepsStripesAlongAGrazingFloor) {
  float contrast[2] = {0, 0};
  for (int aniso = 0; aniso < 2; ++aniso) {
    GlScene s;
    REQUIRE_GL(s);
    // Stripes across u, two texels white and two black, with a box-filtered mip chain: grey from
    // level 2 on.
    Image stripes;
    stripes.width = stripes.height = 64;
    stripes.format = TextureFormat::Rgba8Unorm;
    // Runs from 64 down to 1, seven levels; halving 1 gives 0 in integers, which ends the loop.
    for (std::uint32_t level = 0, size = 64; size >= 1; ++level, size /= 2) {
      for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
          // Level 0 turns over every two texels and level 1 every texel. From level 2 a texel
          // covers a white and a black stripe in equal parts: 255 / 2, rounded to 128.
          const std::uint8_t v = level == 0 ? ((x / 2) % 2 ? 0 : 255) : level == 1 ? (x % 2 ? 0 : 255) : 128;
          stripes.data.insert(stripes.data.end(), {v, v, v, 255});
        }
      stripes.mip_level_count = level + 1;
    }
    SamplerDescriptor d;
    d.address_u = d.address_v = AddressMode::Repeat;
    d.mag_filter = d.min_filter = d.mipmap_filter = FilterMode::Linear;
    d.anisotropy_clamp = aniso ? 8 : 1;
    stripes.sampler.descriptor = d;
    StandardMaterial m = GlScene::unlit(Color::white());
    m.base_color_texture = s.w().resource<asset::Assets<Image>>().add(stripes);
    // The size is in half extents: 40 m across at 10 repeats and 100 m along at 25. A stripe of
    // two texels out of 64 is then 0.125 m wide.
    m.uv_scale = Vec2(10.0f, 25.0f);  // the texture every 4 m both ways
    s.w().spawn(Mesh3d{s.mesh(plane(Vec2(20.0f, 50.0f)))}, MeshMaterial3d<>{s.material(m)}, Transform::from_xyz(0, 0, -40));
    const ecs::Entity cam = s.camera(Vec3(0, 1, 0), Vec3(0, 0.2f, -10));
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    // Across the row where the floor is 10 m away: the stripes' contrast.
    const auto px = *s.w().get<Camera>(cam)->world_to_viewport(*s.w().get<scene::GlobalTransform>(cam), Vec3(0, 0, -10));
    // Both start at the opposite end of the range, so the first pixel read sets them.
    float lo = 1.0f, hi = 0.0f;
    // The middle half of the row, which keeps clear of the image's sides.
    for (std::uint32_t x = kW / 4; x < 3 * kW / 4; ++x) {
      const float l = luma(pixel(img, x, static_cast<std::uint32_t>(px.y)));
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
    contrast[aniso] = hi - lo;
  }
  EXPECT_LT(contrast[0], 0.15f) << "trilinear filtering blurs the far stripes";
  EXPECT_GT(contrast[1], 0.3f) << "the anisotropic sampler keeps them";
}

// Texture coordinates are scaled, turned counter-clockwise where v runs down, then offset, as the
// material says; a quarter turn with offset (0, 1) shows the texture turned a quarter clockwise.
TEST(GlRender, TextureCoordinatesAreScaledTurnedAndOffset) {
  GlScene s;
  REQUIRE_GL(s);
  // Red, green in the first row (v = 0); blue, white in the second.
  Image quarters;
  quarters.width = quarters.height = 2;
  quarters.format = TextureFormat::Rgba8Unorm;
  quarters.data = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  SamplerDescriptor nearest;
  // Nearest filtering keeps the four colours pure up to their borders, so a probe in the middle of
  // a quarter reads one texel.
  nearest.mag_filter = nearest.min_filter = nearest.mipmap_filter = FilterMode::Nearest;
  nearest.address_u = nearest.address_v = AddressMode::ClampToEdge;
  quarters.sampler.descriptor = nearest;
  const auto img = s.w().resource<asset::Assets<Image>>().add(quarters);
  struct Case {
    const char* what;
    Vec2 scale, offset;
    float rotation;
    Vec3 at_00, at_10, at_01, at_11;  // colours at texture coordinates (1/4, 1/4), (3/4, 1/4), ...
  };
  const Vec3 red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1), white(1, 1, 1);
  // In the last case u runs from 0.5 to 1 and v from 0 to 0.5, which is the green texel alone, so
  // all four probes expect green.
  const Case cases[] = {
      {"as it is", Vec2(1), Vec2(0), 0.0f, red, green, blue, white},
      {"a quarter turn", Vec2(1), Vec2(0, 1), glm::half_pi<float>(), blue, red, white, green},
      {"scaled and offset", Vec2(0.5f), Vec2(0.5f, 0.0f), 0.0f, green, green, green, green},
  };
  const auto quad = s.mesh(rectangle(Vec2(1.0f)));
  std::vector<ecs::Entity> shown;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    StandardMaterial m = GlScene::unlit(Color::white());
    m.base_color_texture = img;
    m.uv_scale = cases[i].scale;
    m.uv_offset = cases[i].offset;
    m.uv_rotation = cases[i].rotation;
    // Centres at -2.2, 0 and 2.2: the quads are 2 wide, so a gap of 0.2 stays between neighbours.
    shown.push_back(s.w().spawn(Mesh3d{quad}, MeshMaterial3d<>{s.material(m)},
                                Transform::from_xyz(2.2f * (static_cast<float>(i) - 1.0f), 0, -6)));
  }
  const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1));
  const Image shot = s.capture();
  const auto& camera = *s.w().get<Camera>(cam);
  const auto& eye = *s.w().get<scene::GlobalTransform>(cam);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const float cx = 2.2f * (static_cast<float>(i) - 1.0f);
    // Texture coordinate (u, v) of the quad lies at x = 2u - 1, y = 1 - 2v about its centre.
    auto at = [&](float u, float v) {
      const Vec2 px = *camera.world_to_viewport(eye, Vec3(cx + 2 * u - 1, 1 - 2 * v, -6));
      const auto p = pixel(shot, static_cast<std::uint32_t>(px.x), static_cast<std::uint32_t>(px.y));
      return Vec3(p.r, p.g, p.b);
    };
    const std::pair<Vec2, Vec3> probes[] = {{{0.25f, 0.25f}, cases[i].at_00},
                                            {{0.75f, 0.25f}, cases[i].at_10},
                                            {{0.25f, 0.75f}, cases[i].at_01},
                                            {{0.75f, 0.75f}, cases[i].at_11}};
    for (const auto& [uv, want] : probes) {
      const Vec3 got = at(uv.x, uv.y);
      EXPECT_NEAR(got.r, want.r, 0.05f) << uv.x << "," << uv.y;
      EXPECT_NEAR(got.g, want.g, 0.05f) << uv.x << "," << uv.y;
      EXPECT_NEAR(got.b, want.b, 0.05f) << uv.x << "," << uv.y;
    }
  }
}

// The two viewports overlap by 40 pixels around the middle, and each camera clears its own to a
// different colour. The colour in the overlap shows which camera drew last, whatever the order of
// spawning.
TEST(GlRender, CamerasDrawInOrderIntoTheirViewports) {
  GlScene s;
  REQUIRE_GL(s);
  Camera left;
  left.viewport = Viewport{UVec2(0, 0), UVec2(kW / 2 + 20, kH)};
  left.clear_color = ClearColorConfig::custom(Color::linear_rgba(1, 0, 0));
  left.order = 1;
  Camera right;
  right.viewport = Viewport{UVec2(kW / 2 - 20, 0), UVec2(kW / 2 + 20, kH)};
  right.clear_color = ClearColorConfig::custom(Color::linear_rgba(0, 0, 1));
  right.order = 0;
  s.w().spawn(Camera3d{}, left, Transform{});
  const ecs::Entity r = s.w().spawn(Camera3d{}, right, Transform{});
  Image img = s.capture();
  ASSERT_EQ(img.width, kW);
  EXPECT_GT(pixel(img, 5, 5).r, 0.9f);
  EXPECT_GT(pixel(img, kW - 5, 5).b, 0.9f);
  EXPECT_GT(pixel(img, kW / 2, 5).r, 0.9f);  // the overlap belongs to the later camera
  // Raising the order from 0 to 2 moves this camera behind the other, whose order is 1, so the
  // overlap changes to blue.
  s.w().get_mut<Camera>(r)->order = 2;
  img = s.capture();
  EXPECT_GT(pixel(img, kW / 2, 5).b, 0.9f);
  s.w().get_mut<Camera>(r)->is_active = false;
  img = s.capture();
  // The switched-off camera's area must not keep the blue of the frame before.
  EXPECT_LT(pixel(img, kW - 5, 5).b, 0.1f);
}

// The boxes cover x 10 to 70 by y 10 to 50 (green) and x 40 to 100 by y 20 to 60 (blue), in pixels
// from the top left. The sampled points sit in the overlap, at the rounded corner and on both
// sides of the clip edge.
TEST(GlRender, OverlayDrawsRoundedClippedBoxesImagesAndGlyphsInZOrder) {
  GlScene s;
  REQUIRE_GL(s);
  auto& images = s.w().resource<asset::Assets<Image>>();
  // A one-channel image that is fully set: the glyph should come out as a solid square in its own
  // colour, here yellow.
  const auto atlas = images.add(Image::solid(8, 8, 255, 0, 0, 0, TextureFormat::R8Unorm));
  const auto picture = images.add(Image::solid(8, 8, 255, 255, 255, 255, TextureFormat::Rgba8Unorm));
  auto& list = s.w().resource<Draw2dList>();
  Draw2dItem on_top;  // listed first but with the higher z
  on_top.min = Vec2(10, 10);
  on_top.size = Vec2(60, 40);
  on_top.color = Vec4(0, 1, 0, 1);
  on_top.corner_radii = Vec4(15.0f);
  on_top.z = 5;
  // Starts as a copy, so the size of 60 by 40 carries over, while the radii and z have to be set
  // back.
  Draw2dItem under = on_top;
  under.min = Vec2(40, 20);
  under.color = Vec4(0, 0, 1, 1);
  under.corner_radii = Vec4(0.0f);
  under.z = 0;
  under.clip = Vec4(0, 0, 90, 200);  // cuts the right part of it away
  Draw2dItem glyph;
  glyph.kind = Draw2dItem::Kind::Glyph;
  glyph.image = atlas;
  glyph.min = Vec2(10, 80);
  glyph.size = Vec2(20, 20);
  glyph.color = Vec4(1, 1, 0, 1);
  Draw2dItem tinted;
  tinted.kind = Draw2dItem::Kind::Image;
  tinted.image = picture;
  tinted.min = Vec2(100, 80);
  tinted.size = Vec2(20, 20);
  tinted.color = Vec4(1, 0, 1, 1);
  // The higher z comes first in the list, so drawing in list order would put blue over green.
  list.items = {on_top, under, glyph, tinted};
  s.camera(Vec3(0), Vec3(0, 0, -1));
  const Image img = s.capture();
  ASSERT_EQ(img.width, kW);
  EXPECT_GT(pixel(img, 50, 30).g, 0.9f);   // green over blue where they overlap
  // The rounded corner's circle has its centre at (25, 25) and radius 15; (11, 11) is about 20
  // away from it.
  EXPECT_LT(pixel(img, 11, 11).g, 0.1f);   // outside the rounded corner
  EXPECT_GT(pixel(img, 85, 40).b, 0.9f);   // blue, inside its clip
  // Inside the blue box, which reaches 100, but past the clip edge at 90.
  EXPECT_LT(pixel(img, 95, 40).b, 0.1f);   // blue, clipped away
  const Vec4 g = pixel(img, 20, 90), t = pixel(img, 110, 90);
  EXPECT_TRUE(g.r > 0.9f && g.g > 0.9f && g.b < 0.1f);
  // The white picture times the tint gives the tint itself, magenta.
  EXPECT_TRUE(t.r > 0.9f && t.g < 0.1f && t.b > 0.9f);
  EXPECT_GE(s.diag().overlay_draw_calls, 1u);
}

// Counts the program variants through the cache's statistics: a plain draw first, then a key
// warmed up by hand, then the draw that key was made for. A key that did not match the real draw
// would show up as one more variant at the end.
TEST(GlRender, ProgramVariantsAreCountedAndCanBeCompiledAhead) {
  GlScene s;
  REQUIRE_GL(s);
  s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(0.5f)))}, MeshMaterial3d<>{s.material(StandardMaterial{})},
              Transform::from_xyz(0, 0, -4));
  const ecs::Entity cam = s.camera(Vec3(0), Vec3(0, 0, -1));
  for (int i = 0; i < 2; ++i) s.app.update();
  const auto& stats = s.w().resource<PipelineCacheStats>();
  // Copied as a number, because stats refers to the live resource and changes with the frames
  // below.
  const std::size_t plain = stats.total();
  EXPECT_GE(plain, 1u);
  // Compilation may spread over several frames; the limit of 20 keeps a variant that stays waiting
  // from hanging the test, and the check after the loop reports it.
  for (int i = 0; i < 20 && stats.waiting() != 0; ++i) s.app.update();
  EXPECT_EQ(stats.waiting(), 0u);
  // The same draw with fog needs new variants; compiled ahead, drawing it adds none.
  ProgramKey fogged;
  // The key has to agree in full with what the renderer derives for the fogged box: normals and
  // one set of texture coordinates, the fog settings, and no shadows, as the scene has no light
  // that casts them.
  fogged.layout = vertex_attr::kNormal | vertex_attr::kUv0;
  fogged.material = material_flag::kFogEnabled;
  fogged.fog = true;
  fogged.receive_shadows = false;
  s.w().resource<PipelineWarmup>().keys.push_back(fogged);
  s.app.update();
  const std::size_t warmed = stats.total();
  EXPECT_EQ(warmed, plain + 1);
  s.w().insert(cam, DistanceFog{});
  for (int i = 0; i < 2; ++i) s.app.update();
  EXPECT_EQ(stats.total(), warmed);
}

// One request per frame for 24 frames, with no waiting between them, so requests come in while
// earlier images may still be on the way.
TEST(GlRender, BurstOfScreenshotsOnConsecutiveFramesDeliversEachOnceInRequestOrder) {
  GlScene s;
  REQUIRE_GL(s);
  s.camera(Vec3(0), Vec3(0, 0, -1));
  auto delivered = std::make_shared<std::vector<ecs::Entity>>();
  std::vector<ecs::Entity> requested;
  for (int frame = 0; frame < 24; ++frame) {
    const ecs::Entity e = s.w().spawn(Screenshot::primary_window());
    // The observer holds the shared list by value, so the list lives as long as the observer does.
    ecs::observe(s.w(), e, [delivered](ecs::Trigger<ScreenshotCaptured> t) { delivered->push_back(t.entity()); });
    requested.push_back(e);
    s.app.update();
  }
  // A few frames without requests let the last images arrive.
  for (int i = 0; i < 4; ++i) s.app.update();
  // Comparing the whole lists catches a lost, a repeated and a swapped delivery at once.
  EXPECT_EQ(*delivered, requested);
}

// A capture says which frame's picture it holds, whichever frame delivers it.
TEST(GlRender, ACaptureSaysWhichFrameItShows) {
  for (const RenderBackend backend : {RenderBackend::OpenGl, RenderBackend::Null}) {
    GlScene s(backend);
    // The null renderer needs no GL context, so the requirement applies to one backend only.
    if (backend == RenderBackend::OpenGl) REQUIRE_GL(s);
    s.camera(Vec3(0), Vec3(0, 0, -1));
    // Moves the counter on before the first request, so a frame number left at its default of 0
    // would not match.
    for (int i = 0; i < 3; ++i) s.app.update();
    auto shown = std::make_shared<std::vector<std::uint64_t>>();
    std::vector<std::uint64_t> asked;
    for (int i = 0; i < 3; ++i) {
      // Read before the update: between updates the counter holds the number of the frame that the
      // next update draws.
      asked.push_back(s.w().resource<app::FrameCount>().value);
      const ecs::Entity e = s.w().spawn(Screenshot::primary_window());
      ecs::observe(s.w(), e, [shown](ecs::Trigger<ScreenshotCaptured> t) { shown->push_back(t->frame); });
      s.app.update();
    }
    // The null renderer delivers one frame late, so the last request needs at least one more
    // update.
    for (int i = 0; i < 3; ++i) s.app.update();
    EXPECT_EQ(*shown, asked) << (backend == RenderBackend::Null ? "null" : "OpenGL");
  }
}

// The sun's shadow map has to be placed by the main view. If another camera, looking at a place
// hundreds of units away, decided where it lies, the box would fall outside the map and its shadow
// would be missing from the main view.
TEST(GlRender, TheSunsShadowFollowsTheMainViewWhateverOtherCamerasDraw) {
  struct Case {
    const char* name;
    std::int32_t order;
    bool full_window;
  };
  // An overhead inset drawn first, a full-window review camera drawn under the main view, and an inset
  // drawn on top: each looks far away from the yard the main view shows.
  const Case cases[] = {{"inset below", -1, false}, {"full window below", -1, true}, {"inset above", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlScene s;
    REQUIRE_GL(s);
    s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(10, 0.1f, 10)))}, MeshMaterial3d<>{s.material(StandardMaterial{})},
                Transform::from_xyz(0, -0.1f, 0));
    s.w().spawn(Mesh3d{s.mesh(cuboid(Vec3(1)))}, MeshMaterial3d<>{s.material(StandardMaterial{})},
                Transform::from_xyz(0, 2, 0));
    DirectionalLight sun;
    sun.illuminance = 9000.0f;
    sun.shadows_enabled = true;
    s.w().spawn(sun, Transform::from_xyz(10, 10, 0).looking_at(Vec3(0)));  // shadow around x = -2
    const ecs::Entity main = s.camera(Vec3(0, 12, 0.01f), Vec3(0));
    Camera other;
    other.order = c.order;
    // Without a viewport the camera covers the whole window; its order of -1 then lets the main
    // view be drawn over it.
    if (!c.full_window) other.viewport = Viewport{UVec2(0, 0), UVec2(40, 30)};
    s.w().spawn(Camera3d{}, other, Transform::from_xyz(500, 10, 500).looking_at(Vec3(900, 0, 900)));
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    // Projected through the main camera, as the sampled ground points belong to its view.
    const float shadowed = luma(s.pixel_of(img, main, Vec3(-2.2f, 0, 0)));
    const float open = luma(s.pixel_of(img, main, Vec3(2.5f, 0, 2.5f)));
    EXPECT_GT(open, 0.3f);
    EXPECT_LT(shadowed, open * 0.6f);
  }
}

// With dim lights, 40 reach the tile and 31 fit. Taking the first 31 in the list would keep 9 dim
// and 22 bright ones, 2209 lumens in place of 3100, and the floor would be visibly darker than in
// the pass without dim lights.
TEST(GlRender, ATileReachedByMoreThan31LightsDrawsTheBrightest31AndCountsTheRest) {
  // 9 dim lights listed first, then 31 bright ones, all at one spot over the floor; and the 31
  // bright ones alone.
  float under[2] = {0, 0};
  std::uint32_t dropped[2] = {0, 0};
  for (int with_dim = 0; with_dim < 2; ++with_dim) {
    GlScene s;
    REQUIRE_GL(s);
    s.w().spawn(Mesh3d{s.mesh(plane(Vec2(20)))}, MeshMaterial3d<>{s.material(StandardMaterial{})}, Transform{});
    auto light = [&](float lumens) {
      PointLight p;
      p.intensity = lumens;
      p.range = 2.0f;
      s.w().spawn(p, Transform::from_xyz(0, 0.5f, 0));
    };
    if (with_dim)
      for (int i = 0; i < 9; ++i) light(1.0f);
    for (int i = 0; i < 31; ++i) light(100.0f);
    const ecs::Entity cam = s.camera(Vec3(0, 14, 0.01f), Vec3(0));
    const Image img = s.capture();
    ASSERT_EQ(img.width, kW);
    under[with_dim] = luma(s.pixel_of(img, cam, Vec3(0, 0, 0)));
    dropped[with_dim] = s.diag().tile_lights_dropped;
  }
  EXPECT_GT(under[0], 0.3f);
  // The dim lights were dropped, so the floor must look the same as without them.
  EXPECT_NEAR(under[1], under[0], 0.01f);
  EXPECT_EQ(dropped[0], 0u);
  EXPECT_GE(dropped[1], 9u);
  EXPECT_EQ(dropped[1] % 9, 0u);  // nine in every tile the lights reach
}
