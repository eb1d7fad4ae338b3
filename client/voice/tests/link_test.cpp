// Voice chat in a running app: push-to-talk into lobby commands and voice frames, the failure
// notices, received frames played on the output, and the speaking list of a match.
#include <gtest/gtest.h>

#include "client/hud/chat_log/log.hpp"
#include "client/testing/flow_app.hpp"
#include "client/voice/plugin.hpp"
#include "client/voice/speaking_hud.hpp"
#include "client/voice/tests/talker.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ui/node.hpp"
#include "net/client_lobby.hpp"

namespace brindlemar::client::voice {
namespace {

namespace dev = engine::audio::device;
using engine::window::KeyCode;

// Runs the voice plugin inside a headless app and checks both directions. VoiceApp advances the
// game by 20 ms per frame and then feeds the fake microphone the same span of tone; tests hold or
// release the key and drain the lobby commands and voice frames that result. Each message type has
// its own cursor, which moves on as it reads, so a drain returns only what is new since the last
// one. For the other direction, received frames are written as messages and the fake output is
// rendered. The last test follows the speaking list's rows during a match.
template <typename M>
std::vector<M> drain(engine::ecs::World& w, engine::ecs::MessageCursor& cursor) {
  std::vector<M> out;
  for (const auto& m : w.resource<engine::ecs::Messages<M>>().read(cursor)) out.push_back(m);
  return out;
}

struct VoiceApp {
  engine::asset::test_support::TempDir home;
  ::brindlemar::client::test_support::ScopedEnv env{"HOME", home.path().string()};
  std::shared_ptr<dev::FakeHost> host = std::make_shared<dev::FakeHost>();
  ::brindlemar::client::test_support::FlowApp app;
  engine::ecs::MessageCursor outbox, voice;
  // Sample frames fed so far. It gives each block its start position, so the tone continues
  // without a jump.
  std::uint64_t fed = 0;
  float level = 0.5f;

  // 20'000'000 ns is 20 ms, one voice block per game frame.
  explicit VoiceApp(AppState first = AppState::Menu) : app({.first = first, .frame_ns = 20'000'000}) {
    app.add(VoicePlugin{host});
    // The short microphone notice is written to this log.
    app.w().init_resource<ChatLog>();
  }
  void join(std::uint64_t you, std::vector<net::LobbyPlayer> players) {
    net::LobbyClient lobby;
    // The snapshot is what counts as being in a lobby; a client without one sends nothing.
    lobby.snapshot = net::LobbySnapshot{};
    lobby.snapshot->you = you;
    lobby.snapshot->players = std::move(players);
    app.w().insert_resource(std::move(lobby));
  }
  void add_mic(dev::StreamConfig c) {
    host->add_device({.name = "mic", .input_configs = {c}, .default_input = c});
    // The device just added is last in the list, so its index is the size less one.
    host->set_default_input(host->devices().size() - 1);
  }
  // One 20 ms frame, then 20 ms from the microphone.
  void frame() {
    // The app goes first, so what is fed below is only seen in the next frame. A stream opened in
    // this frame gets its first samples right after it.
    app.frame();
    for (const auto& s : host->streams()) {
      if (!s->is_input() || s->state() != dev::FakeStream::State::Playing) continue;
      const auto& c = s->config();
      // A fiftieth of a second: 882 frames at 44100 Hz, 960 at 48000 Hz.
      const std::size_t frames = c.sample_rate / 50;
      s->feed<std::int16_t>(test_support::tone_block<std::int16_t>(fed, frames, c.sample_rate, c.channels, level));
      fed += frames;
    }
  }
  std::vector<net::LobbyOutbox> commands() { return drain<net::LobbyOutbox>(app.w(), outbox); }
  std::vector<net::VoiceOut> frames() { return drain<net::VoiceOut>(app.w(), voice); }
};

// Has a value only when there is exactly one command and it is a Speaking one, so a comparison
// with true or false also fails on missing, extra or different commands.
std::optional<bool> speaking(const std::vector<net::LobbyOutbox>& cmds) {
  if (cmds.size() != 1) return std::nullopt;
  const auto* s = cmds[0].command.get_if<net::LobbyCommand::Speaking>();
  return s ? std::optional(s->speaking) : std::nullopt;
}

TEST(VoiceLink, HoldingTheKeySpeaksSendsAndStops) {
  VoiceApp v;
  // Neither the rate nor the channel count matches the 48 kHz mono that is encoded, so capture has
  // to convert both.
  v.add_mic({44100, 2, dev::SampleFormat::I16, 0});
  v.join(5, {{.id = 5, .name = "me"}});
  v.app.key(KeyCode::KeyV);
  v.frame();
  EXPECT_EQ(speaking(v.commands()), true);
  // The microphone delivers its first samples after this frame, so the lobby learns of the speaker
  // before any voice is sent.
  EXPECT_TRUE(v.frames().empty());
  std::vector<net::VoiceOut> sent;
  for (int i = 0; i < 75; ++i) {  // 1.5 s
    v.frame();
    EXPECT_TRUE(v.commands().empty());
    for (auto& f : v.frames()) sent.push_back(std::move(f));
  }
  // 75 frames could give 75 packets; two may be missing while capture and conversion fill up.
  ASSERT_GE(sent.size(), 73u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].talker, 0u);
    // Numbers start at 0 and have no gaps, since the receiver conceals every missing one.
    EXPECT_EQ(sent[i].seq, i);
    // 60 bytes per 20 ms is a constant 24 kbit/s.
    EXPECT_EQ(sent[i].packet.size(), 60u);
  }
  v.app.key(KeyCode::KeyV, false);
  v.frame();
  EXPECT_EQ(speaking(v.commands()), false);
  EXPECT_TRUE(v.frames().empty());
}

TEST(VoiceLink, NothingOutsideALobby) {
  VoiceApp v;
  v.add_mic({48000, 1, dev::SampleFormat::I16, 0});
  v.app.key(KeyCode::KeyV);
  for (int i = 0; i < 5; ++i) v.frame();
  // A client without a snapshot must behave just like no client at all.
  v.app.w().insert_resource(net::LobbyClient{});  // no snapshot yet
  for (int i = 0; i < 5; ++i) v.frame();
  EXPECT_TRUE(v.commands().empty());
  EXPECT_TRUE(v.frames().empty());
  // The microphone isn't even opened, although the key is held.
  EXPECT_TRUE(v.host->streams().empty());
}

TEST(VoiceLink, ASilentMicrophoneIsReportedOnceInBothLogs) {
  VoiceApp v;
  v.add_mic({48000, 1, dev::SampleFormat::I16, 0});
  // The stream runs and delivers samples, but all of them are zero.
  v.level = 0.0f;
  v.join(5, {{.id = 5, .name = "me"}});
  // The second press, another 1.5 s of silence, must not add to either log.
  for (int press = 0; press < 2; ++press) {
    v.app.key(KeyCode::KeyV);
    for (int i = 0; i < 75; ++i) v.frame();
    v.app.key(KeyCode::KeyV, false);
    v.frame();
    v.frame();
  }
  const auto& chat = v.app.w().resource<net::LobbyClient>().chat;
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0].text, "Microphone unavailable - check System Settings > Privacy > Microphone");
  // An empty name: the notice has no player as its sender.
  EXPECT_EQ(chat[0].name, "");
  const auto& log = v.app.w().resource<ChatLog>().lines;
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "Microphone unavailable (see Settings)");
  EXPECT_TRUE(v.app.w().resource<VoiceState>().mic_failed);
}

TEST(VoiceLink, ReceivedFramesPlayOnTheOutput) {
  VoiceApp v;
  const dev::StreamConfig out{44100, 2, dev::SampleFormat::F32, 0};
  v.host->add_device({.name = "speakers", .output_configs = {out}, .default_output = out});
  v.host->set_default_output(0);
  OpusVoiceEncoder enc;
  std::vector<std::uint8_t> bytes;
  std::vector<float> rendered;
  for (int f = 0; f < 50; ++f) {
    const auto block = test_support::tone_block<float>(static_cast<std::uint64_t>(f) * 960, 960, 48000, 1, 0.5f);
    ASSERT_TRUE(enc.encode(block, bytes));
    // Written before the frame runs, so the plugin can read it in that same frame.
    v.app.w().write_message(net::VoiceIn{9, static_cast<std::uint16_t>(f), bytes});
    v.frame();
    // Taking 882 frames at 44.1 kHz matches the 960 samples sent at 48 kHz: both are 20 ms, so the
    // queue neither grows nor runs dry over the second of tone.
    for (const auto& s : v.host->streams())
      if (!s->is_input())
        for (float x : s->render<float>(882)) rendered.push_back(x);
  }
  float peak = 0.0f;
  for (float x : rendered) peak = std::max(peak, std::abs(x));
  // The tolerance leaves room for Opus, which doesn't keep the waveform exactly.
  EXPECT_NEAR(peak, 0.5f, 0.1f);
}

TEST(SpeakingHud, RowsFollowTheSpeakersAndRebuildOnlyOnChange) {
  VoiceApp v(AppState::InGame);
  v.add_mic({48000, 1, dev::SampleFormat::F32, 0});
  v.join(5, {{.id = 5, .name = "me", .team = 0}, {.id = 6, .name = "Bo", .team = std::nullopt, .speaking = true}});
  v.frame();
  auto& w = v.app.w();
  // The rows are the direct children of the SpeakingHud entity, and a row's first child is its
  // team bar.
  const auto rows = [&] {
    std::vector<engine::ecs::Entity> out;
    for (auto [e, children] : engine::ecs::query<engine::ecs::Entity, const engine::ecs::Children&,
                                                 engine::ecs::With<SpeakingHud>>(w))
      for (auto c : children) out.push_back(c);
    return out;
  };
  const auto first = rows();
  ASSERT_EQ(first.size(), 1u);
  const auto* bar_children = w.get<engine::ecs::Children>(first[0]);
  ASSERT_NE(bar_children, nullptr);
  EXPECT_EQ(w.get<engine::ui::BackgroundColor>((*bar_children)[0])->color, team_bar_colour(std::nullopt));
  v.frame();
  v.frame();
  // Compares entities, not text: rows despawned and spawned again would have other ids even if
  // they looked the same.
  EXPECT_EQ(rows(), first);  // nothing changed, nothing rebuilt
  v.app.key(KeyCode::KeyV);
  v.frame();
  EXPECT_EQ(rows().size(), 2u);  // the own row at once
  v.app.key(KeyCode::KeyV, false);
  // Both reasons for a row end together: the key is up, and the lobby no longer reports Bo as
  // speaking.
  w.resource_mut<net::LobbyClient>()->snapshot->players[1].speaking = false;
  v.frame();
  EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace brindlemar::client::voice
