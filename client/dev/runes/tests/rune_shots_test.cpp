// The rune review's visuals on a real (offscreen) OpenGL window: a Blue Explosion rune with its glyph
// and 2-pip row, and the trigger visual held at frame 4. Screenshots are saved when
// BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_pips/components.hpp"
#include "client/dev/runes/rune_pips/plugin.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_trigger_visuals/plugin.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "client/dev/runes/rune_visuals/plugin.hpp"
#include "client/testing/gl_app.hpp"
#include "core/knobs.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/camera.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::pixel;

// A bare stage on a real window: the rune visuals, a camera and nothing else.
struct Stage {
  std::unique_ptr<app::App> app = std::make_unique<app::App>();
  Stage() {
    auto defaults = test_support::headless_defaults();
    // Starts from the headless defaults and replaces the window and render plugins with real ones.
    // The scale factor is pinned to 1 so that the 1280 by 720 window gives a picture of the same
    // pixel size on any display.
    window::Window win;
    win.resolution = window::WindowResolution(1280, 720);
    win.resolution.scale_factor_override = 1.0f;
    win.present_mode = window::PresentMode::AutoNoVsync;
    defaults.set(window::WindowPlugin{win, window::WindowBackend::Sdl});
    defaults.set(render::RenderPlugin{render::RenderBackend::Auto});
    defaults.disable<audio::AudioPlugin>();
    asset::register_asset_source(*app, "dev", BRINDLEMAR_SOURCE_DIR "/dev-assets");
    app->add_plugins(std::move(defaults));
    // Each update advances time by the same fixed step, so animation progress depends on the
    // number of updates and not on the speed of the machine.
    app->insert_resource(app::TimeUpdateStrategy::manual(100'000'000));
    app->init_state(AppState::InGame);
    app->add_plugins(RuneGlyphPlugin{}, RunePipPlugin{}, RuneTriggerVisualPlugin{});
    w().insert_resource(render::ClearColor{render::Color::srgb(0.08f, 0.08f, 0.1f)});
  }
  ecs::World& w() { return app->world(); }
  // The Auto backend may settle on something other than OpenGL, and the tests use this to skip
  // where there would be no picture to check.
  bool has_gl() { return w().resource<render::RenderDiagnostics>().backend == "OpenGL"; }
  // Both points must differ, since a zero direction cannot be normalized, and the view must not be
  // straight up or down, because quatLookAt needs a direction that is not parallel to its up
  // vector.
  void look(Vec3 from, Vec3 at) {
    scene::Transform t = scene::Transform::from_translation(from);
    t.rotation = glm::quatLookAt(glm::normalize(at - from), Vec3(0, 1, 0));
    w().spawn(render::Camera3d{}, t, PlayerCamera{});
  }
  // Bounded by 300 updates and not by a clock. As in the glyph tests, the condition is asked again
  // after the loop, so running out returns false.
  bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) app->update();
    return done();
  }
  // Spawns a screenshot request and updates until its observer delivers the picture, at most five
  // times. If none arrives, a default Image is returned and it is up to the caller's checks to
  // notice.
  render::Image shot(const std::string& name) {
    // Shared ownership, because the observer holding the lambda can outlive this call.
    auto got = std::make_shared<std::optional<render::Image>>();
    const ecs::Entity e = w().spawn(render::Screenshot::primary_window());
    ecs::observe(w(), e, [got](ecs::Trigger<render::ScreenshotCaptured> t) { *got = t->image; });
    for (int i = 0; i < 5 && !*got; ++i) app->update();
    render::Image image = got->value_or(render::Image{});
    // The file is written before the caller examines the picture, so it is there to look at when
    // the pixel check fails.
    if (const char* dir = core::process_c_str(core::Knob::TestShotDir)) {
      EXPECT_TRUE(render::write_png_rgb8(std::filesystem::path(dir) / name, image.width, image.height, image.data).ok());
    }
    return image;
  }
};

// How many pixels of the middle of the picture are far from the background.
std::size_t lit_pixels(const render::Image& img, glm::ivec3 background) {
  // Counts in the middle half of each axis: for 1280 by 720 that is x from 320 to 959 and y from
  // 180 to 539, 230400 pixels in all.
  std::size_t n = 0;
  for (std::uint32_t y = img.height / 4; y < img.height * 3 / 4; ++y)
    for (std::uint32_t x = img.width / 4; x < img.width * 3 / 4; ++x) {
      const glm::ivec3 d = glm::abs(pixel(img, x, y) - background);
      // The three channel differences are summed. Against a background of (20, 20, 26), a pixel of
      // (40, 40, 46) sums to exactly 60 and does not count, while (41, 40, 46) does.
      n += d.x + d.y + d.z > 60;
    }
  return n;
}

TEST(RuneShots, ABlueRuneWithItsGlyphAndTwoPips) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.w().insert_resource(rune_visuals::RuneGlyphReview{"rune-fidelity-02"});
  s.w().insert_resource(rune_pips::RunePipReview{});
  s.w().insert_resource(rune_pips::RunePipLayout::Separated);
  s.look(Vec3(0, 1.6f, 1.2f), Vec3(0, 0, 0.15f));
  // The rune sits 0.36 above the floor, and its glyph is placed 0.36 below the rune, so the glyph
  // ends up at height 0.
  s.w().spawn(sim::PlacedRune{.reference_spell = 278}, sim::Team::Blue, scene::Transform::from_xyz(0, 0.36f, 0));
  // Both must be ready before the picture is taken; otherwise it could show the glyph without its
  // pips and still pass the pixel count.
  ASSERT_TRUE(s.until([&] {
    return ecs::query<ecs::Entity, ecs::With<rune_visuals::RuneGlyphReady>>(s.w()).count() == 1 &&
           ecs::query<ecs::Entity, ecs::With<rune_pips::RunePipReady>>(s.w()).count() == 1;
  }));
  EXPECT_TRUE(s.w().resource<rune_pips::Ledger>().errors.empty());
  const render::Image img = s.shot("rune_blue_glyph_pips.png");
  ASSERT_EQ(img.width, 1280u);
  // The background is the clear colour in bytes: 0.08 of 255 is about 20 and 0.1 of 255 is about
  // 26.
  EXPECT_GT(lit_pixels(img, glm::ivec3(20, 20, 26)), 2000u) << "the glyph and its pips are drawn";
}

TEST(RuneShots, TheTriggerVisualAtFrameFour) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.w().insert_resource(rune_trigger_visuals::RuneTriggerVisualReview{});
  s.look(Vec3(0, 1.0f, 3.0f), Vec3(0, 1.0f, 0));
  const auto& ledger = s.w().resource<rune_trigger_visuals::RuneTriggerVisualReview>();
  // The ledger is a reference to the live resource, so each check sees the latest state. Stopping
  // on an error as well means that a failed preload does not use up all 300 updates.
  ASSERT_TRUE(s.until([&] { return ledger.ready || !ledger.errors.empty(); }));
  ASSERT_TRUE(ledger.ready) << ledger.errors.at(0);
  sim::RuneTriggered fired;
  fired.reference_spell = 278;
  fired.position = Vec3(0, 1.0f, 0);
  s.w().write_message(fired);
  // This update takes up the message and the four below advance the visual, so the frame number,
  // which counts from 0, is expected to be 4.
  s.app->update();
  for (int i = 0; i < 4; ++i) s.app->update();
  // Held still at its fifth card while the picture is taken.
  s.w().insert_resource(app::TimeUpdateStrategy::manual(0));
  const auto visual = ecs::query<const rune_trigger_visuals::RuneTriggerVisual&>(s.w()).single();
  ASSERT_TRUE(visual);
  EXPECT_EQ(visual->frame, 4u);
  const render::Image img = s.shot("rune_trigger_frame4.png");
  EXPECT_GT(lit_pixels(img, glm::ivec3(20, 20, 26)), 2000u) << "the card is drawn";
}

}  // namespace
}  // namespace brindlemar::client
