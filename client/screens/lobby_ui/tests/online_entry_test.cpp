// The online entry card: the join's refusals and what a join inserts, and the card's lines.
#include <gtest/gtest.h>

#include "client/match/countdown.hpp"
#include "client/screens/lobby_ui/online_entry.hpp"
#include "client/screens/lobby_ui/plugin.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/testing/holdings.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/text.hpp"
#include "engine/app/app.hpp"
#include "net/client_lobby.hpp"
#include "net/dial.hpp"
#include "engine/netcode/link_entity.hpp"
#include "net/names.hpp"
#include "net/session.hpp"
#include "engine/ui/interaction.hpp"

using namespace brindlemar;
using namespace brindlemar::client;
using namespace brindlemar::client::lobby_ui;

namespace {

// Puts one join through the world's command queue and hands back its answer: nullopt when the join
// was accepted, otherwise the line to show the player. The class and the clock value 2.5 are fixed
// here, and the accepted case later reads both back from the world.
std::optional<std::string> try_join(engine::app::App& app, std::string_view name, std::string_view server) {
  engine::ecs::Commands commands(app.world(), app.world().commands());
  auto error = join(name, server, sim::ClassKind::Psionic, 7, commands, 2.5);
  // join works through queued commands, so its inserts appear in the world after this flush. It
  // runs for refusals too, so a refused join that had still queued a session or request would be
  // caught by the checks that follow.
  app.world().flush();
  return error;
}

// Wraps the function in a newly made system on each call and runs it once. The ASSERT inside
// returns from this helper alone, so a failure is recorded but the calling test carries on.
// Callers flush the world themselves where the system's effects are queued commands.
template <typename F>
void run(engine::ecs::World& world, F system) {
  auto s = engine::ecs::make_system(system);
  ASSERT_TRUE(engine::ecs::run_system_once(world, *s));
}

}  // namespace

// Three rows fail on the name and share one message, while the last has a good name and fails on
// the address. "ab" is one character short of the minimum of 3; "aDmIn" has a fitting length and
// fitting letters, so it is the name itself that is refused.
TEST(OnlineEntry, JoinRefusesBadNamesAndServers) {
  const std::string names_error = "Names need 3-16 letters, digits, spaces, - or _";
  struct Case {
    const char* name;
    const char* server;
    std::optional<std::string> error;
  };
  // The unclosed bracket in "[::1" makes the address unusable, and the error repeats the server
  // text just as it was typed.
  const Case cases[] = {
      {"ab", "127.0.0.1:10601", names_error},
      {"aDmIn", "127.0.0.1:10601", names_error},
      {"!!", "127.0.0.1:10601", names_error},
      {"Ann", "[::1", std::string("Can't reach the server at [::1")},
  };
  for (const Case& c : cases) {
    // A new app for each row, so that resources left by one case can't decide the absence checks
    // of the next.
    engine::app::App app;
    EXPECT_EQ(try_join(app, c.name, c.server), c.error) << c.name << " " << c.server;
    // A refusal must leave neither resource behind: a session without a dial, or a dial without a
    // session, would be a half-started join.
    EXPECT_FALSE(app.world().contains_resource<OnlineSession>());
    EXPECT_FALSE(app.world().contains_resource<net::ConnectRequest>());
  }
}

TEST(OnlineEntry, AJoinStartsTheSession) {
  engine::app::App app;
  // The name is tidied before it is checked: the leading spaces go, the double space becomes one
  // and the "!" is dropped, which gives "Ann Lee". The same tidied text must reach both the lobby
  // join and the card's name field.
  ASSERT_EQ(try_join(app, "  Ann  Lee!", "127.0.0.1"), std::nullopt);
  EXPECT_EQ(app.world().resource<net::LobbyJoin>().name, "Ann Lee");
  EXPECT_EQ(app.world().resource<OnlineName>().text, "Ann Lee");
  // The server text carries no port, so the request falls back to 10601, while the session keeps
  // the text as given, without a port.
  EXPECT_EQ(app.world().resource<net::ConnectRequest>().server.port, 10601);
  EXPECT_NE(app.world().resource<net::ConnectRequest>().client_id, 0u);
  EXPECT_EQ(app.world().resource<net::ClientProfile>().class_kind, sim::ClassKind::Psionic);
  // A join carries the chosen class but no team, so the profile's team stays empty.
  EXPECT_EQ(app.world().resource<net::ClientProfile>().team, std::nullopt);
  const auto& session = app.world().resource<OnlineSession>();
  EXPECT_EQ(session.server, "127.0.0.1");
  EXPECT_EQ(session.joined_at, 2.5);
  EXPECT_FALSE(session.ended);
}

// The two fields accept different characters: a colon or dot is refused in a name but needed in an
// address, and a space is the other way round. The field with the focus shows its raw text with a
// trailing underscore as the cursor.
TEST(OnlineEntry, FieldCharactersAndLines) {
  for (const char c : std::string("aZ09 -_")) EXPECT_TRUE(name_char(c)) << c;
  for (const char c : std::string("!.:\t")) EXPECT_FALSE(name_char(c)) << c;
  for (const char c : std::string("[::1]:10601a-._")) EXPECT_TRUE(server_char(c)) << c;
  for (const char c : std::string(" /@")) EXPECT_FALSE(server_char(c)) << c;
  EXPECT_EQ(name_line({"Ann"}, OnlineFocus::Name), "Ann_");
  EXPECT_EQ(name_line({"Ann"}, OnlineFocus::Server), "Ann");
  // Without the focus the port is hidden when it is 10601, so "localhost:10601" reads as
  // "localhost". Port 7000 in the last check differs from that default and has to stay visible.
  EXPECT_EQ(server_line({"localhost:10601"}, OnlineFocus::Name), "Server: localhost  (change)");
  EXPECT_EQ(server_line({"localhost:10601"}, OnlineFocus::Server), "Server: localhost:10601_");
  EXPECT_EQ(server_line({"10.0.0.5:7000"}, OnlineFocus::Name), "Server: 10.0.0.5:7000  (change)");
}

// Covers a session that is already over and has no link to hang up. Leaving must still drop the
// session and the join, clear the removed flag in the lobby client and send the menu back to the
// main screen.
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

// Compares what the world holds before the join with what it holds after leaving, so a resource or
// entity that a session adds and leave_now misses shows up as a difference without being named
// here.
TEST(OnlineEntry, LeavingPutsTheWorldBackAsItWasBeforeTheJoin) {
  // What the card's plugin holds for the whole run, then a join and what the session gathers while it
  // runs: its link, a failed dial, a refusal, a match's start tick.
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "with a link" : "never connected");
    engine::ecs::World w;
    w.init_resource<net::LobbyClient>();
    w.init_resource<LobbyUi>();
    w.init_resource<LobbyFocus>();
    w.init_resource<OnlineName>();
    w.init_resource<net::ClientProfile>();
    // Taken after the long-lived resources exist and before the join, since those must survive
    // leaving while the session's additions must not.
    const auto before = test_support::holdings_of(w);
    engine::ecs::Commands commands(w, w.commands());
    ASSERT_EQ(join("Ann", "127.0.0.1", sim::ClassKind::Wizard, 1, commands, 1.0), std::nullopt);
    w.flush();
    std::optional<engine::ecs::Entity> link;
    if (linked) {
      link = w.spawn(engine::ecs::Name{"link"});
      w.insert_resource(net::ClientLink{*link});
    }
    // The failure below copies its server and client id from the live request, so it belongs to
    // this dial and not to an earlier one.
    const auto& request = w.resource<net::ConnectRequest>();
    w.insert_resource(net::DialFailure{request.server, request.client_id, "net: no connection key"});
    w.insert_resource(net::JoinRefusal{net::JoinRefused::LobbyFull{6}});
    w.insert_resource(ServerStartTick{std::uint32_t{600}});
    // Proves that the comparison notices the session's additions; without it, the empty difference
    // at the end could pass for the wrong reason.
    ASSERT_NE(test_support::holdings_diff(before, test_support::holdings_of(w)), "");

    MenuScreen menu = MenuScreen::PlayOnline;
    leave_now(commands, link, menu);
    w.flush();
    // Leaving doesn't despawn the link at once. It is marked with a count of 3 and outlives three
    // runs of the system, so the fourth run is the first after which the world can match the
    // earlier picture.
    for (int frame = 0; frame < 4; ++frame) {
      run(w, despawn_hung_up_links);
      w.flush();
    }
    EXPECT_EQ(test_support::holdings_diff(before, test_support::holdings_of(w)), "");
  }
}

TEST(OnlineEntry, JoiningAgainAfterARemovalStartsClean) {
  engine::app::App app;
  const auto old_link = app.world().spawn();
  app.world().insert_resource(net::ClientLink{old_link});
  app.world().insert_resource(OnlineSession{"127.0.0.1", 1.0, true});
  net::LobbyClient removed;
  // The removal goes through the real event handler, so the client starts from the state an actual
  // removal produces.
  apply_lobby_event(removed, net::LobbyEvent::Removed{});
  app.world().insert_resource(std::move(removed));
  LobbyUi ui;
  ui.confirm_leave = true;
  app.world().insert_resource(ui);
  app.world().insert_resource(LobbyFocus{4});

  engine::ecs::Commands commands(app.world(), app.world().commands());
  // The old link is passed in so that join can hang it up. The stale ClientLink has to go as well,
  // while the entity itself stays alive for its last frames, which is why the checks below can
  // still read its components.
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
  // The open leave confirmation and the focus index 4 belong to the old lobby; carried over, they
  // would appear in the new one.
  EXPECT_EQ(app.world().resource<LobbyUi>(), LobbyUi{});
  EXPECT_EQ(app.world().resource<LobbyFocus>().index, std::nullopt);
}

TEST(OnlineEntry, TheStatusLineFromJoiningToTheLobbyOrItsEnd) {
  struct Case {
    const char* what;
    net::LobbyClient lobby;
    double now;  // real seconds; the session joined at 2
    std::string line;
    std::optional<net::DialFailure> failure = std::nullopt;
  };
  // A snapshot is what marks the player as being in the lobby. With one present the status line is
  // left alone, even 28 seconds after the join.
  net::LobbyClient in_lobby;
  in_lobby.snapshot = net::LobbySnapshot{};
  net::LobbyClient refused;
  refused.notice = "The lobby is full (6 players).";
  net::LobbyClient removed;
  net::apply_lobby_event(removed, net::LobbyEvent::Removed{});
  const auto server = engine::netcode::Address::ipv4(10, 0, 0, 9, 10601);
  const net::ConnectRequest request{server, 5};
  const net::DialFailure failed{server, 5, "net: no connection key at /h/.brindlemar/net.key"};
  // Same server and message as the failure above, but client id 4 where the request has 5. The id
  // decides whether a failure belongs to the current dial, so this one is ignored and the line
  // still says it is connecting.
  const net::DialFailure failed_before{server, 4, "net: no connection key at /h/.brindlemar/net.key"};
  // The wait is measured from the join at 2: at 11.9 only 9.9 seconds have passed and the line
  // still says connecting, at 12.0 the full ten have passed and it gives up. A dial failure is
  // shown at once, with its "net: " prefix replaced by "Can't connect: ".
  const Case cases[] = {
      {"dialling", {}, 11.9, "Connecting to 10.0.0.9..."},
      {"ten seconds without a lobby", {}, 12.0,
       "Can't reach the server at 10.0.0.9 (is it running, with the same connection key?)"},
      {"in the lobby the line stays", in_lobby, 30.0, "(before)"},
      {"a refusal's notice", refused, 3.0, "The lobby is full (6 players)."},
      {"a removal", removed, 3.0, "You were removed from the lobby"},
      {"a dial that could not be made", {}, 3.0, "Can't connect: no connection key at /h/.brindlemar/net.key", failed},
      {"an earlier request's failure", {}, 3.0, "Connecting to 10.0.0.9...", failed_before},
  };
  for (const Case& c : cases) {
    engine::ecs::World world;
    world.insert_resource(OnlineName{"Ann"});
    world.insert_resource(OnlineServer{"10.0.0.9:10601"});
    world.insert_resource(OnlineFocus::Name);
    world.insert_resource(c.lobby);
    world.insert_resource(OnlineSession{"10.0.0.9", 2.0, false});
    world.insert_resource(request);
    if (c.failure) world.insert_resource(*c.failure);
    auto& time = world.init_resource<engine::app::Time<engine::app::Real>>();
    time.elapsed_ns = static_cast<std::uint64_t>(c.now * 1e9);
    // Starts with a marker text, so a line left untouched can be told apart from one that was
    // cleared or rewritten.
    const auto status = world.spawn(OnlineStatusText{}, engine::ui::Text{"(before)"});
    run(world, sync_online_texts);
    EXPECT_EQ(world.get<engine::ui::Text>(status)->value, c.line) << c.what;
  }
}

TEST(OnlineEntry, AnEndedSessionLeavesNoLineOnTheCard) {
  engine::ecs::World world;
  world.insert_resource(OnlineName{"Ann"});
  world.insert_resource(OnlineServer{"10.0.0.9:10601"});
  world.insert_resource(OnlineFocus::Name);
  world.init_resource<net::LobbyClient>();
  world.init_resource<engine::app::Time<engine::app::Real>>();
  const auto status = world.spawn(OnlineStatusText{}, engine::ui::Text{"Names need 3-16 letters, digits, spaces, - or _"});
  // One system object serves all three runs, so anything it keeps between runs carries over as it
  // would from frame to frame. The first and last runs both find no session, yet the first must
  // keep the text and the last must clear it.
  auto sync = engine::ecs::make_system(sync_online_texts);
  // A refused join's line stays while no session was started.
  engine::ecs::run_system_once(world, *sync);
  EXPECT_EQ(world.get<engine::ui::Text>(status)->value, "Names need 3-16 letters, digits, spaces, - or _");
  world.insert_resource(OnlineSession{"10.0.0.9", 0.0, false});
  engine::ecs::run_system_once(world, *sync);
  EXPECT_EQ(world.get<engine::ui::Text>(status)->value, "Connecting to 10.0.0.9...");
  world.remove_resource<OnlineSession>();
  engine::ecs::run_system_once(world, *sync);
  EXPECT_EQ(world.get<engine::ui::Text>(status)->value, "");
}

TEST(OnlineEntry, TheCardKeepsTheNameLastUsed) {
  struct Case {
    const char* before;
    std::optional<std::string> lobby_name;  // the name the lobby knows the player by
    std::string after;
  };
  // The first expected value is computed at run time, because the default name depends on the
  // machine running the test.
  const Case cases[] = {
      {"", std::nullopt, net::computer_name_default()},  // the computer's name fills an empty field
      {"Ann", std::nullopt, "Ann"},                     // a name joined with, or typed, stays
      {"Ann", std::string("Bob"), "Bob"},               // renamed in the lobby
  };
  for (const Case& c : cases) {
    engine::ecs::World world;
    world.insert_resource(OnlineName{c.before});
    net::LobbyClient lobby;
    if (c.lobby_name) {
      lobby.snapshot = net::LobbySnapshot{};
      // The player's own entry is the one whose id equals the snapshot's own id, so both are 7
      // here.
      lobby.snapshot->you = 7;
      lobby.snapshot->players.push_back(net::LobbyPlayer{7, *c.lobby_name});
    }
    world.insert_resource(std::move(lobby));
    // Runs before the card is opened, so a rename made in the lobby is already in the name field
    // when Open is handled and the default name fills only an empty field.
    run(world, remember_lobby_name);
    world.insert_resource(OnlineServer{"10.0.0.9:10601"});
    world.insert_resource(OnlineFocus::Server);
    world.insert_resource(MenuScreen::Main);
    world.init_resource<engine::app::Time<engine::app::Real>>();
    world.spawn(engine::ui::Button{}, engine::ui::Interaction::Pressed, OnlineAction::Open);
    run(world, handle_online_actions);
    EXPECT_EQ(world.resource<OnlineName>().text, c.after) << c.before;
    EXPECT_EQ(world.resource<MenuScreen>(), MenuScreen::PlayOnline);
  }
}

TEST(OnlineEntry, ASessionWithoutItsLobbyShowsTheCardAndLeavingTheCardLeavesIt) {
  engine::app::App app;
  app.init_state(AppState::Menu);
  app.update();
  auto& w = app.world();
  w.init_resource<net::LobbyClient>();
  w.init_resource<LobbyScreen>();
  w.insert_resource(MenuScreen::Main);
  w.insert_resource(OnlineSession{"10.0.0.9", 0.0, false});
  w.insert_resource(net::ConnectRequest{engine::netcode::Address::ipv4(10, 0, 0, 9, 10601), 5});
  const auto link = w.spawn();
  w.insert_resource(net::ClientLink{link});
  // The same system object is kept throughout, because its answer depends on what came before: the
  // main menu with a live session and no lobby screen first brings the card back, and later ends
  // the session.
  auto keep = engine::ecs::make_system(keep_session_on_card);
  // A session whose lobby went while the main menu showed brings its card back.
  engine::ecs::run_system_once(w, *keep);
  EXPECT_EQ(w.resource<MenuScreen>(), MenuScreen::PlayOnline);
  engine::ecs::run_system_once(w, *keep);
  EXPECT_TRUE(w.contains_resource<OnlineSession>());
  // With a lobby screen up the menu underneath is left alone.
  w.insert_resource(LobbyScreen{LobbyScreen::kLobby});
  w.insert_resource(MenuScreen::Main);
  engine::ecs::run_system_once(w, *keep);
  EXPECT_EQ(w.resource<MenuScreen>(), MenuScreen::Main);
  EXPECT_TRUE(w.contains_resource<OnlineSession>());
  // The player leaves the card (Escape, Back): the session ends, link and request with it.
  w.insert_resource(LobbyScreen{});
  w.insert_resource(MenuScreen::PlayOnline);
  // This run sees the card showing before the switch to the main menu. Without it, the next run
  // would not see the player leave the card.
  engine::ecs::run_system_once(w, *keep);
  w.insert_resource(MenuScreen::Main);
  engine::ecs::run_system_once(w, *keep);
  w.flush();
  EXPECT_FALSE(w.contains_resource<OnlineSession>());
  EXPECT_FALSE(w.contains_resource<net::ConnectRequest>());
  EXPECT_FALSE(w.contains_resource<net::ClientLink>());
  EXPECT_NE(w.get<engine::netcode::Disconnect>(link), nullptr);
  EXPECT_EQ(w.resource<MenuScreen>(), MenuScreen::Main);
}

TEST(OnlineEntry, ARemovalOrANoticeEndsTheSessionOnceAndReturnsToTheCard) {
  struct Case {
    AppState state;
    bool removed;
    std::optional<std::string> notice;
    bool ends;
    std::optional<AppState> next;
  };
  // A removal and a notice each end the session on their own. The state change is asked for only
  // in the row that starts in a match; in the menu there is nothing to leave, so no next state is
  // pending.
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
    // The removal or notice is not cleared by the test in between, so a second run that acted on
    // it again would pull the player back to the card.
    run(w, session_ended);
    EXPECT_EQ(w.resource<MenuScreen>(), MenuScreen::Main);
  }
}

TEST(OnlineEntry, AHungUpLinkIsDespawnedAfterItsFrames) {
  engine::ecs::World world;
  const auto link = world.spawn(HungUp{3});
  for (int i = 0; i < 3; ++i) {
    run(world, despawn_hung_up_links);
    // The despawn is queued, so without this flush the link would still exist at the check even if
    // it had been removed a run too early. A count of 3 means three runs survived and removal on
    // the fourth.
    world.flush();
    EXPECT_TRUE(world.exists(link)) << i;
  }
  run(world, despawn_hung_up_links);
  world.flush();
  EXPECT_FALSE(world.exists(link));
}
