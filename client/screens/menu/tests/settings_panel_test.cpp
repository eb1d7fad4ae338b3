// The settings panel: its arithmetic, the saved files' exact text, the texts and fills that mirror
// the settings, when its buttons act, and the panel inside the pause overlay.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/screens/menu/settings_panel.hpp"
#include "client/testing/menu_app.hpp"
#include "client/testing/support.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "core/file.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using Kind = SensitivityAction::Kind;
using mouse_sensitivity_menu::apply_action;
using test_support::MenuApp;
using test_support::ScopedEnv;
constexpr auto X = SensitivityAxis::X;
constexpr auto Y = SensitivityAxis::Y;

// The two switches default to off, so most rows below need only the factors and the link.
MouseSensitivity sens(float x, float y, bool linked, bool turn = false, bool smooth = false) {
  return {x, y, linked, turn, smooth};
}

TEST(SettingsPanel, TheSensitivityArithmetic) {
  // `slider` is the position along the track, from 0 at the left end to 1 at the right. Only the
  // slider rows give it a meaning; the others pass 0.
  struct Case {
    const char* what;
    MouseSensitivity from;
    SensitivityAction action;
    float slider;
    MouseSensitivity to;
  };
  // A step multiplies or divides by 1.1, and results are held between 0.05 and 20. From 19 a step
  // up would give 20.9 and ends at 20; from 0.05 a step down would give about 0.045 and stays.
  // While the axes are linked, a change to either one sets both.
  const Case cases[] = {
      {"a step up, linked", sens(1, 1, true), SensitivityAction::of(Kind::StepUp, X), 0, sens(1.1f, 1.1f, true)},
      {"a step down on Y alone", sens(2, 3, false), SensitivityAction::of(Kind::StepDown, Y), 0,
       sens(2, 3 / 1.1f, false)},
      {"a step clamped at the top", sens(19, 19, true), SensitivityAction::of(Kind::StepUp, X), 0, sens(20, 20, true)},
      {"a step clamped at the bottom", sens(0.05f, 4, false), SensitivityAction::of(Kind::StepDown, X), 0,
       sens(0.05f, 4, false)},
      {"the slider's left end", sens(1, 1, true), SensitivityAction::of(Kind::Slider, X), 0, sens(0.05f, 0.05f, true)},
      {"the slider's right end", sens(1, 1, true), SensitivityAction::of(Kind::Slider, Y), 1, sens(20, 20, true)},
      {"beyond the slider's end", sens(1, 2, false), SensitivityAction::of(Kind::Slider, Y), 1.7f, sens(1, 20, false)},
      {"before the slider's start", sens(1, 2, false), SensitivityAction::of(Kind::Slider, X), -3, sens(0.05f, 2, false)},
      {"linking copies X to Y", sens(3, 0.5f, false), SensitivityAction::of(Kind::ToggleLink), 0, sens(3, 3, true)},
      {"unlinking keeps both", sens(3, 3, true), SensitivityAction::of(Kind::ToggleLink), 0, sens(3, 3, false)},
      {"linking clamps X first", sens(40, 1, false), SensitivityAction::of(Kind::ToggleLink), 0, sens(20, 20, true)},
      {"the turn limit flips", sens(1, 1, true), SensitivityAction::of(Kind::ToggleTurnLimit), 0,
       sens(1, 1, true, true)},
      {"smoothing flips", sens(1, 1, true, true, true), SensitivityAction::of(Kind::ToggleSmoothing), 0,
       sens(1, 1, true, true, false)},
      {"reset", sens(7, 0.2f, false, true, true), SensitivityAction::of(Kind::Reset), 0, MouseSensitivity{}},
  };
  for (const auto& c : cases) {
    const MouseSensitivity got = apply_action(c.from, c.action, c.slider);
    // The factors are compared with a small tolerance because they come out of float arithmetic,
    // while the switches must match exactly.
    EXPECT_FLOAT_EQ(got.x, c.to.x) << c.what;
    EXPECT_FLOAT_EQ(got.y, c.to.y) << c.what;
    EXPECT_EQ(got.linked, c.to.linked) << c.what;
    EXPECT_EQ(got.turn_cap, c.to.turn_cap) << c.what;
    EXPECT_EQ(got.smoothing, c.to.smoothing) << c.what;
  }
  // The track's middle is 1.0.
  EXPECT_NEAR(apply_action(sens(3, 3, true), SensitivityAction::of(Kind::Slider, X), 0.5f).x, 1.0f, 1e-5f);
  // The fill reverses the slider's curve 0.05 * 400^t. The factor 1 is 20 times the minimum and 20
  // is the square root of 400, which gives a share of 0.5.
  EXPECT_FLOAT_EQ(mouse_sensitivity_menu::fill_share(1.0f), 0.5f);
  EXPECT_FLOAT_EQ(mouse_sensitivity_menu::fill_share(20.0f), 1.0f);
  // A factor below the minimum gives an empty bar, not a negative share.
  EXPECT_FLOAT_EQ(mouse_sensitivity_menu::fill_share(0.01f), 0.0f);
}

TEST(SettingsPanel, TheSavedFilesExactText) {
  // The file has one value per line: X, Y, the link, the turn limit and the smoothing. The factors
  // have three decimals, the switches are 0 or 1, and the last line ends with a newline too.
  EXPECT_EQ(sensitivity_file_text(MouseSensitivity{}), "1.000\n1.000\n1\n0\n0\n");
  EXPECT_EQ(sensitivity_file_text(sens(1.1f, 0.05f, false, true, true)), "1.100\n0.050\n0\n1\n1\n");
  // The factor is eight steps up from 1, and it shows that the text is rounded and not cut off:
  // 2.14358881 becomes 2.144.
  EXPECT_EQ(sensitivity_file_text(sens(2.14358881f, 20, true)), "2.144\n20.000\n1\n0\n0\n");
}

// The menu on the settings panel, with a private HOME.
struct Panel {
  // The order of the members matters because they are destroyed in reverse: first the app, then
  // the changed HOME, and last the folder that HOME pointed to.
  asset::test_support::TempDir home;
  std::optional<ScopedEnv> env;
  std::optional<MenuApp> m;
  explicit Panel(bool with_home = true) {
    // HOME is set before the app is built, so that the app never works with the real one. Without
    // a home the variable is given no value.
    env.emplace("HOME", with_home ? std::optional(home.path().string()) : std::nullopt);
    m.emplace();
    m->app.click("Controls");
  }
  std::string file(const char* name) {
    std::string error;
    return core::read_file(home.path() / ".brindlemar" / name, error).value_or("<none: " + error + ">");
  }
  const MouseSensitivity& sensitivity() { return m->app.w().resource<MouseSensitivity>(); }
  std::string label(SensitivityAxis a) {
    for (auto [t, l] : ecs::query<const eui::Text&, const SensitivityLabel&>(m->app.w()))
      if (l.axis == a) return t.value;
    return "";
  }
  // Returns the width of the axis's bar, which is its share of the track in percent.
  eui::Val fill(SensitivityAxis a) {
    for (auto [n, f] : ecs::query<const eui::Node&, const SliderFill&>(m->app.w()))
      if (f.axis == a) return n.width;
    return {};
  }
};

TEST(SettingsPanel, EightStepsUpShowAndSaveTheFactor) {
  Panel p;
  ASSERT_EQ(p.m->screen(), MenuScreen::Controls);
  EXPECT_EQ(p.label(X), "1.00x");
  // A factor of 1 lies in the middle of the track, although the range runs from 0.05 to 20.
  EXPECT_EQ(p.fill(X), eui::percent(50));
  // Eight steps give 1.1^8, about 2.1436. The label shows two decimals, 2.14, and the file three,
  // 2.144.
  for (int i = 0; i < 8; ++i) p.m->press(SensitivityAction::of(Kind::StepUp, X));
  EXPECT_EQ(p.label(X), "2.14x");
  EXPECT_EQ(p.label(Y), "2.14x") << "linked";
  // Comparing with the text made from the live setting shows that the file holds the latest press
  // and not an earlier one.
  EXPECT_EQ(p.file("mouse_sensitivity"), sensitivity_file_text(p.sensitivity()));
  EXPECT_EQ(p.file("mouse_sensitivity").substr(0, 6), "2.144\n");
  EXPECT_NEAR(std::pow(1.1, 8), p.sensitivity().x, 1e-5);
}

TEST(SettingsPanel, TheSwitchTextsFollowThePresses) {
  Panel p;
  // Collects the three texts in query order, so the expected lists below depend on the link, the
  // turn limit and the smoothing being visited in that order.
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const eui::Text& t :
         ecs::query<const eui::Text&, ecs::Or<ecs::With<LinkLabel>, ecs::With<TurnCapLabel>, ecs::With<SmoothingLabel>>>(
             p.m->app.w()))
      out.push_back(t.value);
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"Link X & Y: On", "Turn limit (original): Off", "Mouse smoothing: Off"}));
  p.m->press(SensitivityAction::of(Kind::ToggleLink));
  p.m->press(SensitivityAction::of(Kind::ToggleTurnLimit));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Link X & Y: Off", "Turn limit (original): On", "Mouse smoothing: Off"}));
  // The function that makes the labels has to agree with what the panel shows, in the same order.
  const auto labels = mouse_sensitivity_menu::sensitivity_toggle_labels(p.sensitivity());
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.end()), texts());
}

TEST(SettingsPanel, TheSliderDragsBothLinkedAxesAndTheirFills) {
  Panel p;
  const ecs::Entity track = p.m->button_with(SensitivityAction::of(Kind::Slider, X));
  ASSERT_FALSE(track.is_placeholder());
  auto& w = p.m->app.w();
  // Through the track's own transform: the panel's canvas may be scaled to fit the window.
  const auto at = [&](float t) {
    // The track's origin is its centre, so a position of 0.25 lies a quarter of the width to the
    // left of it. The transform then turns that point into window coordinates.
    const auto* cn = w.get<eui::ComputedNode>(track);
    return w.get<eui::UiGlobalTransform>(track)->affine.apply(Vec2((t - 0.5f) * cn->size.x, 0.0f));
  };
  eui::inject_cursor(w, at(0.25f));
  // The frame between the move and the press lets the interface see the pointer over the track
  // before the button goes down.
  p.m->app.frame();
  eui::inject_button(w, eui::PointerButton::Primary, true);
  p.m->app.frame();
  // The factor expected a quarter of the way along: 400^0.25 is about 4.47, which gives about
  // 0.22.
  const float quarter = 0.05f * std::pow(400.0f, 0.25f);
  EXPECT_NEAR(p.sensitivity().x, quarter, 0.05f);
  EXPECT_NEAR(p.sensitivity().y, p.sensitivity().x, 1e-6f);
  // Dragged beyond the track's right end while held: clamped to its end.
  eui::inject_cursor(w, at(1.8f));
  p.m->app.frame(2);
  EXPECT_FLOAT_EQ(p.sensitivity().x, 20.0f);
  // The drag was on the X track; Y follows because the axes are linked by default.
  EXPECT_EQ(p.label(Y), "20.00x");
  EXPECT_EQ(p.fill(X), eui::percent(100));
  EXPECT_EQ(p.fill(Y), eui::percent(100));
  eui::inject_button(w, eui::PointerButton::Primary, false);
  p.m->app.frame();
  // If the slider still followed the pointer, this position would bring the factor down to 0.05.
  eui::inject_cursor(w, at(0.0f));
  p.m->app.frame(2);
  EXPECT_FLOAT_EQ(p.sensitivity().x, 20.0f) << "released: the slider no longer follows";
}

TEST(SettingsPanel, AResetToTheDefaultsSavesOnlyAChange) {
  Panel p;
  p.m->press(SensitivityAction::of(Kind::Reset));
  // The settings already had their defaults, so the file must not even exist.
  EXPECT_EQ(p.file("mouse_sensitivity").substr(0, 6), "<none:") << "nothing changed, nothing saved";
  p.m->press(SensitivityAction::of(Kind::ToggleSmoothing));
  // This reset does change something, as the smoothing was switched on just before. It has to
  // replace the file written by that earlier press.
  p.m->press(SensitivityAction::of(Kind::Reset));
  EXPECT_EQ(p.sensitivity(), MouseSensitivity{});
  EXPECT_EQ(p.file("mouse_sensitivity"), "1.000\n1.000\n1\n0\n0\n");
}

TEST(SettingsPanel, TheCrosshairCyclesAndEachPressRewritesItsFile) {
  Panel p;
  const auto text = [&] { return p.m->text<CrosshairLabel>(); };
  EXPECT_EQ(text(), "Crosshair colour: Team tint");
  // Eight presses end on the style the test began with, which is checked after the loop. The file
  // is read after every press, so a style that was shown but not saved would be noticed.
  for (int i = 1; i <= 8; ++i) {
    p.m->press(SensitivityAction::of(Kind::CycleCrosshair));
    const std::string label(crosshair_label(p.m->app.w().resource<CrosshairStyle>()));
    // The crosshair file holds the label alone, without a newline.
    EXPECT_EQ(p.file("crosshair"), label) << i;
    EXPECT_EQ(text(), "Crosshair colour: " + label) << i;
    // One label is spelled out because the other checks compare the label function only with its
    // own result.
    if (i == 2) {
      EXPECT_EQ(label, "Half white / half team");
    }
  }
  EXPECT_EQ(p.m->app.w().resource<CrosshairStyle>(), CrosshairStyle::TeamTint);
}

TEST(SettingsPanel, WithoutHomeNothingIsWrittenAndNothingSaid) {
  Panel p(false);
  ::test_support::LogCapture log;
  p.m->press(SensitivityAction::of(Kind::CycleCrosshair));
  p.m->press(SensitivityAction::of(Kind::StepUp, X));
  // The choices still take effect for the running game; only the saving is left out.
  EXPECT_EQ(p.m->app.w().resource<CrosshairStyle>(), CrosshairStyle::Team);
  EXPECT_FLOAT_EQ(p.sensitivity().x, 1.1f);
  // Not even the settings folder may appear in the temporary home, which exists but is not named
  // by HOME here.
  EXPECT_FALSE(std::filesystem::exists(p.home.path() / ".brindlemar"));
  // A missing HOME is a normal case and must not be reported, unlike the failed write in the next
  // test.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("|warning|"), std::string::npos) << line;
}

TEST(SettingsPanel, AFileThatCannotBeWrittenIsReportedAndTheChoiceStays) {
  Panel p;
  std::filesystem::create_directories(p.home.path() / ".brindlemar/crosshair");  // a folder in the file's place
  ::test_support::LogCapture log;
  p.m->press(SensitivityAction::of(Kind::CycleCrosshair));
  // The new style stays in use although it could not be saved.
  EXPECT_EQ(p.m->app.w().resource<CrosshairStyle>(), CrosshairStyle::Team);
  const std::string path = (p.home.path() / ".brindlemar/crosshair").string();
  bool warned = false;
  // Only the start of the line is compared, since what follows the path is the reason for the
  // failure and may differ between systems.
  for (const auto& line : log.lines()) warned |= line.starts_with("|warning|could not save crosshair colour to " + path + ": ");
  EXPECT_TRUE(warned);
}

TEST(SettingsPanel, ItsButtonsActOnlyOnTheirScreen) {
  MenuApp m;
  // On the main screen the panel's buttons do nothing (pressed directly, as they are hidden).
  for (auto [e, a] : ecs::query<ecs::Entity, const SensitivityAction&>(m.app.w()))
    if (a == SensitivityAction::of(Kind::StepUp, X)) m.app.press_button(e);
  // A step that had been applied would have made this 1.1.
  EXPECT_FLOAT_EQ(m.app.w().resource<MouseSensitivity>().x, 1.0f);
  // "Controls" opens the panel only from the main screen.
  m.set_screen(MenuScreen::Solo);
  // The button is pressed through its entity because its panel is hidden on the solo screen, where
  // a click could not reach it.
  for (auto [e, a] : ecs::query<ecs::Entity, const SensitivityAction&>(m.app.w()))
    if (a == SensitivityAction::of(Kind::OpenControls)) m.app.press_button(e);
  EXPECT_EQ(m.screen(), MenuScreen::Solo);
  m.set_screen(MenuScreen::Main);
  m.app.click("Controls");
  EXPECT_EQ(m.screen(), MenuScreen::Controls);
  m.app.click("Back");
  EXPECT_EQ(m.screen(), MenuScreen::Main);
}

TEST(SettingsPanel, TheLabelsAreRefreshedOnlyWhenSomethingChanged) {
  Panel p;
  // The link label is a good witness: its text depends on the link alone, so neither idle frames
  // nor a sensitivity step should write it.
  const ecs::Entity link = *ecs::query<ecs::Entity, ecs::With<LinkLabel>>(p.m->app.w()).begin();
  const auto before = p.m->app.w().component_ticks<eui::Text>(link)->changed;
  p.m->app.frame(5);
  EXPECT_EQ(p.m->app.w().component_ticks<eui::Text>(link)->changed, before);
  p.m->press(SensitivityAction::of(Kind::StepUp, X));
  // The press does change the settings and causes a refresh, but this text comes out the same and
  // keeps its old tick.
  EXPECT_EQ(p.m->app.w().component_ticks<eui::Text>(link)->changed, before) << "only texts that differ are written";
}

TEST(SettingsPanel, ThePauseOverlayHoldsThePanelAndOpensIt) {
  // Declared before the app, so that no saved settings are read from a real home and the step
  // below writes none there.
  test_support::ScopedEnv no_home("HOME", std::nullopt);
  MenuApp m;
  m.go(AppState::InGame);
  m.app.tap(window::KeyCode::Escape);
  ASSERT_TRUE(m.app.w().resource<Paused>().value);
  m.app.click("Settings");
  EXPECT_EQ(m.screen(), MenuScreen::Controls);
  // The panel sits in a container that belongs to the pause and is switched through its display,
  // so it takes up no room while closed.
  const auto settings = *ecs::query<ecs::Entity, ecs::With<PauseSettings>>(m.app.w()).single();
  EXPECT_EQ(m.app.w().get<eui::Node>(settings)->display, eui::Display::Flex);
  // The panel's labels get their texts only after it has been built, so another frame runs before
  // they are read.
  m.app.frame();
  EXPECT_EQ(m.text<SensitivityLabel>(), "1.00x") << "a freshly built panel is filled";
  // The buttons work here as well, since they depend on the menu's screen being Controls and not
  // on the app being in the menu state.
  m.press(SensitivityAction::of(Kind::StepUp, X));
  EXPECT_FLOAT_EQ(m.app.w().resource<MouseSensitivity>().x, 1.1f);
  m.app.click("Back");
  EXPECT_EQ(m.screen(), MenuScreen::Main);
  // Back closes only the panel; the pause around it stays open.
  EXPECT_TRUE(m.app.w().resource<Paused>().value);
  EXPECT_EQ(m.app.w().get<eui::Node>(settings)->display, eui::Display::None);
}

}  // namespace
}  // namespace brindlemar::client
