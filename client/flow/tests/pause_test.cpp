// The pause overlay: Escape's toggle and its conditions, the intents it clears, which view it shows,
// its buttons, what it is drawn over, and the fit of its canvas to the window.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/flow/inactivity.hpp"
#include "client/flow/pause.hpp"
#include "client/hud/components.hpp"
#include "client/match/countdown.hpp"
#include "client/testing/clicks.hpp"
#include "client/testing/flow_app.hpp"
#include "client/testing/match_app.hpp"
#include "client/screens/ui/actions.hpp"
#include "client/screens/ui/plugin.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using test_support::FlowApp;
using test_support::FlowOptions;
using window::KeyCode;

// An app with the interface and pause plugins and a local player, already inside a match when the
// constructor returns. The player carries the intents and the channel that opening the pause
// clears.
struct Match {
  FlowApp app;
  ecs::Entity player;

  // The app starts in the menu and then enters the game, so that whatever the plugins do on entry
  // really runs. The match state and the player are in place before that.
  explicit Match(UVec2 window = {1280, 720}) : app(FlowOptions{.first = AppState::Menu, .window = window}) {
    app.add(UiPlugin{}).add(PausePlugin{});
    app.w().insert_resource(sim::MatchState{});
    player = app.w().spawn(LocalPlayer{}, sim::Player{}, sim::MoveIntent{}, sim::CastIntent{}, sim::BiasIntent{},
                           sim::BiasChannel{});
    enter();
  }
  // Also used to enter a second match from within the game. Two updates give the requested state
  // time to apply and the overlay time to settle.
  void enter() {
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame(2);
  }
  bool paused() { return app.w().resource<Paused>().value; }
  MenuScreen screen() { return app.w().resource<MenuScreen>(); }
  template <typename Marker>
  ecs::Entity one() {
    // Without a single match this gives the placeholder entity. `display()` and `overlay_shown()`
    // dereference what they look up, so they need the marked entity to exist.
    auto e = ecs::query<ecs::Entity, ecs::With<Marker>>(app.w()).single();
    return e ? *e : ecs::Entity::PLACEHOLDER;
  }
  template <typename Marker>
  std::size_t count() {
    return ecs::query<ecs::Entity, ecs::With<Marker>>(app.w()).count();
  }
  bool overlay_shown() { return *app.w().get<scene::Visibility>(one<PauseOverlay>()) == scene::Visibility::Visible; }
  eui::Display display(ecs::Entity e) { return app.w().get<eui::Node>(e)->display; }
  void end_match() { app.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{}; }
  // The pause button whose label reads `label`.
  ecs::Entity button(const std::string& label) {
    // Looks only at direct children of entities with an action, and returns the first whose text
    // equals the label exactly. An unknown label gives the placeholder entity.
    for (auto [e, action, children] : ecs::query<ecs::Entity, const ui::UiAction&, const ecs::Children&>(app.w()))
      for (ecs::Entity c : children)
        if (const auto* t = app.w().get<eui::Text>(c); t && t->value == label) return e;
    return ecs::Entity::PLACEHOLDER;
  }
};

TEST(Pause, EscapeTogglesTheOverlayInItsConditions) {
  // One action and the state expected right after it. Steps build on each other within a case,
  // while each case gets a new match.
  struct Step {
    std::function<void(Match&)> act;
    bool paused;
    MenuScreen screen;
  };
  const auto esc = [](Match& m) { m.app.tap(KeyCode::Escape); };
  // Switches the view through the resource and not through the Settings button, so that this test
  // depends on Escape alone.
  const auto settings = [](Match& m) {
    m.app.w().resource_mut<MenuScreen>() = MenuScreen::Controls;
    m.app.frame();
  };
  const auto end = [](Match& m) {
    m.end_match();
    m.app.frame();
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // In the second case the first Escape pauses, the settings open, the next Escape only returns to
  // the buttons with the pause still on, and the last one closes it. In the third the match end
  // closes the overlay, and a later Escape must not open it again.
  const Case cases[] = {
      {"Escape twice opens and closes",
       {{esc, true, MenuScreen::Main}, {esc, false, MenuScreen::Main}}},
      {"Escape leaves the settings first",
       {{esc, true, MenuScreen::Main},
        {settings, true, MenuScreen::Controls},
        {esc, true, MenuScreen::Main},
        {esc, false, MenuScreen::Main}}},
      {"the match end closes it and Escape does nothing after",
       {{esc, true, MenuScreen::Main}, {end, false, MenuScreen::Main}, {esc, false, MenuScreen::Main}}},
  };
  for (const auto& c : cases) {
    Match m;
    EXPECT_FALSE(m.paused()) << c.what;
    EXPECT_FALSE(m.overlay_shown()) << c.what;
    int i = 0;
    for (const auto& step : c.steps) {
      step.act(m);
      EXPECT_EQ(m.paused(), step.paused) << c.what << ", step " << i;
      EXPECT_EQ(m.screen(), step.screen) << c.what << ", step " << i;
      EXPECT_EQ(m.overlay_shown(), step.paused) << c.what << ", step " << i;
      // The buttons and the settings trade places through `Display`, so one of the two is laid out
      // and the other takes no room. This holds even while the overlay is closed, when the buttons
      // are the chosen view.
      const bool on_settings = step.screen == MenuScreen::Controls;
      EXPECT_EQ(m.display(m.one<PauseButtons>()), on_settings ? eui::Display::None : eui::Display::Flex);
      EXPECT_EQ(m.display(m.one<PauseSettings>()), on_settings ? eui::Display::Flex : eui::Display::None);
      ++i;
    }
  }
}

TEST(Pause, HoldingEscapeTogglesOnce) {
  Match m;
  m.app.key(KeyCode::Escape);
  // The key stays down for ten updates. Ten is even, so toggling on every update would end closed
  // and fail the check.
  m.app.frame(10);
  EXPECT_TRUE(m.paused());
}

TEST(Pause, OpeningStopsRunningCastingAndChannellingAtOnce) {
  Match m;
  // Filled with values that differ from an empty intent, so that the comparison after the pause
  // can tell a cleared one from one left alone.
  const sim::MoveIntent running{Vec3(1, 0, 0), 1.0f, 0.5f, true, true, true};
  const sim::CastIntent casting{Vec3(0, 0, -1), 3, true};
  sim::BiasChannel channel;
  channel.target = sim::BiasTarget{sim::BiasTarget::Nexus{}};
  channel.team = sim::Team::Blue;
  channel.remaining_ns = 1'000'000'000;
  auto& w = m.app.w();
  w.insert(m.player, running);
  w.insert(m.player, casting);
  w.insert(m.player, sim::BiasIntent{true});
  w.insert(m.player, channel);
  m.app.key(KeyCode::Escape);
  // A single update, because the intents must be cleared in the same update that opens the pause;
  // a later one would let the player act for another step.
  m.app.frame();
  EXPECT_EQ(*w.get<sim::MoveIntent>(m.player), sim::MoveIntent{});
  // The aim and the 3 are kept, and only the last flag is cleared. Comparing with a default intent
  // here would be wrong.
  const sim::CastIntent aimed{Vec3(0, 0, -1), 3, false};
  EXPECT_EQ(*w.get<sim::CastIntent>(m.player), aimed);
  EXPECT_FALSE(w.get<sim::BiasIntent>(m.player)->request);
  EXPECT_TRUE(w.get<sim::BiasChannel>(m.player)->is_idle());
  // Stronger than `is_idle()`: the team and the remaining time must be reset along with the
  // target.
  EXPECT_EQ(*w.get<sim::BiasChannel>(m.player), sim::BiasChannel{});

  // Closing leaves the intents alone.
  m.app.key(KeyCode::Escape, false);
  // An update with the key up, so that the tap below counts as a new press.
  m.app.frame();
  // Put back while the pause is still open. If closing cleared intents too, this value would be
  // gone after the tap.
  w.insert(m.player, running);
  m.app.tap(KeyCode::Escape);
  EXPECT_FALSE(m.paused());
  EXPECT_EQ(*w.get<sim::MoveIntent>(m.player), running);
}

TEST(Pause, ANewMatchStartsClosedOnTheButtons) {
  Match m;
  m.app.tap(KeyCode::Escape);
  m.app.w().resource_mut<MenuScreen>() = MenuScreen::Controls;
  // The match ends with the pause open on its settings, so there is old state for the next entry
  // to reset.
  m.end_match();
  m.app.frame();
  // A fresh match state is needed because the old one is in its ended phase, in which Escape does
  // nothing.
  m.app.w().insert_resource(sim::MatchState{});
  m.enter();
  EXPECT_FALSE(m.paused());
  EXPECT_EQ(m.screen(), MenuScreen::Main);
  EXPECT_FALSE(m.overlay_shown());
  // Entering again must replace the canvas and not add a second one beside it.
  EXPECT_EQ(m.count<PauseCanvas>(), 1u);
}

TEST(Pause, TheOverlaysButtonsResumeReturnAndQuit) {
  Match m;
  m.app.tap(KeyCode::Escape);
  m.app.press_button(m.button("Resume"));
  EXPECT_FALSE(m.paused());
  EXPECT_FALSE(m.overlay_shown());

  m.app.tap(KeyCode::Escape);
  m.app.press_button(m.button("Record Path"));
  // This button must leave the pause open, unlike Resume.
  EXPECT_TRUE(m.paused());

  m.app.press_button(m.button("Quit"));
  EXPECT_TRUE(m.app.app().exit_requested().has_value());
  EXPECT_TRUE(m.app.app().exit_requested()->is_success());

  // A second match, since the first has already asked to exit.
  Match back;
  back.app.tap(KeyCode::Escape);
  back.app.press_button(back.button("Return to Menu"));
  // One more update for the requested menu state to apply and the canvas to be removed.
  back.app.frame();
  EXPECT_EQ(back.app.state(), AppState::Menu);
  EXPECT_EQ(back.count<PauseCanvas>(), 0u);
  EXPECT_TRUE(back.paused()) << "kept until the next match entry";
}

// Opened during the start countdown, the pause and its settings panel are drawn over the countdown's
// digit; the inactivity warning stays over the pause. The interface draws its stack in order, so a
// node later in it is drawn over an earlier one.
TEST(Pause, ItsSettingsPanelIsDrawnOverTheStartCountdown) {
  test_support::MatchApp m({"--quickstart", "--map", "keep"}, {{"BRINDLEMAR_COUNTDOWN", "1"}});
  ASSERT_TRUE(m.app);
  auto& w = m.w();
  const auto frame = [&] { m.app->update(); };
  // Press and release go out in separate updates, so that the key is seen held and then let go.
  w.write_message(window::KeyboardInput::press(KeyCode::Escape));
  frame();
  w.write_message(window::KeyboardInput::release(KeyCode::Escape));
  frame();
  ASSERT_TRUE(w.resource<Paused>().value);
  ASSERT_TRUE(test_support::click_button(w, test_support::visible_button(w, "Settings"), frame));
  ASSERT_EQ(w.resource<MenuScreen>(), MenuScreen::Controls);
  // The order against the digit can only be tested while the digit exists, so the setup must not
  // outlast the countdown.
  ASSERT_TRUE(w.contains_resource<Countdown>()) << "still counting down";

  // Takes a marker value only to deduce its type, which lets the table below write
  // `one(PauseOverlay{})`.
  const auto one = [&]<typename Marker>(Marker) {
    const auto e = ecs::query<ecs::Entity, ecs::With<Marker>>(w).single();
    return e ? *e : ecs::Entity::PLACEHOLDER;
  };
  const auto labelled = [&](const std::string& text) {
    for (auto [e, t] : ecs::query<ecs::Entity, const eui::Text&>(w))
      if (t.value == text) return e;
    return ecs::Entity::PLACEHOLDER;
  };
  // The position in the drawing order, where a higher index is drawn later and so on top. Empty
  // when the entity is not in the stack.
  const auto drawn_at = [&](ecs::Entity e) -> std::optional<std::size_t> {
    const auto& entries = w.resource<eui::UiStack>().entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].entity == e) return i;
    return std::nullopt;
  };
  struct Case {
    const char* what;
    ecs::Entity over, under;
  };
  const Case cases[] = {
      {"the settings row the digit stood on, over the digit", labelled("Mouse sensitivity Y (up/down)"),
       one(CountdownText{})},
      {"the settings panel's container, over the digit", one(PauseSettings{}), one(CountdownText{})},
      {"the dimming layer, over the digit", one(PauseOverlay{}), one(CountdownText{})},
      {"the digit, over the match clock", one(CountdownText{}), one(hud::MatchClockText{})},
      {"the inactivity warning, over the pause", one(WarningPanel{}), one(PauseOverlay{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto over = drawn_at(c.over), under = drawn_at(c.under);
    // Both must be in the stack before their positions can be compared. A lookup that found
    // nothing ends the test here.
    ASSERT_TRUE(over && under);
    EXPECT_GT(*over, *under);
  }
}

TEST(Pause, TheCanvasFitsA640By480LayoutIntoTheWindow) {
  struct Case {
    UVec2 window;
    float ui_scale;
    Vec2 canvas;
    float scale;
    Vec2 shift;
  };
  // The room is the window divided by the interface scale. The canvas scale is the smallest of
  // width / 640, height / 480 and 1, the canvas is the room divided by it, and the shift is half
  // the room minus the canvas. For 640 by 240 that is 0.5, 1280 by 480, and -320 and -120. An
  // interface scale of 0 is taken as 0.01.
  const Case cases[] = {
      {{1280, 720}, 1.0f, {1280, 720}, 1.0f, {0, 0}},
      {{640, 480}, 1.0f, {640, 480}, 1.0f, {0, 0}},
      {{320, 240}, 1.0f, {640, 480}, 0.5f, {-160, -120}},
      {{640, 240}, 1.0f, {1280, 480}, 0.5f, {-320, -120}},
      {{1280, 720}, 2.0f, {640 / 0.75f, 480}, 0.75f, {0.5f * (640 - 640 / 0.75f), -60}},
      {{1280, 720}, 0.0f, {1280 / 0.01f, 720 / 0.01f}, 1.0f, {0, 0}},
  };
  for (const auto& c : cases) {
    Match m(c.window);
    // Changed after the match was entered, so the canvas has to follow a change and not just be
    // sized once.
    m.app.w().insert_resource(eui::UiScale{c.ui_scale});
    m.app.frame();
    const ecs::Entity canvas = m.one<PauseCanvas>();
    const auto& node = *m.app.w().get<eui::Node>(canvas);
    const auto& t = *m.app.w().get<eui::UiTransform>(canvas);
    const std::string what = std::to_string(c.window.x) + "x" + std::to_string(c.window.y);
    EXPECT_EQ(node.width, eui::px(c.canvas.x)) << what;
    EXPECT_EQ(node.height, eui::px(c.canvas.y)) << what;
    EXPECT_FLOAT_EQ(t.scale.x, c.scale) << what;
    EXPECT_FLOAT_EQ(t.scale.y, c.scale) << what;
    const eui::Val2 shift{eui::px(c.shift.x), eui::px(c.shift.y)};
    EXPECT_EQ(t.translation, shift) << what;
    EXPECT_EQ(t.rotation, eui::Rot2{}) << what;

    // A window left alone writes nothing.
    const auto before = *m.app.w().component_ticks<eui::Node>(canvas);
    const auto before_t = *m.app.w().component_ticks<eui::UiTransform>(canvas);
    // Idle updates must leave both change ticks as they were, so anything watching these
    // components is not woken for nothing.
    m.app.frame(2);
    EXPECT_EQ(m.app.w().component_ticks<eui::Node>(canvas)->changed, before.changed) << what;
    EXPECT_EQ(m.app.w().component_ticks<eui::UiTransform>(canvas)->changed, before_t.changed) << what;
  }
}

TEST(Pause, WithoutAPrimaryWindowTheCanvasIsSizedForTheDefaultWindow) {
  Match m({320, 240});
  // The 320 by 240 window goes away after the canvas was fitted to it. The result must be 1280 by
  // 720 and not the last known size.
  m.app.w().despawn(m.app.window());
  m.app.frame();
  const auto& node = *m.app.w().get<eui::Node>(m.one<PauseCanvas>());
  EXPECT_EQ(node.width, eui::px(1280));
  EXPECT_EQ(node.height, eui::px(720));
}

}  // namespace
}  // namespace brindlemar::client
