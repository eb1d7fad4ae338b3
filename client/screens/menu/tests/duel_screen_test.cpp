// The online duel screen: the address's limits and editing, the level, Connect's request and its
// refusal text, a resolver that never answers, and the screen's canvas fit.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "client/base/match_choices.hpp"
#include "client/testing/menu_app.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using test_support::MenuApp;
using window::KeyCode;
using window::KeyboardInput;
using window::LogicalKey;
using window::NamedKey;

// Sends each byte of the text as its own key press, all within one frame. The key code is always
// KeyA, so the result depends on the text the press carries and not on the key. A character of
// several bytes arrives as several presses.
void type(MenuApp& m, const std::string& text) {
  for (const char c : text)
    m.app.w().write_message(KeyboardInput::press(KeyCode::KeyA, LogicalKey::chr(std::string(1, c)), std::string(1, c)));
  m.app.frame();
}
// With `times` at 0 no key is sent and only a frame runs.
void named(MenuApp& m, KeyCode code, NamedKey key, int times = 1) {
  for (int i = 0; i < times; ++i) m.app.w().write_message(KeyboardInput::press(code, LogicalKey::name(key)));
  m.app.frame();
}
std::string address(MenuApp& m) { return m.app.w().resource<DuelAddress>().text; }

// A resolver that answers at once with `answer`, or never.
menu::ServerResolver answering(std::optional<menu::ResolveResult> answer) {
  // The promises must outlive the call: destroying an unanswered one would make its future ready
  // with a broken-promise error, which is not the same as never answering. They sit behind a
  // shared pointer because promises cannot be copied, while the lambda may be.
  auto kept = std::make_shared<std::vector<std::promise<menu::ResolveResult>>>();
  return {[answer, kept](std::string) {
    kept->emplace_back();
    if (answer) kept->back().set_value(*answer);
    return kept->back().get_future();
  }};
}

TEST(DuelScreen, TheAddressTakesOnlyItsCharactersUpTo64) {
  MenuApp m;
  m.app.click("Duel (online)");
  ASSERT_EQ(m.screen(), MenuScreen::Duel);
  // The closing underscore is drawn by the label and is not part of the stored address, as the
  // empty address below shows.
  EXPECT_EQ(m.text<DuelAddressText>(), "127.0.0.1:10601_");
  EXPECT_EQ(m.text<DuelHintText>(), "Type to edit | Backspace to delete");

  // The default address has 15 characters, so 20 presses also run past its start.
  named(m, KeyCode::Backspace, NamedKey::Backspace, 20);
  EXPECT_EQ(address(m), "");
  named(m, KeyCode::Backspace, NamedKey::Backspace);
  EXPECT_EQ(address(m), "") << "Backspace on an empty address";
  EXPECT_EQ(m.text<DuelAddressText>(), "_");

  // The space, both slashes, the exclamation mark and the accented letter are dropped, while the x
  // and y between them stay. A refused character does not stop the ones after it.
  type(m, "Host_1.example-[::1]:99 /x\\y!é");
  EXPECT_EQ(address(m), "Host_1.example-[::1]:99xy");
  // Only the logical key varies here; none of the four may add a character or leave the screen.
  for (const auto key : {NamedKey::Enter, NamedKey::Tab, NamedKey::Space, NamedKey::Escape})
    named(m, KeyCode::Enter, key);
  EXPECT_EQ(address(m), "Host_1.example-[::1]:99xy");
  EXPECT_EQ(m.screen(), MenuScreen::Duel);

  // The address now has 25 characters, so 30 presses empty it.
  named(m, KeyCode::Backspace, NamedKey::Backspace, 30);
  // All 70 arrive in one frame, so the limit has to hold for each character and not just once per
  // frame.
  type(m, std::string(70, '7'));
  EXPECT_EQ(address(m), std::string(64, '7'));
  // A release types nothing.
  m.app.w().write_message(KeyboardInput::release(KeyCode::KeyA, LogicalKey::chr("a")));
  m.app.frame();
  EXPECT_EQ(address(m).size(), 64u);
}

TEST(DuelScreen, KeysElsewhereAreNotTypedLater) {
  MenuApp m;
  // Typed while the main panel is up. These presses must be gone by the time the duel screen
  // opens, or they would be added to the default address.
  type(m, "abc");
  m.app.click("Duel (online)");
  // Sends no key; the frame gives the duel screen a chance to take up anything left over.
  named(m, KeyCode::Backspace, NamedKey::Backspace, 0);
  EXPECT_EQ(address(m), "127.0.0.1:10601");
}

TEST(DuelScreen, TheLevelStepsAndShows) {
  MenuApp m;
  m.set_screen(MenuScreen::Duel);
  EXPECT_EQ(m.text<DuelLevelText>(), "Level 1");
  // The level is already at its lowest, 1, and must stay there.
  m.press(DuelAction::LevelDown);
  EXPECT_EQ(m.app.w().resource<ChosenLevel>().value, 1);
  // Forty steps from level 1 would reach 41, so the text below shows the limit of 30.
  for (int i = 0; i < 40; ++i) m.press(DuelAction::LevelUp);
  EXPECT_EQ(m.text<DuelLevelText>(), "Level 30");
}

TEST(DuelScreen, ConnectResolvesThenDialsTheDuelArena) {
  MenuApp m;  // the session's own resolver: a numeric address needs no name service
  m.app.w().insert_resource(ChosenClass{sim::ClassKind::Healer});
  m.set_screen(MenuScreen::Duel);
  // Six steps from level 1 give the level 7 expected in the profile below.
  for (int i = 0; i < 6; ++i) m.press(DuelAction::LevelUp);
  // Removes the six characters of ":10601", so that the port in the request can only come from the
  // default.
  named(m, KeyCode::Backspace, NamedKey::Backspace, 6);
  EXPECT_EQ(address(m), "127.0.0.1");
  ::test_support::LogCapture log;
  m.press(DuelAction::Connect);
  // The answer comes at some later time, so frames are run until the state change is requested or
  // has already happened. The sleeps add up to about one second at most before the test gives up.
  for (int i = 0; i < 500 && !m.app.requested() && m.app.state() == AppState::Menu; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    m.app.frame();
  }
  // One more frame lets a change that was only requested take effect.
  m.app.frame();
  ASSERT_EQ(m.app.state(), AppState::InGame);
  const auto& w = m.app.w();
  EXPECT_EQ(w.resource<ConnectRequest>().server, netcode::Address::ipv4(127, 0, 0, 1, 10601)) << "the default port";
  EXPECT_NE(w.resource<ConnectRequest>().client_id, 0u);
  EXPECT_EQ(w.resource<ClientProfile>().class_kind, sim::ClassKind::Healer);
  EXPECT_FALSE(w.resource<ClientProfile>().team.has_value());
  EXPECT_EQ(w.resource<ClientProfile>().level, 7);
  EXPECT_EQ(w.resource<ChosenMap>().value, sim::MapId::DuelArena);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "|info|menu: duel (online) — connecting to 127.0.0.1:10601"),
            lines.end());
}

TEST(DuelScreen, AnUnresolvableAddressPutsTheResolversTextOnTheHintLine) {
  MenuApp m;
  m.set_screen(MenuScreen::Duel);
  named(m, KeyCode::Backspace, NamedKey::Backspace, 20);
  type(m, "no-such-host.invalid");
  ::test_support::LogCapture log;
  m.press(DuelAction::Connect);
  // The text names the address as typed and also the form that was tried, with the default port
  // added.
  const std::string want = "cannot resolve server address 'no-such-host.invalid' (tried 'no-such-host.invalid:10601')";
  // A name lookup can be slow to fail, so this wait allows about ten seconds of sleeping, 2000
  // times 5 ms.
  for (int i = 0; i < 2000 && m.text<DuelHintText>() != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m.app.frame();
  }
  EXPECT_EQ(m.text<DuelHintText>(), want);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "|warning|menu: duel (online): " + want), lines.end());
  // Further frames show that the failure does not lead to a late connection.
  m.app.frame(2);
  EXPECT_EQ(m.app.state(), AppState::Menu);
  EXPECT_FALSE(m.app.w().contains_resource<ConnectRequest>());
  EXPECT_EQ(m.screen(), MenuScreen::Duel);
}

TEST(DuelScreen, AResolverThatNeverAnswersHoldsNothingUp) {
  MenuApp m({1280, 720}, answering(std::nullopt));
  m.set_screen(MenuScreen::Duel);
  m.press(DuelAction::Connect);
  m.press(DuelAction::Connect);  // ignored while the first waits
  m.press(DuelAction::LevelUp);
  EXPECT_EQ(m.app.w().resource<ChosenLevel>().value, 2) << "the screen still works";
  // The waiting request is kept as a resource, which is still there because no answer has come.
  EXPECT_TRUE(m.app.w().contains_resource<menu::PendingConnect>());
  EXPECT_EQ(m.app.state(), AppState::Menu);

  MenuApp refused({1280, 720}, answering(menu::ResolveResult(engine::fail(std::string("refused")))));
  refused.set_screen(MenuScreen::Duel);
  refused.press(DuelAction::Connect);
  EXPECT_EQ(refused.text<DuelHintText>(), "refused") << "a ready answer acts in its own frame";
  // A refusal also ends the wait; otherwise later presses on Connect would go on being ignored.
  EXPECT_FALSE(refused.app.w().contains_resource<menu::PendingConnect>());
}

TEST(DuelScreen, TheCardsCanvasFitsA640By480Design) {
  struct Case {
    UVec2 window;
    float scale;
  };
  // The scale is the smaller of width / 640 and height / 480, but at most 1. 1280x960 would give 2
  // and is held at 1; 320x480 gives 0.5 from its width.
  for (const Case c : {Case{{1280, 960}, 1.0f}, Case{{320, 480}, 0.5f}}) {
    MenuApp m(c.window);
    m.set_screen(MenuScreen::Duel);
    for (const ecs::Entity canvas : {*ecs::query<ecs::Entity, ecs::With<DuelMenuCanvas>>(m.app.w()).single(),
                                     *ecs::query<ecs::Entity, ecs::With<ControlsMenuCanvas>>(m.app.w()).single(),
                                     *ecs::query<ecs::Entity, ecs::With<PlayOnlineCanvas>>(m.app.w()).single()}) {
      EXPECT_FLOAT_EQ(m.app.w().get<eui::UiTransform>(canvas)->scale.x, c.scale) << c.window.x;
      // The width is divided by the scale so that the scaled canvas still spans the window: 320 /
      // 0.5 = 640 units, drawn at half size.
      EXPECT_EQ(m.app.w().get<eui::Node>(canvas)->width, eui::px(c.window.x / c.scale));
    }
  }
}

}  // namespace
}  // namespace brindlemar::client
