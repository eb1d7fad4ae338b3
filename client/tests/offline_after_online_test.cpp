// Online play left by each of its ways out, then an offline demo started from the main menu, in the
// assembled program (headless) against the local game server over the in-memory network on one
// virtual clock. Back in the menu, the world holds what it held before the first dial, by kind: the
// same resources and as many entities of each set of components, so a piece of the session that
// nobody thought of shows by its name. The demo that follows has its local player and its bots and
// shows no line of the session.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "client/app/assembly.hpp"
#include "client/base/app_state.hpp"
#include "client/effects/nif_effect/pool.hpp"
#include "client/net/status.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/testing/clicks.hpp"
#include "client/testing/holdings.hpp"
#include "client/testing/support.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"
#include "net/client_lobby.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "sim/components.hpp"
#include "tools/testserver/game_server.hpp"
#include "tools/testserver/lobby_host.hpp"

namespace brindlemar::client {
namespace {

using engine::netcode::Address;
using engine::window::KeyCode;
using engine::window::NamedKey;
using test_support::Holdings;

class OfflineAfterOnline;
using Walk = void (*)(OfflineAfterOnline&);

// The local game server with its lobby, or without it (a hello that asks for the lobby is refused as
// by a full lobby of no places).
enum class Serving { Lobby, GameOnly };

struct Case {
  const char* name;
  Serving serving;
  bool connect_at_start;  // --connect: the program starts in its online match, no menu before the dial
  bool key;               // false: the dial finds no key file
  Walk walk;              // from the menu, or the --connect match, back to the menu
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OfflineAfterOnline : public ::testing::TestWithParam<Case> {
 public:
  void SetUp() override {
    using namespace engine::app;
    server.insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
    testserver::GameServerConfig game_config;
    server.add_plugins(testserver::GameServerPlugin{game_config});
    if (GetParam().serving == Serving::Lobby)
      server.add_plugins(testserver::LobbyHostPlugin{testserver::LobbyHostConfig{}, game_config});
    server.insert_resource(engine::netcode::NetClock(clock));
    engine::netcode::ServerConfig config;
    config.private_key = key;
    engine::netcode::start_server(server.world(), network.open(server_address), std::move(config));
  }

  // The program as a player starts it with these options, its dials on the in-memory network, with
  // the server's key or with no key file at all.
  void start_game(std::vector<std::string> argv, bool with_key) {
    using namespace engine::app;
    game.reset();
    test_support::Vars env{{"BRINDLEMAR_PIPELINE_WARMUP", "0"},
                           {"BRINDLEMAR_COUNTDOWN", "0"},
                           {"BRINDLEMAR_SERVER", server_address.to_string()}};
    auto built = build_app(test_support::args_of(std::move(argv)), test_support::headless_defaults(), std::nullopt,
                           Env(std::move(env)), no_tools);
    ASSERT_TRUE(built) << built.error().message;
    game = std::move(*built);
    game->insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
    game->insert_resource(engine::netcode::NetClock(clock));
    net::DialSetup setup;
    if (with_key)
      setup.key = key;
    else
      setup.key_file = no_key.path() / "net.key";
    setup.open_transport = [this](const Address&) -> engine::Result<std::unique_ptr<engine::netcode::Transport>> {
      return network.open(Address::ipv4(10, 0, 0, 2, static_cast<std::uint16_t>(5000 + ++dials)));
    };
    game->insert_resource(std::move(setup));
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
    return test_support::frames_until(done, frames, [&] { frame(); });
  }
  AppState state() { return w().resource<engine::app::State<AppState>>().current; }
  // Presses the shown button with that label as a click does, once it is shown.
  void press(const std::string& label) {
    const engine::ecs::Entity button = test_support::shown_button(w(), label, [&] { frame(); });
    ASSERT_FALSE(button.is_placeholder()) << "no button \"" << label << "\"";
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
  template <typename... Filters>
  std::size_t count() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto e : engine::ecs::query<engine::ecs::Entity, Filters...>(w())) ++n;
    return n;
  }
  std::size_t local_players() {
    return count<engine::ecs::With<sim::Player>, engine::ecs::With<LocalPlayer>>();
  }
  template <typename Marker>
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const engine::ui::Text& text : engine::ecs::query<const engine::ui::Text&, engine::ecs::With<Marker>>(w()))
      out.push_back(text.value);
    return out;
  }
  // Start Demo through its steps onto the demo arena: the local player and eight bots, still there a
  // while later, and no line of an online session.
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
    EXPECT_EQ(count<engine::ecs::With<sim::Player>>(), 9u);
    EXPECT_EQ(texts<NetStatusText>(), std::vector<std::string>{});
  }
  void return_to_menu() {
    press_key(KeyCode::Escape, NamedKey::Escape);
    press("Return to Menu");
    ASSERT_TRUE(until([&] { return state() == AppState::Menu; }, 60));
  }
  // What the world holds, but for the draw sets parked in the effects' pool: a cache for the next
  // match, as large as the effects played so far wanted.
  Holdings holdings() {
    const auto* pool = w().resource_ptr<nif_effect::NifPool>();
    return test_support::holdings_of(w(), [pool](engine::ecs::Entity e) { return pool && pool->parks(e); });
  }
  // Long enough for a hung-up link's last frames and the menu's rebuild.
  void settle() { frame(30); }
  // The server hangs up on every client.
  void drop_links() {
    std::vector<engine::ecs::Entity> links;
    for (const engine::ecs::Entity e :
         engine::ecs::query<engine::ecs::Entity, engine::ecs::With<engine::netcode::RemoteClient>>(server.world()))
      links.push_back(e);
    for (const auto e : links) server.world().insert(e, engine::netcode::Disconnect{});
  }
  void join_lobby() {
    press("Play Online");
    press("Join");
    ASSERT_TRUE(until([&] { return w().resource<net::LobbyClient>().snapshot.has_value(); }, 600));
  }
  void join_direct_match() {
    ASSERT_TRUE(until([&] { return state() == AppState::InGame && local_players() == 1 &&
                                   w().contains_resource<net::ClientLink>(); },
                      600));
    frame(60);
  }

  std::shared_ptr<engine::netcode::VirtualClock> clock = std::make_shared<engine::netcode::VirtualClock>();
  engine::netcode::MemoryNetwork network;
  engine::netcode::Key key = engine::netcode::Key::random();
  Address server_address = Address::ipv4(10, 0, 0, 1, 10601);
  engine::asset::test_support::TempDir no_key;  // a home with no key file in it
  int dials = 0;
  engine::app::App server;
  DevTools no_tools;  // the game alone
  std::unique_ptr<engine::app::App> game;
};

void refused_join_left_with_escape(OfflineAfterOnline& t) {
  t.press("Play Online");
  t.press("Join");
  ASSERT_TRUE(t.until([&] { return t.w().resource<net::LobbyClient>().notice.has_value(); }, 600));
  // The card shows the refusal; then the player leaves it.
  ASSERT_TRUE(t.until([&] { return t.w().resource<OnlineSession>().ended; }, 60));
  t.frame();
  t.press_key(KeyCode::Escape, NamedKey::Escape);
}

void failed_dial_left_with_back(OfflineAfterOnline& t) {
  t.press("Play Online");
  t.press("Join");
  ASSERT_TRUE(t.until([&] {
    const auto lines = t.texts<OnlineStatusText>();
    return !lines.empty() && lines[0].starts_with("Can't connect: ");
  }, 120)) << ::testing::PrintToString(t.texts<OnlineStatusText>());
  t.press("Back");
}

void dropped_lobby_left_with_back(OfflineAfterOnline& t) {
  t.join_lobby();
  t.drop_links();
  ASSERT_TRUE(t.until([&] { return !t.w().resource<net::LobbyClient>().snapshot.has_value(); }, 600));
  t.press("Back");
}

void lobby_left_with_leave(OfflineAfterOnline& t) {
  t.join_lobby();
  t.frame(30);
  t.press_key(KeyCode::Escape, NamedKey::Escape);  // the leave confirmation
  t.press_key(KeyCode::Enter, NamedKey::Enter);    // leave
}

void timed_out_duel_left_for_the_menu(OfflineAfterOnline& t) {
  t.press("Duel (online)");
  // Nobody listens at the duel screen's address on this network.
  t.press("Connect");
  ASSERT_TRUE(t.until([&] { return t.state() == AppState::InGame && t.w().contains_resource<net::ClientLink>(); }, 600));
  t.frame(16 * 60);
  t.return_to_menu();
}

void direct_match_left_for_the_menu(OfflineAfterOnline& t) {
  t.join_direct_match();
  t.return_to_menu();
}

void dropped_direct_match_left_for_the_menu(OfflineAfterOnline& t) {
  t.join_direct_match();
  t.drop_links();
  ASSERT_TRUE(t.until([&] {
    const auto lines = t.texts<NetStatusText>();
    return !lines.empty() && lines[0].starts_with("Disconnected from server");
  }, 120)) << ::testing::PrintToString(t.texts<NetStatusText>());
  t.return_to_menu();
}

const Case kCases[] = {
    {"ARefusedJoinLeftOnItsCardWithEscape", Serving::GameOnly, false, true, refused_join_left_with_escape},
    {"ADialWithoutAKeyLeftOnItsCardWithBack", Serving::Lobby, false, false, failed_dial_left_with_back},
    {"ALobbyTheServerDroppedLeftWithTheCardsBack", Serving::Lobby, false, true, dropped_lobby_left_with_back},
    {"ALobbyLeftWithLeave", Serving::Lobby, false, true, lobby_left_with_leave},
    {"ADuelThatTimedOutLeftForTheMenu", Serving::Lobby, false, true, timed_out_duel_left_for_the_menu},
    {"AConnectMatchLeftForTheMenu", Serving::GameOnly, true, true, direct_match_left_for_the_menu},
    {"AConnectMatchTheServerDroppedLeftForTheMenu", Serving::GameOnly, true, true, dropped_direct_match_left_for_the_menu},
};

TEST_P(OfflineAfterOnline, LeavesTheWorldAsBeforeTheDialAndTheNextDemoOffline) {
  const Case& c = GetParam();
  // Before the first dial: the menu after an offline demo. A --connect start has no menu before its
  // dial, so another run of the program stands in for it, one that never went online.
  ASSERT_NO_FATAL_FAILURE(start_game({}, c.key));
  ASSERT_NO_FATAL_FAILURE(play_offline_demo());
  ASSERT_NO_FATAL_FAILURE(return_to_menu());
  settle();
  const Holdings before = holdings();
  if (c.connect_at_start) {
    ASSERT_NO_FATAL_FAILURE(start_game({"--connect", server_address.to_string()}, c.key));
  }

  ASSERT_NO_FATAL_FAILURE(c.walk(*this));
  ASSERT_TRUE(until([&] { return state() == AppState::Menu; }, 60));
  settle();
  EXPECT_EQ(test_support::holdings_diff(before, holdings()), "");
  play_offline_demo();
}

INSTANTIATE_TEST_SUITE_P(WaysOut, OfflineAfterOnline, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindlemar::client
