// Voice between two clients through the lobby relay of the local game server, over real UDP on the
// loopback address: Ann's fake microphone plays a 440 Hz tone while her key is held, Bob's fake
// output plays it back at about the same level, and the lobby shows Ann speaking.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "client/hud/chat_log/log.hpp"
#include "client/testing/flow_app.hpp"
#include "client/voice/plugin.hpp"
#include "client/voice/tests/talker.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/netcode/plugin.hpp"
#include "net/client_lobby.hpp"
#include "net/client_net_plugins.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "tools/testserver/game_server.hpp"
#include "tools/testserver/lobby_host.hpp"

namespace brindlemar::client::voice {
namespace {

namespace dev = engine::audio::device;
using engine::netcode::Address;
using engine::window::KeyCode;

constexpr std::uint64_t kFrameNs = 20'000'000;  // one voice frame per game frame

struct Player {
  std::shared_ptr<dev::FakeHost> host = std::make_shared<dev::FakeHost>();
  ::brindlemar::client::test_support::FlowApp app{{.first = AppState::Menu, .frame_ns = kFrameNs}};
  std::uint64_t fed = 0;
  std::vector<float> heard;

  Player(const char* name, const Address& server, const engine::netcode::Key& key,
         const std::shared_ptr<engine::netcode::VirtualClock>& clock, std::uint64_t id) {
    app.add(VoicePlugin{host});
    app.w().init_resource<ChatLog>();
    app.add(net::ClientNetPlugins{}).add(net::ClientSessionPlugin{});
    app.w().insert_resource(engine::netcode::NetClock(clock));
    app.w().insert_resource(net::DialSetup{key, {}});
    app.w().insert_resource(net::LobbyJoin{name});
    app.w().insert_resource(net::ConnectRequest{server, id});
  }
  net::LobbyClient& lobby() { return app.w().resource<net::LobbyClient>(); }
  // After the frame: 20 ms from the microphone, 20 ms taken from the output.
  void frame() {
    app.frame();
    for (const auto& s : host->streams()) {
      if (s->state() != dev::FakeStream::State::Playing) continue;
      const auto& c = s->config();
      const std::size_t frames = c.sample_rate / 50;
      if (s->is_input()) {
        s->feed<std::int16_t>(test_support::tone_block<std::int16_t>(fed, frames, c.sample_rate, c.channels, 0.5f));
        fed += frames;
      } else {
        for (float x : s->render<float>(frames)) heard.push_back(x);
      }
    }
  }
};

float peak(const std::vector<float>& samples, std::size_t from) {
  float p = 0.0f;
  for (std::size_t i = from; i < samples.size(); ++i) p = std::max(p, std::abs(samples[i]));
  return p;
}

// What one channel of interleaved samples holds at one frequency: the amplitude of that component
// and its share of the energy, so noise or a wrong rate cannot pass on level alone. Measured over
// 100 ms windows and the median taken, so one concealed packet cannot spoil the whole span.
struct Tone {
  double amplitude = 0.0;
  double share = 0.0;
};
Tone tone_in(const std::vector<float>& interleaved, std::size_t channels, std::size_t first_frame,
             std::size_t end_frame, double rate, double hz) {
  const auto window = static_cast<std::size_t>(rate / 10.0);
  std::vector<double> amplitudes, shares;
  for (std::size_t w = first_frame; w + window <= end_frame; w += window) {
    double re = 0.0, im = 0.0, energy = 0.0;
    for (std::size_t f = w; f < w + window; ++f) {
      const double x = interleaved[f * channels];
      const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate;
      re += x * std::cos(phase);
      im += x * std::sin(phase);
      energy += x * x;
    }
    const double amplitude = 2.0 * std::hypot(re, im) / static_cast<double>(window);
    amplitudes.push_back(amplitude);
    // A sine of amplitude a carries a^2 / 2 of power per sample.
    shares.push_back(energy > 0.0 ? amplitude * amplitude / 2.0 / (energy / static_cast<double>(window)) : 0.0);
  }
  if (amplitudes.empty()) return {};
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return {median(amplitudes), median(shares)};
}

// Sign changes a second on one channel: about twice the frequency for a clean tone.
double crossings_per_second(const std::vector<float>& interleaved, std::size_t channels, std::size_t first_frame,
                            std::size_t end_frame, double rate) {
  std::size_t changes = 0;
  for (std::size_t f = first_frame + 1; f < end_frame; ++f)
    if ((interleaved[(f - 1) * channels] < 0.0f) != (interleaved[f * channels] < 0.0f)) ++changes;
  return static_cast<double>(changes) * rate / static_cast<double>(end_frame - first_frame);
}

}  // namespace

TEST(VoiceRelay, AHeldKeyIsHeardOnTheOtherClient) {
  engine::asset::test_support::TempDir home;
  ::brindlemar::client::test_support::ScopedEnv env{"HOME", home.path().string()};
  auto clock = std::make_shared<engine::netcode::VirtualClock>();
  const auto key = engine::netcode::Key::random();
  engine::app::App server;
  server.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  testserver::GameServerConfig game;
  server.add_plugins(testserver::GameServerPlugin{game}, testserver::LobbyHostPlugin{testserver::LobbyHostConfig{}, game});
  server.insert_resource(engine::netcode::NetClock(clock));
  auto socket = engine::netcode::UdpTransport::open(Address::ipv4_loopback(0));
  ASSERT_TRUE(socket) << socket.error().text;
  const Address address = socket.value()->local_address();
  engine::netcode::ServerConfig config;
  config.private_key = key;
  engine::netcode::start_server(server.world(), std::move(socket.value()), std::move(config));

  Player ann("Ann", address, key, clock, 71);
  Player bob("Bob", address, key, clock, 72);
  const dev::StreamConfig mic{48000, 1, dev::SampleFormat::I16, 0};
  ann.host->add_device({.name = "mic", .input_configs = {mic}, .default_input = mic});
  ann.host->set_default_input(0);
  const dev::StreamConfig speakers{44100, 2, dev::SampleFormat::F32, 0};
  bob.host->add_device({.name = "speakers", .output_configs = {speakers}, .default_output = speakers});
  bob.host->set_default_output(0);

  int frames_run = 0;
  const auto run_until = [&](auto done, int frames) {
    for (int i = 0; i < frames && !done(); ++i, ++frames_run) {
      clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(kFrameNs)});
      for (int s = 0; s < 2; ++s) server.update();  // the server steps at 60 Hz, the players at 50
      ann.frame();
      bob.frame();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return done();
  };
  ASSERT_TRUE(run_until([&] { return ann.lobby().snapshot && bob.lobby().snapshot &&
                                     bob.lobby().snapshot->players.size() == 2; },
                        600));
  const std::uint64_t ann_id = ann.lobby().snapshot->you;
  const std::size_t quiet = bob.heard.size();
  EXPECT_LT(peak(bob.heard, 0), 0.01f) << "nothing plays before Ann speaks";

  ann.app.key(KeyCode::KeyV);
  const auto ann_speaks = [&] {
    const auto* row = bob.lobby().snapshot->find(ann_id);
    return row && row->speaking;
  };
  const int pressed_at = frames_run;
  EXPECT_TRUE(run_until(ann_speaks, 100)) << "the lobby sees Ann speaking";
  const int speaking_after = frames_run - pressed_at;
  run_until([] { return false; }, 75);  // 1.5 s of tone
  const float level = peak(bob.heard, quiet);
  EXPECT_NEAR(level, 0.5f, 0.12f) << "Bob hears the tone at about its level";
  // The held span, from 100 ms after the tone first reaches Bob to the key going up.
  const std::size_t held_end = bob.heard.size() / 2;
  std::size_t onset = quiet / 2;
  while (onset < held_end && std::abs(bob.heard[onset * 2]) < 0.05f) ++onset;
  const std::size_t held_from = onset + 4410;
  ASSERT_GT(held_end, held_from + 44100) << "at least a second of tone reached Bob";
  const Tone heard = tone_in(bob.heard, 2, held_from, held_end, 44100.0, 440.0);
  const double crossings = crossings_per_second(bob.heard, 2, held_from, held_end, 44100.0);
  EXPECT_NEAR(heard.amplitude, 0.5, 0.1) << "the 440 Hz component";
  EXPECT_GT(heard.share, 0.9) << "the heard sound is the tone";
  EXPECT_NEAR(crossings, 880.0, 20.0);

  ann.app.key(KeyCode::KeyV, false);
  EXPECT_TRUE(run_until([&] { return !ann_speaks(); }, 100));
  run_until([] { return false; }, 25);  // what was still buffered plays out
  const std::size_t after = bob.heard.size();
  run_until([] { return false; }, 25);
  EXPECT_LT(peak(bob.heard, after), 0.01f) << "silence once the key is up and the buffer drained";
  std::printf("voice relay: Bob's peak %.3f, 440 Hz amplitude %.3f holding %.1f%% of the energy, %.1f sign changes/s "
              "over %.2f s, for Ann's 0.5 tone; Bob's lobby showed her speaking %d frames after the press\n",
              level, heard.amplitude, 100.0 * heard.share, crossings,
              static_cast<double>(held_end - held_from) / 44100.0, speaking_after);
}

}  // namespace brindlemar::client::voice
