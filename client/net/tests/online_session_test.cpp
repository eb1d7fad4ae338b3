// The client's session against a server that misbehaves, over the in-memory network on one virtual
// clock, with the client's status line and mirroring: a server that falls silent after the connection
// drops the link ten seconds later with the drop's line, and a flood of cues, snapshots and lobby
// events holding bytes outside their ranges is taken in without harm.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "client/net/mirroring.hpp"
#include "client/net/net_plugin.hpp"
#include "client/net/status.hpp"
#include "engine/app/state.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/ui/text.hpp"
#include "net/client_lobby.hpp"
#include "net/client_net_plugins.hpp"
#include "net/dial.hpp"
#include "net/lobby_registry.hpp"
#include "net/projectile_copies.hpp"
#include "net/protocol_plugin.hpp"
#include "net/registry.hpp"
#include "net/session.hpp"

namespace brindlemar::client {
namespace {

using engine::ecs::Entity;
using engine::netcode::Address;

// Server and client run as two apps in one process, joined by one MemoryNetwork and reading one
// VirtualClock that moves only inside frame(). A test calls connect() first, then sends messages
// or stops the server, and runs more frames to see what the client made of it. The apps are
// declared last, so they are destroyed before the network and the clock.
class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace engine::app;
    server.insert_resource(TimeUpdateStrategy::manual(kFrame));
    server.add_plugins(engine::netcode::NetServerPlugin{}, net::ProtocolPlugin{}, net::player_input_plugin());
    server.insert_resource(engine::netcode::NetClock(clock));
    engine::netcode::ServerConfig config;
    // The same random key goes into the client's DialSetup below, so both ends agree on it.
    config.private_key = key;
    engine::netcode::start_server(server.world(), network.open(server_address), std::move(config));

    client.insert_resource(TimeUpdateStrategy::manual(kFrame));
    client.add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{});
    client.insert_resource(engine::netcode::NetClock(clock));
    client.init_resource<NetStatus>();
    client.init_resource<DuelStatus>();
    client.insert_resource(engine::app::State<AppState>{AppState::InGame});  // the status line is the match view's
    // This and ActiveTeams start at their defaults, which the flood test compares with at the end
    // to show that no bad match state was mirrored.
    client.insert_resource(sim::MatchState{});
    client.insert_resource(sim::ActiveTeams{});
    client.add_observer(net_glue::on_connected);
    client.add_observer(net_glue::on_disconnected);
    client.add_systems(Update, mirror_match_state);
    client.add_systems(Update, mirror_duel_phase);
    net::DialSetup setup;
    setup.key = key;
    // The dialled address is ignored: the callback only opens the client's own end, always at the
    // same fixed address.
    setup.open_transport = [this](const Address&) -> engine::Result<std::unique_ptr<engine::netcode::Transport>> {
      return network.open(Address::ipv4(10, 0, 0, 2, 5000));
    };
    client.insert_resource(std::move(setup));
  }

  // With server_runs false the clock and the client still advance but the server app is not
  // updated, which is how a test makes it fall silent without closing anything.
  void frame(int n = 1, bool server_runs = true) {
    for (int i = 0; i < n; ++i) {
      clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(kFrame)});
      if (server_runs) server.update();
      client.update();
    }
  }
  // Needs the ClientLink resource, so call it only once a dial has created one.
  Entity link() { return client.world().resource<net::ClientLink>().link; }
  bool connected() {
    // The resource is tested first because link() reads it; before the first dial the answer is
    // simply false.
    return client.world().contains_resource<net::ClientLink>() &&
           client.world().has<engine::netcode::Connected>(link());
  }
  bool connect() {
    client.insert_resource(net::ConnectRequest{server_address, 7});
    // Gives up after 120 frames, so a failed handshake ends the test instead of hanging it.
    for (int i = 0; i < 120 && !connected(); ++i) frame();
    return connected();
  }
  std::vector<std::string> status_lines() {
    std::vector<std::string> out;
    for (const engine::ui::Text& text :
         engine::ecs::query<const engine::ui::Text&, engine::ecs::With<NetStatusText>>(client.world()))
      out.push_back(text.value);
    return out;
  }
  // M is spelled out when the wire type differs from the argument, as with a LobbySnapshot sent as
  // a LobbyEvent; those calls also name LobbyChannel in place of the default.
  template <typename M, typename Channel = net::StateChannel>
  void send(const M& message) {
    engine::netcode::MessageSender<M> sender(server.world());
    sender.template send_to_all<Channel>(message);
  }

  static constexpr std::uint64_t kFrame = engine::app::kFixedStepNs;
  std::shared_ptr<engine::netcode::VirtualClock> clock = std::make_shared<engine::netcode::VirtualClock>();
  engine::netcode::MemoryNetwork network;
  engine::netcode::Key key = engine::netcode::Key::random();
  Address server_address = Address::ipv4(10, 0, 0, 1, 10601);
  engine::app::App server;
  engine::app::App client;
};

TEST_F(HostileServer, ASilentServerDropsTheLinkAfterTenSecondsWithTheDropsLine) {
  ASSERT_TRUE(connect());
  frame(30);
  ASSERT_TRUE(status_lines().empty());

  // From now on the server sends nothing at all, not even keep-alives.
  frame(9 * 60 + 30, false);
  // At sixty frames a second, 570 silent frames are 9.5 seconds; the next 60 make it 10.5, so the
  // ten-second limit falls between the two checks.
  EXPECT_TRUE(connected()) << "still within ten seconds";
  frame(60, false);
  ASSERT_FALSE(connected());
  // The reason is read from the link entity itself, which therefore has to outlive the drop.
  const auto* dropped = client.world().get<engine::netcode::Disconnected>(link());
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->reason, engine::netcode::DisconnectReason::ConnectionTimedOut);
  EXPECT_TRUE(client.world().has<net::WasConnected>(link()));
  EXPECT_EQ(status_lines(), std::vector<std::string>{"Disconnected from server: connection timed out"});
  // The session never dials again by itself.
  frame(120, false);
  EXPECT_EQ(status_lines().size(), 1u);
}

TEST_F(HostileServer, AFloodOfOutOfRangeCuesSnapshotsAndLobbyEventsIsSurvived) {
  ASSERT_TRUE(connect());
  net::LobbySnapshot good;
  good.you = 7;
  good.players = {{7, "Ann", std::uint8_t{0}, 1, 5, false, true, false, false}};
  send<net::LobbyEvent, net::LobbyChannel>(good);
  frame(10);
  // Without a sound snapshot in place first, the final comparison with it would prove nothing.
  ASSERT_TRUE(client.world().resource<net::LobbyClient>().snapshot);

  // The fixed seed repeats the same flood on every run.
  std::mt19937_64 random(5);
  // The lowest bit is forced on and the top bit off, so the entity bits are never zero.
  const auto unknown = [&] { return Entity::from_bits((random() | 1u) & ~(std::uint64_t{1} << 63)); };
  // Finite, but close to the largest float, so even doubling it overflows to infinity.
  const float huge = 3.0e38f;
  for (int f = 0; f < 60; ++f) {
    for (int i = 0; i < 40; ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(random());
      send(net::SpellCue{net::SpellCue::Bounce{unknown(), {huge, -huge, huge}, {0.0f, 0.0f, 0.0f}, 255,
                                               net::CastIdentityBytes{b, std::uint8_t(200)}}});
      send(net::SpellCue{net::SpellCue::PoolBias{unknown(), 255, true, 255, 255, std::uint8_t(b | 3), true}});
      send(net::SpellCue{net::SpellCue::Hit{std::uint16_t(65535), unknown(), unknown(), {}, 255, std::nullopt, {}}});
      send(net::RuneTriggerCue{random(), static_cast<std::uint16_t>(random()), {huge, 0.0f, 0.0f}, unknown(),
                               unknown(), 255});
      send(net::RuneCapNotice{random(), b});
      send(net::PlayerDeathCue{unknown(), unknown()});
      // The first byte runs from 3 to 252 and never hits 0, 1 or 2: b = 255 gives 3 + 5 = 8. The
      // mask 0xF8 leaves the three lowest bits clear.
      send(net::MatchStateMsg{static_cast<std::uint8_t>(3 + b % 250), b, huge, huge, -huge, 0xF8});
      send(net::DuelPhaseMsg{b, 255, 255, 255, b, 255, 65535, 65535, 255});
      net::ProjectileState projectile;
      projectile.projectile = random();
      projectile.position = {huge, huge, huge};
      send(projectile);
      send(net::ProjectileEnd{random()});
    }
    for (int i = 0; i < 5; ++i) {
      net::LobbySnapshot bad = good;
      bad.players[0].team = static_cast<std::uint8_t>(3 + random() % 250);
      send<net::LobbyEvent, net::LobbyChannel>(bad);
      // Or-ing with 8 sets a bit that 7 lacks, so the sender is never the one player in the good
      // snapshot.
      send<net::LobbyEvent, net::LobbyChannel>(
          net::ChatLine{net::ChatChannel::Lobby, random() | 8, std::string(300, '\n'), std::string(600, 'x')});
    }
    frame();
  }
  frame(120);

  // Still connected, everything drained, and nothing out of range taken in.
  ASSERT_TRUE(connected());
  auto& w = client.world();
  const auto& stats = *w.get<engine::netcode::LinkStats>(link());
  // The loops send 60 x 40 x 10 = 24000 cues and states plus 600 lobby events, so the bound leaves
  // room for some that do not arrive.
  EXPECT_GT(stats.messages_received, 20000u) << "the flood arrived";
  const auto& lobby = w.resource<net::LobbyClient>();
  ASSERT_TRUE(lobby.snapshot);
  // None of the 300 snapshots with a bad team may have replaced the good one.
  EXPECT_EQ(*lobby.snapshot, good);
  EXPECT_TRUE(lobby.chat.empty());
  EXPECT_EQ(w.resource<sim::MatchState>(), sim::MatchState{});
  EXPECT_EQ(w.resource<sim::ActiveTeams>(), sim::ActiveTeams{});
  // The duel banner reads one line of the last status, with no team name looked up out of range.
  const auto* banner_status = w.resource<DuelStatus>().status ? &*w.resource<DuelStatus>().status : nullptr;
  // Unlike the match state, the duel phase is stored despite its odd bytes, so the banner has to
  // cope with them.
  ASSERT_NE(banner_status, nullptr);
  for (const engine::ui::Text& text : engine::ecs::query<const engine::ui::Text&, engine::ecs::With<DuelBannerText>>(w))
    EXPECT_EQ(text.value, duel_banner_line(*banner_status));

  // A sound state after the flood is mirrored as usual.
  send(net::MatchStateMsg{0, 3, 0.0f, 12.0f, 600.0f, 0b011});
  frame(10);
  EXPECT_EQ(w.resource<sim::MatchState>().elapsed, 12.0f);
  // The mask 0b011 has its third bit clear, which leaves Yellow out.
  EXPECT_FALSE(w.resource<sim::ActiveTeams>().contains(sim::Team::Yellow));
}

}  // namespace
}  // namespace brindlemar::client
