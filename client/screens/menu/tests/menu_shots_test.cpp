// The menus on a real OpenGL window, driven by clicks: from the intro through the quick demo's
// steps into an offline match, the settings, solo and duel screens, and the settings in the pause.
#include <gtest/gtest.h>

#include "client/flow/intro.hpp"
#include "client/base/match_choices.hpp"
#include "client/screens/menu/screen.hpp"
#include "client/flow/pause.hpp"
#include "client/testing/gl_app.hpp"
#include "engine/ui/node.hpp"
#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::GlApp;

constexpr std::uint64_t kSec = 1'000'000'000;

MenuScreen screen(GlApp& g) { return g.w().resource<MenuScreen>(); }
AppState state(GlApp& g) { return g.w().resource<app::State<AppState>>().current; }

TEST(MenuShots, AScriptedSessionFromTheIntroThroughTheStepsIntoAnOfflineMatch) {
  GlApp g({.window = {1280, 720}, .dev_root = std::filesystem::path(BRINDLEMAR_SOURCE_DIR) / "dev-assets"});
  ASSERT_TRUE(g.app);
  if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  // Each update advances the clock by a fixed thirtieth of a second, so the intro does not depend
  // on how fast the machine renders.
  g.w().insert_resource(app::TimeUpdateStrategy::manual(kSec / 30));
  // Runs until 45 intro frames have been shown. The playback resource may not exist yet, hence the
  // null check, and the limit of 200 updates keeps a stuck intro from hanging the test.
  for (int i = 0; i < 200 && state(g) == AppState::Intro; ++i) {
    g.app->update();
    const auto* p = g.w().resource_ptr<IntroPlayback>();
    if (p && p->shown >= 45) break;
  }
  // Had the intro ended by itself, the key press below would prove nothing.
  ASSERT_EQ(state(g), AppState::Intro);
  g.key(window::KeyCode::Space);
  ASSERT_EQ(state(g), AppState::Menu);
  g.w().insert_resource(app::TimeUpdateStrategy::manual(kSec / 60));
  g.app->update();
  g.shot("main_menu.png");

  struct Step {
    const char* click;
    MenuScreen then;
    const char* shot;
  };
  const Step steps[] = {
      {"Start Demo", MenuScreen::DifficultyStep, "step_difficulty.png"},
      {"Medium", MenuScreen::LevelStep, "step_level.png"},
      {"Level 12", MenuScreen::ClassStep, "step_class.png"},
      {"Healer", MenuScreen::ArenaStep, "step_arena.png"},
  };
  // The steps depend on each other: each label is found only on the screen that the click before
  // it opened. The shot therefore shows the screen reached, not the one clicked on.
  for (const auto& s : steps) {
    ASSERT_TRUE(g.click(s.click)) << s.click;
    EXPECT_EQ(screen(g), s.then) << s.click;
    g.shot(s.shot);
  }
  ASSERT_TRUE(g.click("Demo Arena"));
  ASSERT_EQ(state(g), AppState::InGame);
  // Gives the match a few frames before its resources are read and the picture is taken.
  for (int i = 0; i < 5; ++i) g.app->update();
  EXPECT_EQ(g.w().resource<sim::Difficulty>(), sim::Difficulty::Medium);
  EXPECT_EQ(g.w().resource<ChosenLevel>().value, 12);
  EXPECT_EQ(g.w().resource<ChosenClass>().value, sim::ClassKind::Healer);
  EXPECT_EQ(g.w().resource<sim::MapDef>().id, sim::MapId::DemoArena);
  g.shot("offline_match.png");
}

TEST(MenuShots, TheSettingsSoloAndDuelScreens) {
  for (const UVec2 size : {UVec2(1280, 720), UVec2(640, 480)}) {
    GlApp g({.window = size});
    ASSERT_TRUE(g.app);
    // Skipping returns from the whole test, so the second window size is not tried either.
    if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
    for (int i = 0; i < 3; ++i) g.app->update();
    ASSERT_EQ(state(g), AppState::Menu) << "no intro frames: straight to the menu";
    const std::string suffix = size.x == 1280 ? ".png" : "_640x480.png";
    // The large main menu is already captured under this name by the scripted session above.
    if (size.x != 1280) g.shot("main_menu" + suffix);
    struct Screen {
      const char* open;
      MenuScreen then;
      const char* shot;
    };
    // Every round starts and ends on the main panel, because the three buttons that open these
    // screens are clicked there.
    for (const Screen s : {Screen{"Controls", MenuScreen::Controls, "settings_panel"},
                           Screen{"Solo", MenuScreen::Solo, "solo"},
                           Screen{"Duel (online)", MenuScreen::Duel, "duel_screen"}}) {
      ASSERT_TRUE(g.click(s.open)) << s.open;
      EXPECT_EQ(screen(g), s.then) << s.open;
      g.shot(s.shot + suffix);
      // A failed click stops the test here, since the next round could not find its button.
      ASSERT_TRUE(g.click("Back")) << s.open;
      EXPECT_EQ(screen(g), MenuScreen::Main);
    }
  }
}

TEST(MenuShots, TheSettingsPanelInThePauseOverlay) {
  // The arguments lead straight into a match, so the pause is reached without going through the
  // menu.
  GlApp g({.argv = {"--quickstart", "--map", "keep"}, .window = {1280, 720}});
  ASSERT_TRUE(g.app);
  if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  ASSERT_TRUE(g.run_until_scene_ready());
  g.key(window::KeyCode::Escape);
  ASSERT_TRUE(g.w().resource<Paused>().value);
  ASSERT_TRUE(g.click("Settings"));
  EXPECT_EQ(screen(g), MenuScreen::Controls);
  g.shot("pause_settings.png");
  ASSERT_TRUE(g.click("Back"));
  // The pause shares the menu's screen resource, so closing the panel sets it to Main even though
  // a match is running. The match has to stay paused.
  EXPECT_EQ(screen(g), MenuScreen::Main);
  EXPECT_TRUE(g.w().resource<Paused>().value);
}

}  // namespace
}  // namespace brindlemar::client
