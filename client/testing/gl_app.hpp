#pragma once
// The assembled game program on a real (offscreen) OpenGL window of a chosen size, for tests that
// look at what it draws. Without a GL 4.5 context the tests skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/assembly.hpp"
#include "client/testing/clicks.hpp"
#include "client/testing/support.hpp"
#include "core/knobs.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::test_support {

struct GlOptions {
  std::vector<std::string> argv;
  engine::UVec2 window{640, 360};
  std::optional<std::filesystem::path> dev_root;
  Vars env;
};

class GlApp {
 public:
  explicit GlApp(GlOptions o) {
    using namespace engine;
    auto defaults = headless_defaults();
    window::Window win;
    win.resolution = window::WindowResolution(o.window.x, o.window.y);
    win.resolution.scale_factor_override = 1.0f;
    win.min_size = UVec2(1);
    win.present_mode = window::PresentMode::AutoNoVsync;
    defaults.set(window::WindowPlugin{win, window::WindowBackend::Sdl});
    defaults.set(render::RenderPlugin{render::RenderBackend::Auto});
    // Matches start at once unless a test asks for the warm-up or the countdown.
    o.env.try_emplace("BRINDLEMAR_PIPELINE_WARMUP", "0");
    o.env.try_emplace("BRINDLEMAR_COUNTDOWN", "0");
    auto built = build_app(args_of(std::move(o.argv)), std::move(defaults), o.dev_root, Env(std::move(o.env)),
                           *developer_tools());
    if (!built) ADD_FAILURE() << built.error().message;
    else app = std::move(*built);
  }
  engine::ecs::World& w() { return app->world(); }
  bool has_gl() { return w().resource<engine::render::RenderDiagnostics>().backend == "OpenGL"; }

  // Frames until every scene root has its instance (at most 300).
  bool run_until_scene_ready() {
    for (int frame = 0; frame < 300; ++frame) {
      app->update();
      std::size_t roots = 0, ready = 0;
      for (auto [root, instance] :
           engine::ecs::query<const engine::scene::SceneRoot&, const engine::scene::SceneInstance*>(w())) {
        ++roots;
        ready += instance != nullptr;
      }
      if (roots > 0 && roots == ready) return true;
    }
    return false;
  }
  engine::render::Image capture() {
    auto got = std::make_shared<std::optional<engine::render::Image>>();
    const engine::ecs::Entity e = w().spawn(engine::render::Screenshot::primary_window());
    engine::ecs::observe(w(), e, [got](engine::ecs::Trigger<engine::render::ScreenshotCaptured> t) { *got = t->image; });
    for (int i = 0; i < 5 && !*got; ++i) app->update();
    return got->value_or(engine::render::Image{});
  }
  // Captures the window and, when BRINDLEMAR_TEST_SHOT_DIR names a folder, saves it there as `name`.
  engine::render::Image shot(const std::string& name) {
    engine::render::Image image = capture();
    if (const char* dir = core::process_c_str(core::Knob::TestShotDir)) {
      const auto saved =
          engine::render::write_png_rgb8(std::filesystem::path(dir) / name, image.width, image.height, image.data);
      if (!saved.ok()) ADD_FAILURE() << "the picture " << name << " could not be kept: " << saved.error().text;
    }
    return image;
  }

  // A click on the visible button labelled `label`; false when there is none.
  bool click(const std::string& label) {
    const auto b = visible_button(w(), label);
    return !b.is_placeholder() && click_button(w(), b, [this] { app->update(); });
  }
  void key(engine::window::KeyCode code) {
    w().write_message(engine::window::KeyboardInput::press(code));
    app->update();
    w().write_message(engine::window::KeyboardInput::release(code));
    app->update();
  }

  std::unique_ptr<engine::app::App> app;
};

// The colour of one pixel, as 0..255 channels.
inline glm::ivec3 pixel(const engine::render::Image& img, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * img.width + x) * 4;
  return glm::ivec3(img.data[i], img.data[i + 1], img.data[i + 2]);
}

}  // namespace brindlemar::client::test_support
