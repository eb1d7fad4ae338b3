// The main menu: its panels and footer, the fit of its main panel, the quick demo flow by real
// clicks, and what its plugin keeps.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/base/match_choices.hpp"
#include "client/screens/menu/choices.hpp"
#include "client/testing/menu_app.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using test_support::MenuApp;

TEST(MainMenu, EnteringShowsTheMainPanelWithTheFooterWhereTheDesignFits) {
  struct Case {
    UVec2 window;
    bool footer;
  };
  // The footer needs a width of at least 800 and a height of at least 640. The cases one pixel
  // short in either direction show that both limits count, and that the exact size is enough.
  for (const Case c : {Case{{1280, 720}, true}, Case{{800, 640}, true}, Case{{799, 640}, false},
                       Case{{800, 639}, false}, Case{{320, 240}, false}}) {
    MenuApp m(c.window);
    EXPECT_EQ(m.screen(), MenuScreen::Main);
    EXPECT_EQ(m.shown_panels(), std::vector<MenuScreen>{MenuScreen::Main});
    EXPECT_EQ(m.footer_shown(), c.footer) << c.window.x << "x" << c.window.y;
  }
}

TEST(MainMenu, TheFooterHidesOnTheCardScreensAndShowsOnTheOthersAtAnySize) {
  for (const UVec2 window : {UVec2(1280, 720), UVec2(640, 480)}) {
    MenuApp m(window);
    // The values 1 to 8 are the screens other than Main, which is checked by itself after the loop
    // because only its footer depends on the window.
    for (int s = 1; s <= 8; ++s) {
      const auto screen = static_cast<MenuScreen>(s);
      m.set_screen(screen);
      EXPECT_EQ(m.shown_panels(), std::vector<MenuScreen>{screen});
      const bool card = screen == MenuScreen::Controls || screen == MenuScreen::Duel || screen == MenuScreen::PlayOnline;
      EXPECT_EQ(m.footer_shown(), !card) << label_name(screen) << " at " << window.x;
    }
    m.set_screen(MenuScreen::Main);
    // Testing the width is enough for these two windows: 1280x720 meets both limits and 640x480
    // meets neither.
    EXPECT_EQ(m.footer_shown(), window.x >= 800);
  }
}

TEST(MainMenu, SettingTheScreenToItsOwnValueStillShowsThePanelsAgain) {
  MenuApp m;
  const auto main = *ecs::query<ecs::Entity, ecs::With<MainMenuCanvas>>(m.app.w()).single();
  // The visibility has the same value before and after, so only its change tick can tell that the
  // panels were shown again.
  const auto before = m.app.w().component_ticks<scene::Visibility>(main)->changed;
  m.set_screen(MenuScreen::Main);
  EXPECT_GT(m.app.w().component_ticks<scene::Visibility>(main)->changed, before);
  // And an untouched screen leaves them alone.
  const auto after = m.app.w().component_ticks<scene::Visibility>(main)->changed;
  // Idle frames must not write the visibility, or everything that watches for its changes would
  // run each frame.
  m.app.frame(3);
  EXPECT_EQ(m.app.w().component_ticks<scene::Visibility>(main)->changed, after);
}

TEST(MainMenu, TheMainPanelFitsAn800By640Design) {
  struct Case {
    UVec2 window;
    float scale;
  };
  // The scale is the smaller of width / 800 and height / 640. 1600x1280 would give 2, and 1280x720
  // gives 1.125 from its height; the checks below hold both at 1. 400x640 gives 0.5 from its
  // width.
  for (const Case c : {Case{{1600, 1280}, 1.0f}, Case{{400, 640}, 0.5f}, Case{{1280, 720}, 720.0f / 640.0f}}) {
    MenuApp m(c.window);
    const auto main = *ecs::query<ecs::Entity, ecs::With<MainMenuCanvas>>(m.app.w()).single();
    EXPECT_FLOAT_EQ(m.app.w().get<eui::UiTransform>(main)->scale.x, std::min(c.scale, 1.0f));
    // The unscaled width makes up for the scale: 400 / 0.5 = 800 units fill a window 400 wide.
    EXPECT_EQ(m.app.w().get<eui::Node>(main)->width, eui::px(c.window.x / std::min(c.scale, 1.0f)));
    // The title stays inside the window whatever its size.
    const auto title = eui::node_center(m.app.w(), m.app.button("Start Demo"));
    ASSERT_TRUE(title.has_value());
    EXPECT_GT(title->x, 0.0f);
    EXPECT_LT(title->x, static_cast<float>(c.window.x));
  }
}

TEST(MainMenu, TheQuickDemoFlowByClicksEndsInTheGameWithItsChoices) {
  MenuApp m;
  m.app.click("Start Demo");
  EXPECT_EQ(m.screen(), MenuScreen::DifficultyStep);
  m.app.click("Back");
  EXPECT_EQ(m.screen(), MenuScreen::Main);

  m.app.click("Start Demo");
  m.app.click("Hard");
  EXPECT_EQ(m.screen(), MenuScreen::LevelStep);
  // Back goes up a single step, so the difficulty has to be chosen again before the level.
  m.app.click("Back");
  EXPECT_EQ(m.screen(), MenuScreen::DifficultyStep);
  m.app.click("Hard");
  m.app.click("Level 12");
  EXPECT_EQ(m.screen(), MenuScreen::ClassStep);
  m.app.click("Mind Psionic");
  EXPECT_EQ(m.screen(), MenuScreen::ArenaStep);
  m.app.click("Vezuviro Keep");
  // The last click only requests the new state; this frame makes sure it has been entered.
  m.app.frame();
  EXPECT_EQ(m.app.state(), AppState::InGame);
  auto& w = m.app.w();
  EXPECT_EQ(w.resource<sim::Difficulty>(), sim::Difficulty::Hard);
  EXPECT_EQ(w.resource<ChosenLevel>().value, 12);
  EXPECT_EQ(w.resource<ChosenClass>().value, sim::ClassKind::Psionic);
  EXPECT_EQ(w.resource<ChosenMap>().value, sim::MapId::VezuviroKeepLab);
  // Counts the panels in the world, shown or hidden, so one that was merely hidden would be
  // noticed.
  const auto panels = ecs::query<ecs::Entity, ecs::With<MenuPanel>>(w).count();
  EXPECT_EQ(panels, 0u) << "the menu left with its state";
}

TEST(MainMenu, TheClassStepNamesClassesByTheContentOrByTheirVariant) {
  MenuApp m;
  m.set_screen(MenuScreen::ClassStep);
  // A placeholder entity stands for a label that no button carries.
  for (const char* label : {"Flame Wizard", "Mind Psionic", "Eldritch", "Field Healer"})
    EXPECT_FALSE(m.app.button(label).is_placeholder()) << label;
  m.app.click("Eldritch");
  EXPECT_EQ(m.app.w().resource<ChosenClass>().value, sim::ClassKind::Eldritch);
}

TEST(MainMenu, LeavingAMatchReturnsToAFreshMenuOnItsMainPanel) {
  MenuApp m;
  // Leaves from a screen other than Main, so that finding Main afterwards proves a reset and not
  // just an untouched value.
  m.set_screen(MenuScreen::Solo);
  m.go(AppState::InGame);
  m.go(AppState::Menu);
  EXPECT_EQ(m.screen(), MenuScreen::Main);
  EXPECT_EQ(m.shown_panels(), std::vector<MenuScreen>{MenuScreen::Main});
  const auto panels = ecs::query<ecs::Entity, ecs::With<MenuPanel>>(m.app.w()).count();
  // There is one panel for each of the nine screens. A larger count would mean that panels of the
  // earlier menu had survived the match.
  EXPECT_EQ(panels, 9u);
}

TEST(MainMenu, ResourcesAlreadyThereKeepTheirValues) {
  test_support::FlowApp app;
  // The values have to be in place before the plugin is added, because the test is about what the
  // plugin does with resources it finds.
  app.w().insert_resource(DuelAddress{"10.0.0.7:4000"});
  app.w().insert_resource(ChosenTeamSize{6});
  app.add(MenuPlugin{});
  EXPECT_EQ(app.w().resource<DuelAddress>().text, "10.0.0.7:4000");
  EXPECT_EQ(app.w().resource<ChosenTeamSize>().value, 6);
  // A second app with nothing set beforehand shows the defaults that the plugin fills in by
  // itself.
  test_support::FlowApp fresh;
  fresh.add(MenuPlugin{});
  EXPECT_EQ(fresh.w().resource<DuelAddress>().text, "127.0.0.1:10601");
  EXPECT_EQ(fresh.w().resource<MenuScreen>(), MenuScreen::Main);
}

TEST(MainMenu, TheActionsOneByteForms) {
  struct Case {
    std::uint8_t byte;
    SoloAction action;
  };
  // A start action is stored together with its arena in a single byte, 0, 5 and 6 here, while the
  // actions without an arena follow from 7. Both directions are checked, so that a byte read back
  // gives the same action.
  for (const Case c : {Case{0, SoloAction::start(sim::MapId::DemoArena)},
                       Case{5, SoloAction::start(sim::MapId::VezuviroKeepLab)},
                       Case{6, SoloAction::start(sim::MapId::DuelArena)}, Case{7, SoloAction::of(SoloAction::Kind::OpenSolo)},
                       Case{8, SoloAction::of(SoloAction::Kind::CycleClass)},
                       Case{10, SoloAction::of(SoloAction::Kind::LevelUp)}}) {
    EXPECT_EQ(SoloAction::from_byte(c.byte), c.action) << int(c.byte);
    EXPECT_EQ(c.action.byte(), c.byte);
  }
}

}  // namespace
}  // namespace brindlemar::client
