/*
 * Renders real frames of launched projectiles and reads the picture back so that a test can
 * measure it. Stage builds the whole app in its constructor, and from then on time passes only
 * inside update(), one fixed step per call, except while shot() holds the clock still. The calls
 * fit together in this order: has_gl(), launch(), models_ready(), frames() as needed, then shot(),
 * whose image goes to brightness().
 */
#pragma once
// A bare floor under a sun and a camera on a real (offscreen) OpenGL window with the visual effects
// plugin and the shipped content, for the pictures of the spell visuals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/testing/gl_app.hpp"
#include "client/effects/vfx/light_pool.hpp"
#include "client/effects/vfx/plugin.hpp"
#include "core/knobs.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/primitives.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx::shots {

using namespace engine;
using test_support::pixel;

struct Stage {
  std::unique_ptr<app::App> app = std::make_unique<app::App>();
  ecs::Entity caster;

  Stage() {
    auto defaults = test_support::headless_defaults();
    window::Window win;
    win.resolution = window::WindowResolution(960, 540);
    // A fixed scale keeps the window at 960 by 540 pixels on a high-density display too, so pixel
    // positions named by a test hold there.
    win.resolution.scale_factor_override = 1.0f;
    win.present_mode = window::PresentMode::AutoNoVsync;
    defaults.set(window::WindowPlugin{win, window::WindowBackend::Sdl});
    defaults.set(render::RenderPlugin{render::RenderBackend::Auto});
    defaults.disable<audio::AudioPlugin>();
    app->add_plugins(std::move(defaults));
    // Manual time makes each update one fixed step long however slowly the machine draws, so equal
    // frame counts reach the same moment of an effect.
    app->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    app->init_state(AppState::InGame);
    app->insert_resource(load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron"));
    app->add_plugins(VfxPlugin{});
    w().insert_resource(render::ClearColor{render::Color::srgb(0.05f, 0.05f, 0.07f)});
    w().insert_resource(render::AmbientLight{render::Color::white(), 60.0f});

    auto& meshes = w().resource<asset::Assets<render::Mesh>>();
    auto& materials = w().resource<asset::Assets<render::StandardMaterial>>();
    render::StandardMaterial stone;
    stone.base_color = render::Color::srgb(0.45f, 0.45f, 0.48f);
    stone.perceptual_roughness = 0.9f;
    w().spawn(render::Mesh3d{meshes.add(render::plane(Vec2(12.0f, 12.0f)))},
              render::MeshMaterial3d<>{materials.add(stone)}, scene::Transform{});
    scene::Transform sun;
    sun.look_at(Vec3(0.3f, -1.0f, -0.4f));
    w().spawn(render::DirectionalLight{render::Color::white(), 1500.0f}, sun);
    // The eye drops 0.6 over a distance of 3.4, about 10 degrees downwards, which centres the
    // picture 0.9 above the middle of the floor.
    scene::Transform eye = scene::Transform::from_xyz(0, 1.5f, 3.4f);
    eye.look_at(Vec3(0, 0.9f, 0));
    w().spawn(render::Camera3d{}, eye, PlayerCamera{});
    caster = w().spawn(sim::ClassKind::Wizard, sim::Team::Red);
  }
  ecs::World& w() { return app->world(); }
  bool has_gl() { return w().resource<render::RenderDiagnostics>().backend == "OpenGL"; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app->update();
  }
  ecs::Entity launch(std::uint8_t slot, Vec3 at, Vec3 velocity) {
    sim::Projectile p;
    p.owner = caster;
    p.spell = slot;
    return w().spawn(p, sim::Velocity{velocity}, scene::Transform::from_translation(at));
  }
  // Frames until every spell model is instanced (at most 300). Right after a launch no model is asked
  // for yet, and none asked is not all ready: a loaded machine would then judge a frame too early.
  bool models_ready() {
    // The check comes before the update, so a stage that is ready already loses no frame. Each
    // further pass moves the clock by one step.
    for (int i = 0; i < 300; ++i) {
      bool any = false, ready = true;
      for (auto [root, instance] :
           ecs::query<const scene::SceneRoot&, const scene::SceneInstance*>(w())) {
        any = true;
        // The instance is fetched as a pointer, null while a root has none, so one such root holds
        // back the whole pass.
        ready = ready && instance != nullptr;
      }
      if (any && ready) return true;
      app->update();
    }
    return false;
  }
  render::Image shot(const std::string& name) {
    // The observer owns a share of this slot, so a capture arriving after the function has
    // returned still writes to live memory.
    auto got = std::make_shared<std::optional<render::Image>>();
    const ecs::Entity e = w().spawn(render::Screenshot::primary_window());
    ecs::observe(w(), e, [got](ecs::Trigger<render::ScreenshotCaptured> t) { *got = t->image; });
    // Still while the picture is taken.
    app->insert_resource(app::TimeUpdateStrategy::manual(0));
    for (int i = 0; i < 5 && !*got; ++i) app->update();
    // Without this the clock would stand still for all later frames.
    app->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    render::Image image = got->value_or(render::Image{});
    if (const char* dir = core::process_c_str(core::Knob::TestShotDir)) {
      const auto kept = render::write_png_rgb8(std::filesystem::path(dir) / name, image.width, image.height, image.data);
      EXPECT_TRUE(kept.ok());
    }
    return image;
  }
  std::size_t served_lights() {
    std::size_t n = 0;
    for (const PooledLight& l : ecs::query<const PooledLight&>(w())) n += l.serving.has_value();
    return n;
  }
};

// Summed brightness of a window of the picture, as a share of white.
inline double brightness(const render::Image& img, std::uint32_t cx, std::uint32_t cy, std::uint32_t half) {
  double sum = 0;
  std::size_t n = 0;
  // The ranges are half open: half = 10 covers 20 by 20 pixels, 400 in all. The coordinates are
  // unsigned, so cx and cy must be at least half.
  for (std::uint32_t y = cy - half; y < cy + half; ++y)
    for (std::uint32_t x = cx - half; x < cx + half; ++x) {
      const glm::ivec3 p = pixel(img, x, y);
      // White gives 765 / 765 = 1, pure red 255 / 765, about 0.33.
      sum += (p.x + p.y + p.z) / (3.0 * 255.0);
      ++n;
    }
  return sum / static_cast<double>(n);
}

}  // namespace brindlemar::client::vfx::shots
