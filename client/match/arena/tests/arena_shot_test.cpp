// Each arena's quick-start match on a real OpenGL context: once its scenes have loaded, the view from
// the local player's spawn shows it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>

#include "client/base/app_state.hpp"
#include "client/app/assembly.hpp"
#include "client/camera/camera.hpp"
#include "client/testing/gl_app.hpp"
#include "core/knobs.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/scene.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;


// Share of pixels in the rows [from, to) whose colour differs clearly from the image's top-left pixel.
double covered(const render::Image& img, std::uint32_t from, std::uint32_t to) {
  std::size_t differ = 0, total = 0;
  for (std::uint32_t y = from; y < to; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x, ++total) {
      const std::size_t i = (std::size_t{y} * img.width + x) * 4;
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(int(img.data[i + c]) - int(img.data[c]));
      differ += d > 24;
    }
  return total ? static_cast<double>(differ) / static_cast<double>(total) : 0.0;
}

TEST(ArenaShot, EachArenaFromTheLocalSpawnAtMatchStart) {
  for (const char* map : {"demo", "keep", "temple", "ruins", "glacier", "duel"}) {
    test_support::GlApp q({.argv = {"--quickstart", "--map", map}});
    ASSERT_TRUE(q.app) << map;
    if (!q.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
    ASSERT_TRUE(q.run_until_scene_ready()) << map;
    EXPECT_EQ(q.w().resource<app::State<AppState>>().current, AppState::InGame);

    // The camera stands at the red spawn's eye.
    const Vec3 spawn = q.w().resource<sim::MapDef>().spawns[0];
    const auto* eye = ecs::query<const scene::Transform&, ecs::With<PlayerCamera>>(q.w()).single();
    ASSERT_NE(eye, nullptr) << map;
    if (std::string_view(map) == "duel") {
      EXPECT_NEAR(eye->translation.x, spawn.x, 1e-3f);
      EXPECT_NEAR(eye->translation.y, spawn.y + 1.125f, 1e-3f);
      EXPECT_NEAR(eye->translation.z, spawn.z, 1e-3f);
    }

    const render::Image shot = q.capture();
    ASSERT_EQ(shot.width, 640u) << map;
    ASSERT_EQ(shot.height, 360u) << map;
    // Floor and walls fill the lower half of the view.
    EXPECT_GT(covered(shot, shot.height / 2, shot.height), 0.5) << map;
    // For review, the same spot turned a quarter at a time.
    if (const char* dir = core::process_c_str(core::Knob::TestShotDir)) {
      const auto save = [&](const render::Image& img, int turn) {
        const auto saved = render::write_png_rgb8(fmt::format("{}/arena_{}_{}.png", dir, map, turn * 90), img.width,
                                                  img.height, img.data);
        EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().text);
      };
      save(shot, 0);
      for (int turn = 1; turn < 4; ++turn) {
        q.w().resource<LookState>().yaw += 1.5707964f;
        save(q.capture(), turn);
      }
    }
  }
}

}  // namespace
}  // namespace brindlemar::client
