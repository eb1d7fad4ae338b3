// What every screen shares: the canvas fit, the buttons' colours by interaction, and the generic
// button actions.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/base/match_choices.hpp"
#include "client/testing/flow_app.hpp"
#include "client/screens/ui/actions.hpp"
#include "client/screens/ui/button.hpp"
#include "client/screens/ui/fit.hpp"
#include "client/screens/ui/plugin.hpp"
#include "client/screens/ui/style.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "engine/netcode/link_entity.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using test_support::FlowApp;
using test_support::FlowOptions;
using ui::UiAction;
using Kind = UiAction::Kind;

// Runs interface_size and fit_canvas together, as overlay_fit does, against results worked out by
// hand.
TEST(CanvasFit, ShrinksTheDesignIntoSmallerWindowsAndNeverEnlargesIt) {
  struct Case {
    Vec2 window;
    float ui_scale;
    Vec2 design;
    float s;
    Vec2 canvas, shift;
  };
  // In the second row the ratios are 400 / 800 = 0.5 and 640 / 640 = 1; the smaller wins, the
  // canvas becomes 400 / 0.5 by 640 / 0.5, and half the difference is (-200, -320). In the first
  // row both ratios are 2 and are cut to 1, so the canvas is the window. With an interface scale
  // of 4, 1280x960 counts as 320x240 and shrinks although the window is larger than the design.
  const Case cases[] = {
      {{1600, 1280}, 1.0f, ui::kMainMenuDesign, 1.0f, {1600, 1280}, {0, 0}},
      {{400, 640}, 1.0f, ui::kMainMenuDesign, 0.5f, {800, 1280}, {-200, -320}},
      {{800, 640}, 1.0f, ui::kMainMenuDesign, 1.0f, {800, 640}, {0, 0}},
      {{1280, 960}, 1.0f, ui::kCanvasDesign, 1.0f, {1280, 960}, {0, 0}},
      {{320, 480}, 1.0f, ui::kCanvasDesign, 0.5f, {640, 960}, {-160, -240}},
      {{1280, 960}, 4.0f, ui::kCanvasDesign, 0.5f, {640, 480}, {-160, -120}},
      // An interface scale of 0 counts as 0.01: a huge canvas at scale 1.
      {{640, 480}, 0.0f, ui::kCanvasDesign, 1.0f, {64000, 48000}, {0, 0}},
      // An empty window still gives a finite, tiny scale.
      {{0, 0}, 1.0f, ui::kCanvasDesign, 1.1920929e-7f, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    const eui::UiScale scale{c.ui_scale};
    const ui::UiFit fit = ui::fit_canvas(ui::interface_size(c.window, &scale), c.design);
    EXPECT_FLOAT_EQ(fit.transform.scale.x, c.s) << c.window.x << "x" << c.window.y;
    EXPECT_FLOAT_EQ(fit.transform.scale.y, c.s);
    EXPECT_FLOAT_EQ(fit.width, c.canvas.x);
    EXPECT_FLOAT_EQ(fit.height, c.canvas.y);
    EXPECT_EQ(fit.transform.translation, (eui::Val2{eui::px(c.shift.x), eui::px(c.shift.y)}));
    EXPECT_EQ(fit.transform.rotation, eui::Rot2{});
  }
  // Without a scale resource the divisor is 1.
  EXPECT_EQ(ui::interface_size(Vec2(640, 480), nullptr), Vec2(640, 480));
}

// Guards the promise that an unchanged fit causes no layout work, by comparing the change ticks
// left by two identical runs.
TEST(CanvasFit, ASecondRunWithTheSameWindowMarksNothing) {
  ecs::World world;
  const ecs::Entity canvas = world.spawn(eui::Node{}, eui::UiTransform{});
  const ui::UiFit fit = ui::fit_canvas(Vec2(320, 240), ui::kCanvasDesign);
  const auto run = [&] {
    // The tick moves on before each run, so a write in the second run would leave a later tick
    // than the first and the pairs would differ.
    world.increment_change_tick();
    auto node = world.get_mut<eui::Node>(canvas);
    auto transform = world.get_mut<eui::UiTransform>(canvas);
    ui::apply_ui_fit(fit, node, transform);
    return std::pair{world.component_ticks<eui::Node>(canvas)->changed,
                     world.component_ticks<eui::UiTransform>(canvas)->changed};
  };
  // The first run does write, since a default node does not have the fitted size; the second finds
  // its own values in place.
  const auto first = run();
  const auto second = run();
  EXPECT_EQ(first, second);
  // 320x240 is half of 640x480 both ways, so the canvas is the full design at scale 0.5.
  EXPECT_EQ(world.get<eui::Node>(canvas)->width, eui::px(640));
  EXPECT_EQ(world.get<eui::UiTransform>(canvas)->scale, Vec2(0.5f));
}

// One button in the middle of a window, with the interface plugin.
struct OneButton {
  FlowApp app{FlowOptions{.first = AppState::Menu, .window = {800, 600}}};
  ecs::Entity button;
  // The default action is one that handle_actions ignores, so tests of the colours can press the
  // button without changing screen or state.
  explicit OneButton(UiAction action = UiAction::of(Kind::RecordPath)) {
    app.add(UiPlugin{});
    // handle_actions takes both resources unconditionally, so they must exist before the first
    // frame. ClientLink is optional there and is left out, which makes this an offline client.
    app.w().init_resource<Paused>();
    app.w().init_resource<MenuScreen>();
    eui::Node root;
    root.width = eui::percent(100);
    root.height = eui::percent(100);
    root.align_items = eui::AlignItems::Center;
    root.justify_content = eui::JustifyContent::Center;
    const ecs::Entity r = app.w().spawn(root);
    // spawn_button works through deferred commands; the button can be looked up in the world once
    // the queue has been applied.
    ecs::CommandQueue queue;
    ecs::Commands commands(app.w(), queue);
    ecs::ChildSpawner parent(commands, r);
    button = ui::spawn_button(parent, ui::accent_button("Press", ui::palette::kLightText, action)).button;
    app.w().flush_reserved();
    queue.apply(app.w());
    app.w().flush_reserved();
    // One frame runs the layout, without which centre() would have no position to aim the cursor
    // at.
    app.frame();
  }
  Vec2 centre() { return *eui::node_center(app.w(), button); }
  ui::ButtonStyle style() {
    return {*app.w().get<eui::BackgroundColor>(button), *app.w().get<eui::BorderColor>(button)};
  }
};

// Walks one button through a whole click. The steps depend on their order: each starts from the
// cursor and pointer button as the step before left them, which is why letting go gives Hovered
// and not None.
TEST(ButtonStyle, HoverPressReleaseAndLeave) {
  OneButton t;
  EXPECT_EQ(t.style().background, ui::button_style(eui::Interaction::None).background);
  EXPECT_EQ(t.style().border.left.a, 0.55f);
  struct Step {
    std::function<void(OneButton&)> act;
    eui::Interaction state;
  };
  // The button is 280 wide and centred in an 800 wide window, so it starts near x = 260 and the
  // last step's (2, 2) lies well outside it.
  const Step steps[] = {
      {[](OneButton& b) { eui::inject_cursor(b.app.w(), b.centre()); }, eui::Interaction::Hovered},
      {[](OneButton& b) { eui::inject_button(b.app.w(), eui::PointerButton::Primary, true); }, eui::Interaction::Pressed},
      {[](OneButton& b) { eui::inject_button(b.app.w(), eui::PointerButton::Primary, false); }, eui::Interaction::Hovered},
      {[](OneButton& b) { eui::inject_cursor(b.app.w(), Vec2(2, 2)); }, eui::Interaction::None},
  };
  for (const auto& step : steps) {
    step.act(t);
    // A single frame has to carry the input through to the interaction and on to the colours.
    t.app.frame();
    // Stops here on a wrong state, as the colour checks below would then compare against the wrong
    // style.
    ASSERT_EQ(*t.app.w().get<eui::Interaction>(t.button), step.state);
    const auto want = ui::button_style(step.state);
    EXPECT_EQ(t.style().background, want.background);
    EXPECT_EQ(t.style().border, want.border);
  }
  // The loop compares button_style with itself, so these lines tie its results to the palette.
  EXPECT_EQ(ui::button_style(eui::Interaction::Hovered).background.color, ui::palette::kHoverBackground);
  EXPECT_EQ(ui::button_style(eui::Interaction::Pressed).background.color, ui::palette::kPressedBackground);
  EXPECT_EQ(ui::button_style(eui::Interaction::Pressed).border.top.a, 1.0f);
  EXPECT_EQ(ui::button_style(eui::Interaction::None).border.bottom, ui::palette::kPanelBorder.with_alpha(0.55f));
}

// Presses a fresh button for each action and checks the screen, the requested state, the resources
// and the log. Quit has its own test below, so every row here can demand that no exit was
// requested.
TEST(UiActions, EachActionsEffect) {
  struct Case {
    UiAction action;
    MenuScreen screen;                        // after the press
    std::optional<AppState> requested;        // the next state asked for
    std::function<void(ecs::World&)> check;   // resources it inserted
    std::string log;                          // its line, if any
  };
  const auto none = [](ecs::World&) {};
  const Case cases[] = {
      {UiAction::of(Kind::StartDemo), MenuScreen::DifficultyStep, std::nullopt, none, ""},
      {UiAction::choose_difficulty(sim::Difficulty::Easy), MenuScreen::LevelStep, std::nullopt,
       [](ecs::World& w) { EXPECT_EQ(w.resource<sim::Difficulty>(), sim::Difficulty::Easy); },
       "ui: difficulty set to Easy"},
      {UiAction::choose_level(12), MenuScreen::ClassStep, std::nullopt,
       [](ecs::World& w) { EXPECT_EQ(w.resource<ChosenLevel>().value, 12); }, "ui: starting level set to 12"},
      {UiAction::choose_class(sim::ClassKind::Psionic), MenuScreen::ArenaStep, std::nullopt,
       [](ecs::World& w) { EXPECT_EQ(w.resource<ChosenClass>().value, sim::ClassKind::Psionic); },
       "ui: class set to Psionic"},
      {UiAction::choose_arena(sim::MapId::DemoArena), MenuScreen::Solo, AppState::InGame,
       [](ecs::World& w) { EXPECT_EQ(w.resource<ChosenMap>().value, sim::MapId::DemoArena); },
       "ui: starting demo in DemoArena"},
      {UiAction::of(Kind::BackToMain), MenuScreen::Main, std::nullopt, none, ""},
      {UiAction::of(Kind::BackToDifficulty), MenuScreen::DifficultyStep, std::nullopt, none, ""},
      {UiAction::of(Kind::BackToLevel), MenuScreen::LevelStep, std::nullopt, none, ""},
      {UiAction::of(Kind::BackToClass), MenuScreen::ClassStep, std::nullopt, none, ""},
      {UiAction::of(Kind::Resume), MenuScreen::Solo, std::nullopt,
       [](ecs::World& w) { EXPECT_FALSE(w.resource<Paused>().value); }, ""},
      {UiAction::of(Kind::RecordPath), MenuScreen::Solo, std::nullopt,
       [](ecs::World& w) { EXPECT_TRUE(w.resource<Paused>().value); }, ""},
      {UiAction::of(Kind::ReturnToMenu), MenuScreen::Solo, AppState::Menu, none, ""},
  };
  for (const auto& c : cases) {
    OneButton t(c.action);
    // Solo is a screen that no action here switches to, so a row that still expects Solo proves
    // its action left the screen alone.
    t.app.w().insert_resource(MenuScreen::Solo);
    // Starting paused lets the Resume row see the flag cleared and the RecordPath row see it kept.
    t.app.w().insert_resource(Paused{true});
    ::test_support::LogCapture log;
    t.app.press_button(t.button);
    // The action's number is added to failure messages to tell which row broke.
    const auto tag = static_cast<int>(c.action.kind);
    EXPECT_EQ(t.app.w().resource<MenuScreen>(), c.screen) << tag;
    EXPECT_EQ(t.app.requested(), c.requested) << tag;
    c.check(t.app.w());
    // A row without a text passes at once; otherwise one captured line must equal the text at info
    // level, and further lines do not matter.
    bool logged = c.log.empty();
    for (const auto& line : log.lines()) logged |= line == "|info|" + c.log;
    EXPECT_TRUE(logged) << c.log;
    EXPECT_FALSE(t.app.app().exit_requested()) << tag;
  }
}

// Releasing turns Pressed into Hovered, which is also a change of the interaction, so the
// handler's change filter lets it through and the handler itself has to tell the two apart.
TEST(UiActions, AHeldButtonActsOnceAndItsReleaseDoesNothing) {
  OneButton t(UiAction::of(Kind::StartDemo));
  eui::inject_cursor(t.app.w(), t.centre());
  t.app.frame();
  eui::inject_button(t.app.w(), eui::PointerButton::Primary, true);
  t.app.frame();
  EXPECT_EQ(t.app.w().resource<MenuScreen>(), MenuScreen::DifficultyStep);
  // Puts the screen back by hand, so that a second firing, while held or on release, would show as
  // DifficultyStep again.
  t.app.w().insert_resource(MenuScreen::Main);
  // Several frames with the button down cover a handler that acts on the state instead of on its
  // change.
  t.app.frame(5);
  eui::inject_button(t.app.w(), eui::PointerButton::Primary, false);
  t.app.frame(2);
  EXPECT_EQ(t.app.w().resource<MenuScreen>(), MenuScreen::Main);
}

// Quitting must work with and without a connection, so the same press runs once for each.
TEST(UiActions, QuitHangsUpALinkFirstAndAsksTheAppToEnd) {
  for (const bool online : {false, true}) {
    OneButton t(UiAction::of(Kind::Quit));
    ecs::Entity link = ecs::Entity::PLACEHOLDER;
    if (online) {
      link = t.app.w().spawn();
      // A bare entity is enough for a link here, because the test looks only for the Disconnect
      // put on it.
      t.app.w().insert_resource(ClientLink{.link = link});
    }
    ::test_support::LogCapture log;
    t.app.press_button(t.button);
    // An assertion, since the next line dereferences the request.
    ASSERT_TRUE(t.app.app().exit_requested()) << online;
    EXPECT_TRUE(t.app.app().exit_requested()->is_success());
    if (online) {
      EXPECT_TRUE(t.app.w().has<netcode::Disconnect>(link));
    }
    // Counts over the whole world: offline nothing may be hung up, online the link and no other
    // entity.
    const auto hang_ups = ecs::query<ecs::Entity, ecs::With<netcode::Disconnect>>(t.app.w()).count();
    EXPECT_EQ(hang_ups, online ? 1u : 0u);
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "|info|ui: Quit pressed — sending AppExit"), lines.end());
  }
}

}  // namespace
}  // namespace brindlemar::client
