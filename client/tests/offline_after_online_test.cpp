// Online play left by each of its ways out, then an offline demo started from the main menu, in the
// assembled program (headless) against a server over the in-memory network on one virtual clock: a
// refused join, a dial that times out, a lobby whose server drops the player, and a lobby left with
// Leave. Each walk first plays an offline demo, then the online case, then the demo again, which
// must have its local player and its bots, and nothing of the online session may be left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/base/app_state.hpp"
#include "client/app/assembly.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/testing/clicks.hpp"
#include "client/testing/support.hpp"
#include "engine/app/state.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"
#include "net/client_lobby.hpp"
#include "net/dial.hpp"
#include "net/lobby_registry.hpp"
#include "net/protocol_plugin.hpp"
#include "net/registry.hpp"
#include "net/session.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {
namespace {

using engine::netcode::Address;
using engine::window::KeyCode;
using engine::window::NamedKey;

enum class Answer { Refuse, Lobby };

// What the server does with a hello: refuse the join, or take the player into a lobby of one.
struct Hosting {
  Answer answer = Answer::Lobby;
  bool drop = false;  // the server hangs up on its clients
};

struct HelloLink {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::netcode::RemoteClient&,
                                     engine::netcode::MessageReceiver<net::ClientHello>&>;
  engine::ecs::Entity link;
  const engine::netcode::RemoteClient& client;
  engine::ecs::Mut<engine::netcode::MessageReceiver<net::ClientHello>> hellos;
};

void host(engine::ecs::World& world) {
  const Hosting hosting = world.resource<Hosting>();
  std::vector<std::pair<engine::ecs::Entity, std::uint64_t>> greeted;
  for (auto row : engine::ecs::query<HelloLink>(world)) {
    bool hello = false;
    row.hellos->drain([&](net::ClientHello&) { hello = true; });
    if (hello) greeted.emplace_back(row.link, row.client.id);
  }
  for (const auto& [link, id] : greeted) {
    if (hosting.answer == Answer::Refuse) {
      engine::netcode::MessageSender<net::JoinRefused>(world).send<net::StateChannel>(link, net::JoinRefused::LobbyFull{6});
      continue;
    }
    net::LobbySnapshot lobby;
    lobby.you = id;
    lobby.players.push_back(net::LobbyPlayer{id, "Ann"});
    lobby.max_players = 6;
    engine::netcode::MessageSender<net::LobbyEvent>(world).send<net::LobbyChannel>(link, net::LobbyEvent{lobby});
  }
  if (hosting.drop) {
    std::vector<engine::ecs::Entity> links;
    for (const engine::ecs::Entity e : engine::ecs::query<engine::ecs::Entity, engine::ecs::With<engine::netcode::RemoteClient>>(world))
      links.push_back(e);
    for (const auto e : links) world.insert(e, engine::netcode::Disconnect{});
    world.resource_mut<Hosting>()->drop = false;
  }
}

class OfflineAfterOnline : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace engine::app;
    server.insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
    server.add_plugins(engine::netcode::NetServerPlugin{}, net::ProtocolPlugin{}, net::player_input_plugin());
    server.insert_resource(engine::netcode::NetClock(clock));
    server.init_resource<Hosting>();
    server.add_systems(Update, host);
    engine::netcode::ServerConfig config;
    config.private_key = key;
    engine::netcode::start_server(server.world(), network.open(server_address), std::move(config));

    test_support::Vars env{{"BRINDLEMAR_PIPELINE_WARMUP", "0"},
                           {"BRINDLEMAR_COUNTDOWN", "0"},
                           {"BRINDLEMAR_SERVER", server_address.to_string()}};
    auto built = build_app(test_support::args_of({}), test_support::headless_defaults(), std::nullopt,
                           Env(std::move(env)), no_tools);
    ASSERT_TRUE(built) << built.error().message;
    game = std::move(*built);
    game->insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
    game->insert_resource(engine::netcode::NetClock(clock));
    net::DialSetup setup;
    setup.key = key;
    setup.open_transport = [this](const Address&) -> engine::Result<std::unique_ptr<engine::netcode::Transport>> {
      return network.open(Address::ipv4(10, 0, 0, 2, static_cast<std::uint16_t>(5000 + ++dials)));
    };
    game->insert_resource(std::move(setup));
    ASSERT_TRUE(until([&] { return state() == AppState::Menu; }, 30));
  }

  engine::ecs::World& w() { return game->world(); }
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(engine::app::kFixedStepNs)});
      server.update();
      game->update();
    }
  }
  template <typename F>
  bool until(F done, int frames) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  AppState state() { return w().resource<engine::app::State<AppState>>().current; }
  // Presses the shown button with that label as a click does, once it is shown.
  void press(const std::string& label) {
    engine::ecs::Entity button = engine::ecs::Entity::PLACEHOLDER;
    const bool found = until([&] { return !(button = test_support::visible_button(w(), label)).is_placeholder(); }, 120);
    ASSERT_TRUE(found) << "no button \"" << label << "\"";
    engine::ui::press_button(w(), button);
    frame();
    engine::ui::release_buttons(w());
    frame();
  }
  void press_key(KeyCode code, NamedKey named) {
    auto pressed = engine::window::KeyboardInput::press(code, engine::window::LogicalKey::name(named));
    pressed.window = *engine::window::primary_window(w());
    w().write_message(pressed);
    frame();
    auto released = engine::window::KeyboardInput::release(code, engine::window::LogicalKey::name(named));
    released.window = pressed.window;
    w().write_message(released);
    frame(2);
  }
  std::size_t players() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto e : engine::ecs::query<engine::ecs::Entity, engine::ecs::With<sim::Player>>(w())) ++n;
    return n;
  }
  std::size_t local_players() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto e :
         engine::ecs::query<engine::ecs::Entity, engine::ecs::With<sim::Player>, engine::ecs::With<LocalPlayer>>(w()))
      ++n;
    return n;
  }
  // Start Demo through its steps onto the demo arena: the local player and eight bots, still there a
  // while later.
  void play_offline_demo() {
    ASSERT_TRUE(until([&] { return state() == AppState::Menu; }, 120));
    press("Start Demo");
    press("Hard");
    press("Level 1");
    press("Wizard");
    press("Demo Arena");
    ASSERT_TRUE(until([&] { return state() == AppState::InGame && local_players() == 1; }, 120));
    frame(120);
    EXPECT_EQ(local_players(), 1u);
    EXPECT_EQ(players(), 9u);
  }
  void return_to_menu() {
    press_key(KeyCode::Escape, NamedKey::Escape);
    press("Return to Menu");
    ASSERT_TRUE(until([&] { return state() == AppState::Menu; }, 60));
  }
  void expect_nothing_online_left() {
    EXPECT_FALSE(w().contains_resource<net::ConnectRequest>());
    EXPECT_FALSE(w().contains_resource<net::ClientLink>());
    EXPECT_FALSE(w().contains_resource<OnlineSession>());
    EXPECT_FALSE(w().contains_resource<net::LobbyJoin>());
    EXPECT_FALSE(w().contains_resource<net::JoinRefusal>());
  }

  std::shared_ptr<engine::netcode::VirtualClock> clock = std::make_shared<engine::netcode::VirtualClock>();
  engine::netcode::MemoryNetwork network;
  engine::netcode::Key key = engine::netcode::Key::random();
  Address server_address = Address::ipv4(10, 0, 0, 1, 10601);
  int dials = 0;
  engine::app::App server;
  DevTools no_tools;  // the game alone
  std::unique_ptr<engine::app::App> game;
};

TEST_F(OfflineAfterOnline, ARefusedJoinLeftOnItsCard) {
  play_offline_demo();
  return_to_menu();
  server.world().resource_mut<Hosting>()->answer = Answer::Refuse;
  press("Play Online");
  press("Join");
  ASSERT_TRUE(until([&] { return w().resource<net::LobbyClient>().notice.has_value(); }, 600));
  // The card shows the refusal; then the player leaves it.
  ASSERT_TRUE(until([&] { return w().resource<OnlineSession>().ended; }, 60));
  frame();
  press_key(KeyCode::Escape, NamedKey::Escape);
  play_offline_demo();
  expect_nothing_online_left();
}

TEST_F(OfflineAfterOnline, ADuelThatTimedOutLeftForTheMenu) {
  play_offline_demo();
  return_to_menu();
  press("Duel (online)");
  // Nobody listens at the duel screen's address on this network.
  press("Connect");
  ASSERT_TRUE(until([&] { return state() == AppState::InGame && w().contains_resource<net::ClientLink>(); }, 600));
  frame(16 * 60);
  return_to_menu();
  play_offline_demo();
  expect_nothing_online_left();
}

TEST_F(OfflineAfterOnline, ALobbyTheServerDroppedLeftWithTheCardsBack) {
  play_offline_demo();
  return_to_menu();
  press("Play Online");
  press("Join");
  ASSERT_TRUE(until([&] { return w().resource<net::LobbyClient>().snapshot.has_value(); }, 600));
  server.world().resource_mut<Hosting>()->drop = true;
  ASSERT_TRUE(until([&] { return !w().resource<net::LobbyClient>().snapshot.has_value(); }, 600));
  press("Back");
  play_offline_demo();
  expect_nothing_online_left();
}

TEST_F(OfflineAfterOnline, ALobbyLeftWithLeave) {
  play_offline_demo();
  return_to_menu();
  press("Play Online");
  press("Join");
  ASSERT_TRUE(until([&] { return w().resource<net::LobbyClient>().snapshot.has_value(); }, 600));
  frame(30);
  press_key(KeyCode::Escape, NamedKey::Escape);  // the leave confirmation
  press_key(KeyCode::Enter, NamedKey::Enter);    // leave
  play_offline_demo();
  expect_nothing_online_left();
}

}  // namespace
}  // namespace brindlemar::client
