// The online entry card: the join's refusals and what a join inserts, and the card's lines.
#include <gtest/gtest.h>

#include "client/screens/lobby_ui/online_entry.hpp"
#include "client/screens/lobby_ui/plugin.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/text.hpp"
#include "engine/app/app.hpp"
#include "net/client_lobby.hpp"
#include "engine/netcode/link_entity.hpp"
#include "net/session.hpp"

using namespace brindlemar;
using namespace brindlemar::client;
using namespace brindlemar::client::lobby_ui;

namespace {

std::optional<std::string> try_join(engine::app::App& app, std::string_view name, std::string_view server) {
  engine::ecs::Commands commands(app.world(), app.world().commands());
  auto error = join(name, server, sim::ClassKind::Psionic, 7, commands, 2.5);
  app.world().flush();
  return error;
}

}  // namespace

TEST(OnlineEntry, JoinRefusesBadNamesAndServers) {
  const std::string names_error = "Names need 3-16 letters, digits, spaces, - or _";
  struct Case {
    const char* name;
    const char* server;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"ab", "127.0.0.1:10601", names_error},
      {"aDmIn", "127.0.0.1:10601", names_error},
      {"!!", "127.0.0.1:10601", names_error},
      {"Ann", "[::1", std::string("Can't reach the server at [::1")},
  };
  for (const Case& c : cases) {
    engine::app::App app;
    EXPECT_EQ(try_join(app, c.name, c.server), c.error) << c.name << " " << c.server;
    EXPECT_FALSE(app.world().contains_resource<OnlineSession>());
    EXPECT_FALSE(app.world().contains_resource<net::ConnectRequest>());
  }
}

TEST(OnlineEntry, AJoinStartsTheSession) {
  engine::app::App app;
  ASSERT_EQ(try_join(app, "  Ann  Lee!", "127.0.0.1"), std::nullopt);
  EXPECT_EQ(app.world().resource<net::LobbyJoin>().name, "Ann Lee");
  EXPECT_EQ(app.world().resource<OnlineName>().text, "Ann Lee");
  EXPECT_EQ(app.world().resource<net::ConnectRequest>().server.port, 10601);
  EXPECT_NE(app.world().resource<net::ConnectRequest>().client_id, 0u);
  EXPECT_EQ(app.world().resource<net::ClientProfile>().class_kind, sim::ClassKind::Psionic);
  EXPECT_EQ(app.world().resource<net::ClientProfile>().team, std::nullopt);
  const auto& session = app.world().resource<OnlineSession>();
  EXPECT_EQ(session.server, "127.0.0.1");
  EXPECT_EQ(session.joined_at, 2.5);
  EXPECT_FALSE(session.ended);
}

TEST(OnlineEntry, FieldCharactersAndLines) {
  for (const char c : std::string("aZ09 -_")) EXPECT_TRUE(name_char(c)) << c;
  for (const char c : std::string("!.:\t")) EXPECT_FALSE(name_char(c)) << c;
  for (const char c : std::string("[::1]:10601a-._")) EXPECT_TRUE(server_char(c)) << c;
  for (const char c : std::string(" /@")) EXPECT_FALSE(server_char(c)) << c;
  EXPECT_EQ(name_line({"Ann"}, OnlineFocus::Name), "Ann_");
  EXPECT_EQ(name_line({"Ann"}, OnlineFocus::Server), "Ann");
  EXPECT_EQ(server_line({"localhost:10601"}, OnlineFocus::Name), "Server: localhost  (change)");
  EXPECT_EQ(server_line({"localhost:10601"}, OnlineFocus::Server), "Server: localhost:10601_");
  EXPECT_EQ(server_line({"10.0.0.5:7000"}, OnlineFocus::Name), "Server: 10.0.0.5:7000  (change)");
}

TEST(OnlineEntry, LeavingWithoutALinkStillEndsTheSession) {
  engine::app::App app;
  app.world().insert_resource(OnlineSession{"x", 0.0, true});
  app.world().insert_resource(net::LobbyJoin{"Ann"});
  net::LobbyClient removed;
  removed.removed = true;
  app.world().insert_resource(std::move(removed));
  MenuScreen menu = MenuScreen::PlayOnline;
  engine::ecs::Commands commands(app.world(), app.world().commands());
  leave_now(commands, std::nullopt, menu);
  app.world().flush();
  EXPECT_EQ(menu, MenuScreen::Main);
  EXPECT_FALSE(app.world().contains_resource<OnlineSession>());
  EXPECT_FALSE(app.world().contains_resource<net::LobbyJoin>());
  EXPECT_FALSE(app.world().resource<net::LobbyClient>().removed);
}

TEST(OnlineEntry, JoiningAgainAfterARemovalStartsClean) {
  engine::app::App app;
  const auto old_link = app.world().spawn();
  app.world().insert_resource(net::ClientLink{old_link});
  app.world().insert_resource(OnlineSession{"127.0.0.1", 1.0, true});
  net::LobbyClient removed;
  apply_lobby_event(removed, net::LobbyEvent::Removed{});
  app.world().insert_resource(std::move(removed));
  LobbyUi ui;
  ui.confirm_leave = true;
  app.world().insert_resource(ui);
  app.world().insert_resource(LobbyFocus{4});

  engine::ecs::Commands commands(app.world(), app.world().commands());
  ASSERT_EQ(join("Ann", "127.0.0.1", sim::ClassKind::Wizard, 1, commands, 9.0, old_link), std::nullopt);
  app.world().flush();

  const auto& lobby = app.world().resource<net::LobbyClient>();
  EXPECT_FALSE(lobby.removed);
  EXPECT_EQ(lobby.notice, std::nullopt);
  EXPECT_FALSE(app.world().contains_resource<net::ClientLink>());  // the dial may start again
  EXPECT_TRUE(app.world().contains_resource<net::ConnectRequest>());
  EXPECT_NE(app.world().get<engine::netcode::Disconnect>(old_link), nullptr);
  EXPECT_EQ(app.world().get<HungUp>(old_link)->frames, 3);
  EXPECT_FALSE(app.world().resource<OnlineSession>().ended);
  EXPECT_EQ(app.world().resource<LobbyUi>(), LobbyUi{});
  EXPECT_EQ(app.world().resource<LobbyFocus>().index, std::nullopt);
}

template <typename F>
void run(engine::ecs::World& world, F system) {
  auto s = engine::ecs::make_system(system);
  ASSERT_TRUE(engine::ecs::run_system_once(world, *s));
}

TEST(OnlineEntry, TheStatusLineFromJoiningToTheLobbyOrItsEnd) {
  struct Case {
    const char* what;
    net::LobbyClient lobby;
    double now;  // real seconds; the session joined at 2
    std::string line;
  };
  net::LobbyClient in_lobby;
  in_lobby.snapshot = net::LobbySnapshot{};
  net::LobbyClient refused;
  refused.notice = "The lobby is full (6 players).";
  net::LobbyClient removed;
  net::apply_lobby_event(removed, net::LobbyEvent::Removed{});
  const Case cases[] = {
      {"dialling", {}, 11.9, "Connecting to 10.0.0.9..."},
      {"ten seconds without a lobby", {}, 12.0, "Can't reach the server at 10.0.0.9"},
      {"in the lobby the line stays", in_lobby, 30.0, "(before)"},
      {"a refusal's notice", refused, 3.0, "The lobby is full (6 players)."},
      {"a removal", removed, 3.0, "You were removed from the lobby"},
  };
  for (const Case& c : cases) {
    engine::ecs::World world;
    world.insert_resource(OnlineName{"Ann"});
    world.insert_resource(OnlineServer{"10.0.0.9:10601"});
    world.insert_resource(OnlineFocus::Name);
    world.insert_resource(c.lobby);
    world.insert_resource(OnlineSession{"10.0.0.9", 2.0, false});
    auto& time = world.init_resource<engine::app::Time<engine::app::Real>>();
    time.elapsed_ns = static_cast<std::uint64_t>(c.now * 1e9);
    const auto status = world.spawn(OnlineStatusText{}, engine::ui::Text{"(before)"});
    run(world, sync_online_texts);
    EXPECT_EQ(world.get<engine::ui::Text>(status)->value, c.line) << c.what;
  }
}

TEST(OnlineEntry, ARemovalOrANoticeEndsTheSessionOnceAndReturnsToTheCard) {
  struct Case {
    AppState state;
    bool removed;
    std::optional<std::string> notice;
    bool ends;
    std::optional<AppState> next;
  };
  const Case cases[] = {
      {AppState::Menu, false, std::nullopt, false, std::nullopt},
      {AppState::Menu, true, std::nullopt, true, std::nullopt},
      {AppState::InGame, false, std::string("The lobby is full (6 players)."), true, AppState::Menu},
  };
  for (const Case& c : cases) {
    engine::app::App app;
    app.init_state(c.state);
    app.update();
    auto& w = app.world();
    net::LobbyClient lobby;
    lobby.removed = c.removed;
    lobby.notice = c.notice;
    w.insert_resource(lobby);
    w.insert_resource(OnlineSession{"x", 0.0, false});
    w.insert_resource(MenuScreen::Main);
    run(w, session_ended);
    EXPECT_EQ(w.resource<OnlineSession>().ended, c.ends);
    EXPECT_EQ(w.resource<MenuScreen>(), c.ends ? MenuScreen::PlayOnline : MenuScreen::Main);
    const auto& next = w.resource<engine::app::NextState<AppState>>();
    EXPECT_EQ(next.pending, c.next);
    // Once ended, a later frame changes nothing: the player may stay on the card.
    w.insert_resource(MenuScreen::Main);
    run(w, session_ended);
    EXPECT_EQ(w.resource<MenuScreen>(), MenuScreen::Main);
  }
}

TEST(OnlineEntry, AHungUpLinkIsDespawnedAfterItsFrames) {
  engine::ecs::World world;
  const auto link = world.spawn(HungUp{3});
  for (int i = 0; i < 3; ++i) {
    run(world, despawn_hung_up_links);
    world.flush();
    EXPECT_TRUE(world.exists(link)) << i;
  }
  run(world, despawn_hung_up_links);
  world.flush();
  EXPECT_FALSE(world.exists(link));
}
