// glTF content drawn end to end: files written by the tests, loaded by the asset server, instanced
// and rendered on a real OpenGL context.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/asset/server.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/render/tests/gl_scene.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/tests/gltf_fixtures.hpp"

using namespace engine;
using namespace engine::render;
using namespace engine::render::test_support;
using namespace std::chrono_literals;
using ecs::Entity;
namespace fixtures = engine::scene::test_support;

namespace {

class GltfRender : public ::testing::Test {
 protected:
  // Writes `bytes` as models/<name>, instances its first scene and runs until it is in the world.
  Entity instance(const std::string& name, const std::string& bytes) {
    root.write("models/" + name, bytes);
    const Entity e =
        s.w().spawn(scene::SceneRoot{s.w().resource<asset::AssetServer>().load<scene::Scene>("models/" + name + "#Scene0")});
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(s.w().resource<asset::AssetServer>().wait_until_idle(10s));
      s.app.update();
    }
    EXPECT_TRUE(s.w().has<scene::SceneInstance>(e));
    return e;
  }

  asset::test_support::TempDir root;
  GlScene s{RenderBackend::OpenGl,
            [this](app::App& a) { a.add_plugins(asset::AssetPlugin{root.path(), 2}, scene::GltfPlugin{}); }};
};

}  // namespace

TEST_F(GltfRender, AnAuthoredLightLightsTheFloorInItsColour) {
  REQUIRE_GL(s);
  const Entity cam = s.camera(Vec3(0, 6, 0.01f), Vec3(0));
  const Entity dark_root = instance("dark.glb", fixtures::lamp_glb("", 0, 0));
  Image img = s.capture();
  const Vec4 dark = s.pixel_of(img, cam, Vec3(0));
  const Vec4 dark_aside = s.pixel_of(img, cam, Vec3(2, 0, 0));
  s.w().despawn(dark_root);

  struct Case {
    const char* type;
    bool lights_aside;  // a point 2 m to the side, outside the spot's cone
  };
  // 1000 cd one metre up, or a 1000 lux sun: 1000 lux under the lamp either way.
  for (const Case c : {Case{"point", true}, Case{"spot", false}, Case{"directional", true}}) {
    SCOPED_TRACE(c.type);
    const Entity root_entity = instance(std::string(c.type) + ".glb", fixtures::lamp_glb(c.type, 1000, 0));
    img = s.capture();
    const Vec4 lit = s.pixel_of(img, cam, Vec3(0));
    EXPECT_GT(luma(lit), luma(dark) + 0.15f);
    // The light's colour is (1, 0.5, 0.25).
    EXPECT_GT(lit.r - dark.r, lit.g - dark.g);
    EXPECT_GT(lit.g - dark.g, lit.b - dark.b);
    const float aside = luma(s.pixel_of(img, cam, Vec3(2, 0, 0)));
    if (c.lights_aside) EXPECT_GT(aside, luma(dark_aside) + 0.02f);
    else EXPECT_NEAR(aside, luma(dark_aside), 0.01f);
    s.w().despawn(root_entity);
  }
}
