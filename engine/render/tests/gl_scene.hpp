#pragma once
// A small window with the renderer on a real OpenGL context (SDL's offscreen driver in tests), and
// helpers to read pixels back through the screenshot path.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace engine::render::test_support {

inline constexpr std::uint32_t kW = 160, kH = 120;

struct GlScene {
  app::App app;
  // `before_render` adds plugins that must come before the renderer (assets, glTF).
  explicit GlScene(RenderBackend backend = RenderBackend::OpenGl,
                   const std::function<void(app::App&)>& before_render = {}) {
    window::Window win;
    win.resolution = window::WindowResolution(kW, kH);
    win.resolution.scale_factor_override = 1.0f;
    win.min_size = UVec2(1);
    win.visible = false;
    win.present_mode = window::PresentMode::AutoNoVsync;
    app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Sdl}, scene::TransformPlugin{});
    if (before_render) before_render(app);
    app.add_plugins(RenderPlugin{backend});
  }
  ecs::World& w() { return app.world(); }
  bool has_gl() { return w().resource<RenderDiagnostics>().backend == "OpenGL"; }
  const RenderDiagnostics& diag() { return w().resource<RenderDiagnostics>(); }

  asset::Handle<Mesh> mesh(Mesh m) { return w().resource<asset::Assets<Mesh>>().add(std::move(m)); }
  asset::Handle<StandardMaterial> material(StandardMaterial m) {
    return w().resource<asset::Assets<StandardMaterial>>().add(std::move(m));
  }
  static StandardMaterial unlit(Color c, AlphaMode mode = {}) {
    StandardMaterial m;
    m.base_color = c;
    m.unlit = true;
    m.alpha_mode = mode;
    return m;
  }
  // A camera at `pos` looking at `target`, black background, no tonemapping curve.
  ecs::Entity camera(Vec3 pos, Vec3 target, Color clear = Color::black()) {
    Camera c;
    c.clear_color = ClearColorConfig::custom(clear);
    PerspectiveProjection p;
    p.fov = 0.8f;
    return w().spawn(Camera3d{}, c, Projection{p}, scene::Transform::from_translation(pos).looking_at(target),
                     Tonemapping::None);
  }

  // Runs frames until a screenshot requested now arrives (at most a few frames).
  Image capture() {
    auto got = std::make_shared<std::optional<Image>>();
    const ecs::Entity e = w().spawn(Screenshot::primary_window());
    ecs::observe(w(), e, [got](ecs::Trigger<ScreenshotCaptured> t) { *got = t->image; });
    for (int i = 0; i < 5 && !*got; ++i) app.update();
    return got->value_or(Image{});
  }
  // The pixel of `img` where camera `cam` sees the world point `p`.
  Vec4 pixel_of(const Image& img, ecs::Entity cam, Vec3 p);
};

inline Vec4 pixel(const Image& img, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * img.width + x) * 4;
  return Vec4(img.data[i], img.data[i + 1], img.data[i + 2], img.data[i + 3]) / 255.0f;
}
inline Vec4 GlScene::pixel_of(const Image& img, ecs::Entity cam, Vec3 p) {
  const auto px = w().get<Camera>(cam)->world_to_viewport(*w().get<scene::GlobalTransform>(cam), p);
  EXPECT_TRUE(px) << "not in view: " << p.x << "," << p.y << "," << p.z;
  if (!px || img.data.empty()) return Vec4(0.0f);
  return pixel(img, static_cast<std::uint32_t>(px->x), static_cast<std::uint32_t>(px->y));
}
inline float luma(Vec4 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

#define REQUIRE_GL(s)                                                                                  \
  do {                                                                                                 \
    if (!(s).has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here; GL rendering tests are skipped"; \
  } while (0)

}  // namespace engine::render::test_support
