// Voice between two clients through the lobby relay of the local game server, over real UDP on the
// loopback address: Ann's fake microphone plays a 440 Hz tone while her key is held, Bob's fake
// output plays it back at about the same level, and the lobby shows Ann speaking.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "client/chat_log/log.hpp"
#include "client/tests/flow_app.hpp"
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

  const auto run_until = [&](auto done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) {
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
  EXPECT_TRUE(run_until(ann_speaks, 100)) << "the lobby sees Ann speaking";
  run_until([] { return false; }, 75);  // 1.5 s of tone
  const float level = peak(bob.heard, quiet);
  EXPECT_NEAR(level, 0.5f, 0.12f) << "Bob hears the tone at about its level";

  ann.app.key(KeyCode::KeyV, false);
  EXPECT_TRUE(run_until([&] { return !ann_speaks(); }, 100));
  run_until([] { return false; }, 25);  // what was still buffered plays out
  const std::size_t after = bob.heard.size();
  run_until([] { return false; }, 25);
  EXPECT_LT(peak(bob.heard, after), 0.01f) << "silence once the key is up and the buffer drained";
  std::printf("voice relay: Bob's peak %.3f for Ann's 0.5 tone\n", level);
}

}  // namespace brindlemar::client::voice
