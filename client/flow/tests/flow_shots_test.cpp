// What the intro, the pause overlay (over the match and over the start countdown) and the inactivity
// warning look like on a real OpenGL window.
#include <gtest/gtest.h>

#include "client/flow/inactivity.hpp"
#include "client/flow/intro.hpp"
#include "client/flow/pause.hpp"
#include "client/match/countdown.hpp"
#include "client/testing/gl_app.hpp"
#include "client/screens/ui/actions.hpp"
#include "client/screens/ui/palette.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using test_support::GlApp;
using test_support::pixel;

constexpr std::uint64_t kSec = 1'000'000'000;

bool near(glm::ivec3 got, glm::ivec3 want, int tolerance = 3) {
  return glm::all(glm::lessThanEqual(glm::abs(got - want), glm::ivec3(tolerance)));
}
glm::ivec3 srgb8(render::Color c) {
  return glm::ivec3(std::lround(c.r * 255.0f), std::lround(c.g * 255.0f), std::lround(c.b * 255.0f));
}

// The window rectangle of a node: its size about its centre (scaled canvases shrink both).
struct Rect {
  Vec2 min, max;
};
Rect rect_of(ecs::World& w, ecs::Entity e) {
  const auto* cn = w.get<eui::ComputedNode>(e);
  const auto* g = w.get<eui::UiGlobalTransform>(e);
  const Vec2 a = g->affine.apply(-0.5f * cn->size), b = g->affine.apply(0.5f * cn->size);
  return {glm::min(a, b), glm::max(a, b)};
}

ecs::Entity pause_button(ecs::World& w, ui::UiAction::Kind kind) {
  for (auto [e, action] : ecs::query<ecs::Entity, const ui::UiAction&>(w))
    if (action.kind == kind) return e;
  return ecs::Entity::PLACEHOLDER;
}

void press_escape(GlApp& g) {
  auto m = window::KeyboardInput::press(window::KeyCode::Escape);
  g.w().write_message(m);
  g.app->update();
  g.w().write_message(window::KeyboardInput::release(window::KeyCode::Escape));
  g.app->update();
}

TEST(FlowShots, TheIntroPlaysItsFramesLetterboxedOnBlack) {
  for (const UVec2 size : {UVec2(1280, 720), UVec2(640, 480)}) {
    GlApp g({.window = size, .dev_root = std::filesystem::path(BRINDLEMAR_SOURCE_DIR) / "dev-assets"});
    ASSERT_TRUE(g.app);
    if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
    // One film frame per update.
    g.w().insert_resource(app::TimeUpdateStrategy::manual(kSec / 30));
    for (int i = 0; i < 400; ++i) {
      g.app->update();
      const auto* p = g.w().resource_ptr<IntroPlayback>();
      if (p && p->shown >= 90) break;
    }
    ASSERT_NE(g.w().resource_ptr<IntroPlayback>(), nullptr);
    EXPECT_EQ(g.w().resource<app::State<AppState>>().current, AppState::Intro);
    const render::Image shot = g.shot(size.x == 1280 ? "intro.png" : "intro_4x3.png");
    ASSERT_EQ(shot.width, size.x);
    // The 16:9 film fills the width; a 4:3 window shows black above and below it.
    const std::uint32_t film_height = size.x * 9 / 16;
    const std::uint32_t bar = (size.y - film_height) / 2;
    if (bar > 4) {
      EXPECT_EQ(pixel(shot, size.x / 2, bar / 2), glm::ivec3(0)) << "top bar";
      EXPECT_EQ(pixel(shot, size.x / 2, size.y - bar / 2), glm::ivec3(0)) << "bottom bar";
    }
    std::size_t lit = 0;
    for (std::uint32_t x = 0; x < shot.width; x += 8) lit += pixel(shot, x, size.y / 2) != glm::ivec3(0);
    EXPECT_GT(lit, 0u) << "the film shows in the middle";
  }
}

TEST(FlowShots, ThePauseOverlayDimsTheMatchAndFitsSmallWindows) {
  struct Case {
    UVec2 window;
    float scale;
    const char* file;
  };
  for (const Case c : {Case{{1280, 720}, 1.0f, "pause_1280x720.png"}, Case{{320, 240}, 0.5f, "pause_320x240.png"}}) {
    GlApp g({.argv = {"--quickstart", "--map", "keep"}, .window = c.window});
    ASSERT_TRUE(g.app);
    if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
    ASSERT_TRUE(g.run_until_scene_ready());
    press_escape(g);
    ASSERT_TRUE(g.w().resource<Paused>().value);
    const render::Image shot = g.shot(c.file);
    ASSERT_EQ(shot.width, c.window.x);

    // Each button is 280 px of the 640 by 480 design, drawn at the canvas's scale, in the idle colour.
    const Rect resume = rect_of(g.w(), pause_button(g.w(), ui::UiAction::Kind::Resume));
    EXPECT_NEAR(resume.max.x - resume.min.x, 280.0f * c.scale, 1.0f);
    EXPECT_NEAR(0.5f * (resume.min.x + resume.max.x), c.window.x / 2.0f, 1.0f) << "centred";
    const auto inside = pixel(shot, static_cast<std::uint32_t>(resume.min.x + 4 * c.scale + 2),
                              static_cast<std::uint32_t>(0.5f * (resume.min.y + resume.max.y)));
    EXPECT_TRUE(near(inside, srgb8(ui::palette::kButtonBackground), 4)) << inside.x << "," << inside.y << "," << inside.z;
    const Rect quit = rect_of(g.w(), pause_button(g.w(), ui::UiAction::Kind::Quit));
    EXPECT_GT(quit.min.y, resume.max.y);
    EXPECT_LE(quit.max.y, static_cast<float>(c.window.y)) << "the whole column fits";
  }
}

// The settings panel opened during the start countdown hides the countdown's digit where the two
// overlap: there the picture is the same with the digit and without it, but for the odd step of a
// text's edge from one frame's drawing to the next.
TEST(FlowShots, ThePausesSettingsPanelHidesTheStartCountdownBehindIt) {
  GlApp g({.argv = {"--quickstart", "--map", "keep"}, .window = {1280, 720}, .env = {{"BRINDLEMAR_COUNTDOWN", "1"}}});
  ASSERT_TRUE(g.app);
  if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  // Frames of 1/60 s whatever the renderer takes, so the ten seconds outlast the loading.
  g.w().insert_resource(app::TimeUpdateStrategy::manual(kSec / 60));
  ASSERT_TRUE(g.run_until_scene_ready());
  press_escape(g);
  ASSERT_TRUE(g.click("Settings"));
  ASSERT_EQ(g.w().resource<MenuScreen>(), MenuScreen::Controls);
  const auto digit = ecs::query<ecs::Entity, ecs::With<CountdownText>>(g.w()).single();
  ASSERT_TRUE(digit);
  ASSERT_FALSE(g.w().get<eui::Text>(*digit)->value.empty());
  const auto settings = ecs::query<const ecs::Children&, ecs::With<PauseSettings>>(g.w()).single();
  ASSERT_TRUE(settings && !settings->list.empty());

  const render::Image with_digit = g.shot("pause_settings_over_countdown.png");
  *g.w().get_mut<scene::Visibility>(*digit) = scene::Visibility::Hidden;
  const render::Image without = g.capture();
  ASSERT_EQ(with_digit.width, 1280u);
  ASSERT_EQ(without.width, 1280u);
  // Where the digit's box meets the panel, inside the panel's border.
  const Rect a = rect_of(g.w(), *digit);
  const Rect panel = rect_of(g.w(), settings->list.front());
  const Vec2 lo = glm::max(a.min, panel.min) + Vec2(2.0f), hi = glm::min(a.max, panel.max) - Vec2(2.0f);
  ASSERT_LT(lo.x, hi.x) << "the digit's box meets the panel";
  ASSERT_LT(lo.y, hi.y) << "the digit's box meets the panel";
  std::size_t differing = 0;
  for (auto y = static_cast<std::uint32_t>(lo.y); y < static_cast<std::uint32_t>(hi.y); ++y)
    for (auto x = static_cast<std::uint32_t>(lo.x); x < static_cast<std::uint32_t>(hi.x); ++x)
      differing += !near(pixel(with_digit, x, y), pixel(without, x, y), 8);
  EXPECT_EQ(differing, 0u) << "pixels of the digit show through the panel";
}

TEST(FlowShots, TheInactivityWarningCountsDownOverTheMatch) {
  GlApp g({.argv = {"--quickstart", "--map", "keep"}, .window = {1280, 720}});
  ASSERT_TRUE(g.app);
  if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  ASSERT_TRUE(g.run_until_scene_ready());
  // A last key in one frame, then a frame a thousand seconds later.
  g.w().insert_resource(app::TimeUpdateStrategy::manual(kSec / 60));
  g.w().write_message(window::KeyboardInput::press(window::KeyCode::KeyW));
  g.w().write_message(window::KeyboardInput::release(window::KeyCode::KeyW));
  g.app->update();
  g.w().insert_resource(app::TimeUpdateStrategy::manual(1000 * kSec));
  g.app->update();
  g.w().insert_resource(app::TimeUpdateStrategy::manual(kSec / 60));
  g.shot("inactivity_warning.png");
  // Still counting down a few frames later, when the picture was taken.
  EXPECT_EQ(g.w().resource<app::State<AppState>>().current, AppState::InGame);
  const auto text = ecs::query<const eui::Text&, ecs::With<WarningText>>(g.w()).single();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->value, "You have been inactive for 15 minutes.\nUse a key or mouse to stay. Leaving match in 3:20");
  const auto panel = *ecs::query<ecs::Entity, ecs::With<WarningPanel>>(g.w()).single();
  const Rect box = rect_of(g.w(), panel);
  EXPECT_NEAR(box.max.x - box.min.x, 560.0f, 1.0f);
  EXPECT_NEAR(box.min.y, 0.24f * 720.0f, 1.0f);
  EXPECT_NEAR(0.5f * (box.min.x + box.max.x), 640.0f, 1.0f) << "centred";
}

}  // namespace
}  // namespace brindlemar::client
