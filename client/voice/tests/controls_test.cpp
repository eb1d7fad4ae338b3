// The voice controls of the settings panel and the speaking list, in a headless app.
#include <gtest/gtest.h>

#include "client/testing/flow_app.hpp"
#include "client/voice/controls.hpp"
#include "client/voice/plugin.hpp"
#include "client/voice/speaking_hud.hpp"
#include "client/voice/tests/talker.hpp"
#include "core/file.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/change.hpp"

namespace brindlemar::client::voice {
namespace {

namespace dev = engine::audio::device;
namespace eui = engine::ui;
using engine::window::KeyCode;
using engine::window::PhysicalKey;

// Checks what the voice controls show and what their buttons do. The first tests call the label,
// speaker list and colour functions directly with plain values. The rest go through ControlsApp, a
// headless app holding three buttons and three labels: a test presses a button, lets a frame run,
// then compares the label text, the VoiceSettings resource and the saved settings file. The file
// lives under a temporary HOME, so each test starts with default settings.
TEST(AsciiLabel, KeepsPrintableTextWithinItsLength) {
  struct Case {
    const char* text;
    std::size_t n;
    const char* want;
  };
  // The limit counts characters of the result, and the ~ marking a cut uses one of them: 20
  // letters at 16 give 15 letters and ~, while exactly 16 stay whole. A bad byte counts as one
  // character, so abc\xff just fits in 4. The literals are split after \xff because a hex escape
  // would otherwise swallow the A or e that follows.
  const Case cases[] = {
      {"abcdefghijklmnopqrst", 16, "abcdefghijklmno~"},
      {"abcdefghijklmnop", 16, "abcdefghijklmnop"},
      {"Bob\u2019s mic", 24, "Bob's mic"},
      {"\u2018q\u2019", 24, "'q'"},
      {"Caf\u00e9", 24, "Caf?"},
      {"012345678901234567890123456789", 24, "01234567890123456789012~"},
      {"\t\x7f", 24, "??"},
      {"\xff" "AB", 24, "?AB"},
      {"A\xe2\x80" "B", 24, "A?B"},  // a truncated sequence is one character
      {"abc\xff", 4, "abc?"},
      {"abcd\xff" "e", 4, "abc~"},
      {"", 16, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_label(c.text, c.n), c.want) << c.text;
}

TEST(VoiceLabels, Texts) {
  // Default settings mean key V, voice on and no chosen device; the expectations below rest on
  // that.
  VoiceSettings s;
  EXPECT_EQ(ptt_label(s, false), "Push-to-talk: V");
  EXPECT_EQ(ptt_label(s, true), "Push-to-talk: press a key");
  for (const auto& [key, want] : std::vector<std::pair<KeyCode, const char*>>{
           {KeyCode::Digit1, "Push-to-talk: 1"}, {KeyCode::Space, "Push-to-talk: Space"}, {KeyCode::F1, "Push-to-talk: F1"}}) {
    s.key = PhysicalKey::named(key);
    EXPECT_EQ(ptt_label(s, false), want);
  }
  EXPECT_EQ(toggle_label(s), "Voice chat: On");
  s.enabled = false;
  EXPECT_EQ(toggle_label(s), "Voice chat: Off");
  EXPECT_EQ(mic_label(s), "Microphone: Default");
}

TEST(SpeakingList, WhoIsShown) {
  // Name, id, team, speaking. The result keeps roster order, so the local player (id 3) lands
  // between the other two, and names pass through the ASCII conversion.
  const RosterPlayer roster[] = {
      {"Ann", 1, 0, true}, {"Bo", 2, 1, false}, {"Me", 3, std::nullopt, false}, {"D\u00e9", 4, 2, true}};
  EXPECT_EQ(speaking_list(roster, 3, false), (SpeakerList{{"Ann", 0}, {"D?", 2}}));
  // The local player's own row shows at once while transmitting, before the lobby reports it.
  EXPECT_EQ(speaking_list(roster, 3, true), (SpeakerList{{"Ann", 0}, {"Me", std::nullopt}, {"D?", 2}}));
  EXPECT_EQ(team_bar_colour(std::nullopt), engine::render::Color::srgba(0.957f, 0.937f, 1.0f, 1.0f));
  // A team number without a colour of its own falls back to the teamless colour.
  EXPECT_EQ(team_bar_colour(7), team_bar_colour(std::nullopt));
  EXPECT_EQ(team_bar_colour(1), engine::render::Color::srgba(0.29f, 0.498f, 0.878f, 1.0f));
}

// The menu's panel as far as voice chat sees it: three buttons with their labels.
struct ControlsApp {
  // Must stay ahead of env and app: members are built in order, so HOME points at this directory
  // before the plugin starts, and the app is gone before the directory is.
  engine::asset::test_support::TempDir home;
  ::brindlemar::client::test_support::ScopedEnv env{"HOME", home.path().string()};
  // Shared with the plugin, so a test can add devices after the app has started.
  std::shared_ptr<dev::FakeHost> host = std::make_shared<dev::FakeHost>();
  ::brindlemar::client::test_support::FlowApp app;
  // Buttons and labels share indices: 0 is the key, 1 the on/off toggle, 2 the microphone.
  engine::ecs::Entity buttons[3];
  engine::ecs::Entity labels[3];

  ControlsApp() {
    app.add(VoicePlugin{host});
    // A key capture lasts only while this screen is open, so it has to be the current one.
    app.w().insert_resource(MenuScreen::Controls);
    auto& w = app.w();
    buttons[0] = w.spawn(eui::Button{}, eui::Interaction::None, VoiceAction::RebindKey);
    buttons[1] = w.spawn(eui::Button{}, eui::Interaction::None, VoiceAction::ToggleVoice);
    buttons[2] = w.spawn(eui::Button{}, eui::Interaction::None, VoiceAction::NextMicrophone);
    labels[0] = w.spawn(eui::Text{""}, PttLabel{});
    labels[1] = w.spawn(eui::Text{""}, VoiceToggleLabel{});
    labels[2] = w.spawn(eui::Text{""}, MicLabel{});
    // The labels are spawned empty; this frame gives them their first text.
    app.frame();
  }
  void add_mic(const char* name) {
    const dev::StreamConfig c{48000, 1, dev::SampleFormat::F32, 0};
    host->add_device({.name = name, .input_configs = {c}, .default_input = c});
  }
  void press(int i) {
    app.press_button(buttons[i]);
    app.frame();
  }
  std::string label(int i) { return app.w().get<eui::Text>(labels[i])->value; }
  const VoiceSettings& settings() { return app.w().resource<VoiceSettings>(); }
  // Empty when the file can't be read, which the tests take to mean that nothing was saved.
  std::optional<std::string> file() {
    std::string error;
    return core::read_file(home.path() / ".brindlemar" / "voice", error);
  }
};

TEST(VoiceControls, MicrophoneButtonCyclesThroughTheListAndDefault) {
  ControlsApp c;
  c.add_mic("A");
  // Sits between the two microphones and has no input config, so the cycle must step over it from
  // A to B.
  c.host->add_device({.name = "speakers", .output_configs = {{48000, 2, dev::SampleFormat::F32, 0}}});
  c.add_mic("B");
  EXPECT_EQ(c.label(2), "Microphone: Default");
  c.press(2);
  EXPECT_EQ(c.label(2), "Microphone: A");
  c.press(2);
  EXPECT_EQ(c.label(2), "Microphone: B");
  // One line each for the on/off flag, the key and the device name; with the default device the
  // third line is empty.
  EXPECT_EQ(c.file(), "1\nKeyV\nB\n");
  c.press(2);
  EXPECT_EQ(c.label(2), "Microphone: Default");
  EXPECT_EQ(c.settings().device, std::nullopt);

  // A chosen device that is no longer listed: the first listed one.
  c.app.w().resource_mut<VoiceSettings>()->device = "gone";
  c.press(2);
  EXPECT_EQ(c.settings().device, "A");
}

TEST(VoiceControls, ToggleAndKeyCapture) {
  ControlsApp c;
  EXPECT_EQ(c.label(1), "Voice chat: On");
  c.press(1);
  EXPECT_EQ(c.label(1), "Voice chat: Off");
  EXPECT_EQ(c.file(), "0\nKeyV\n\n");

  struct Case {
    KeyCode key;
    KeyCode want;
    bool saved;
  };
  for (const Case k : {Case{KeyCode::Escape, KeyCode::KeyV, false}, Case{KeyCode::KeyV, KeyCode::KeyV, false},
                       Case{KeyCode::KeyB, KeyCode::KeyB, true}}) {
    // The toggle above already wrote the file. Removing it before each capture means its presence
    // afterwards proves that this capture saved: only the change to B does, not Escape or pressing
    // V again.
    std::filesystem::remove(c.home.path() / ".brindlemar" / "voice");
    c.press(0);
    EXPECT_EQ(c.label(0), "Push-to-talk: press a key");
    c.app.tap(k.key);
    EXPECT_FALSE(c.app.w().resource<VoiceState>().rebinding);
    EXPECT_EQ(c.settings().key, PhysicalKey::named(k.want));
    EXPECT_EQ(c.file().has_value(), k.saved);
  }
  EXPECT_EQ(c.label(0), "Push-to-talk: B");

  // Opening another panel ends a capture without a change.
  c.press(0);
  c.app.w().insert_resource(MenuScreen::Main);
  c.app.frame();
  EXPECT_FALSE(c.app.w().resource<VoiceState>().rebinding);
  EXPECT_EQ(c.label(0), "Push-to-talk: B");
}

TEST(VoiceControls, UnchangedLabelsAreNotRewritten) {
  ControlsApp c;
  // The change tick moves when the component is written, even with equal text, so it exposes a
  // needless rewrite that comparing strings would miss.
  const auto changed = [&] {
    auto& w = c.app.w();
    return w.component_ticks<eui::Text>(c.labels[1])->changed;
  };
  const auto before = changed();
  c.app.frame(3);
  EXPECT_EQ(changed(), before);
  // The counter-check: a real change from On to Off does move the tick.
  c.press(1);
  EXPECT_NE(changed(), before);
}

}  // namespace
}  // namespace brindlemar::client::voice
