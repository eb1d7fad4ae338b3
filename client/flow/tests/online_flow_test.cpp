// The online match flow: the lobby's phases into OnlineFlow and AppState, the match choices from the
// own lobby row, the map-loaded report, the start tick, and leaving.
#include <gtest/gtest.h>

#include "client/screens/lobby_ui/session.hpp"
#include "client/base/match_choices.hpp"
#include "client/flow/online_flow.hpp"
#include "cmake/test_support/log_capture.hpp"

using namespace brindlemar;
using namespace brindlemar::client;
namespace app = engine::app;

namespace {

using ::test_support::LogCapture;

// The captured messages at `level` that start with `prefix`.
std::vector<std::string> logged(LogCapture& log, std::string_view level, std::string_view prefix) {
  // Only the first place where the tag occurs in a line is tried, and the prefix must follow it
  // directly. What is returned starts after the tag, so a line holding "|info|online: map loaded"
  // gives "online: map loaded".
  std::vector<std::string> out;
  const std::string tag = "|" + std::string(level) + "|";
  for (const std::string& line : log.lines()) {
    const auto at = line.find(tag);
    if (at != std::string::npos && line.compare(at + tag.size(), prefix.size(), prefix) == 0)
      out.push_back(line.substr(at + tag.size()));
  }
  return out;
}

// A lobby with one player whose id equals `you`, which makes that row the own one. Its team byte
// 1, class byte 3 and level 12 come out as Blue, Healer and 12 in the whole-match test.
net::LobbySnapshot snapshot(net::LobbyPhase phase = net::lobby_phase::Lobby{}) {
  net::LobbySnapshot s;
  s.you = 5;
  s.players = {{5, "Ann", std::uint8_t{1}, 3, 12, true, true, false, false}};
  s.phase = std::move(phase);
  return s;
}

// A small app around the online flow plugin, with the lobby client fed by hand. The constructor
// runs one update, so a test begins with the states settled at Offline and Menu.
struct FlowApp {
  app::App a;
  FlowApp() {
    a.init_state(AppState::Menu);
    a.insert_resource(net::LobbyClient{});
    a.insert_resource(MenuScreen::Main);
    online_flow::plugin(a);
    a.update();
  }
  net::LobbyClient& lobby() { return a.world().resource<net::LobbyClient>(); }
  OnlineFlow flow() { return a.world().resource<app::State<OnlineFlow>>().current; }
  AppState state() { return a.world().resource<app::State<AppState>>().current; }
  // A state change asked for in one frame takes effect in the next.
  void frame(int n = 2) {
    for (int i = 0; i < n; ++i) {
      a.update();
      // The outbox is read after each update, from the sequence number where the last read
      // stopped, so a message is counted once however many updates a call runs.
      const auto& messages = a.world().resource<engine::ecs::Messages<net::LobbyOutbox>>();
      for (const auto& m : messages.since(seen)) reports += m.command.is<net::LobbyCommand::MapLoaded>() ? 1 : 0;
      seen = messages.next_seq();
    }
  }
  // Both counters move only inside `frame()`. Reports add up over the helper's whole life and are
  // not reset between matches.
  std::uint64_t seen = 0;
  std::size_t reports = 0;
  // Applies the event straight to the client resource, with no connection involved. The flow
  // reacts only at the next update.
  void event(net::LobbyEvent e) { net::apply_lobby_event(*a.world().resource_mut<net::LobbyClient>(), std::move(e)); }
  void phase(net::LobbyPhase p) { event(snapshot(std::move(p))); }
  // Only the map byte is set; the other match settings keep their defaults.
  void start(std::uint8_t map) {
    net::LobbyEvent::MatchStarting m;
    m.settings.map = map;
    event(m);
  }
  std::size_t map_loaded_reports() const { return reports; }
  // Empty both when the resource is absent and when it is there without a tick. Tests that care
  // about the difference also call `contains_resource`.
  std::optional<std::uint32_t> start_tick() {
    const auto* s = a.world().resource_ptr<ServerStartTick>();
    return s ? s->tick : std::nullopt;
  }
  // Replaces the whole timeline, so a test can jump to any tick without running the updates in
  // between.
  void set_tick(std::uint32_t t) { a.world().insert_resource(engine::netcode::LocalTimeline{t}); }
};

}  // namespace

TEST(OnlineFlow, AWholeMatchFromLobbyToResultsAndBack) {
  LogCapture log;
  FlowApp f;
  EXPECT_EQ(f.flow(), OnlineFlow::Offline);
  f.event(snapshot());
  f.frame();
  EXPECT_EQ(f.flow(), OnlineFlow::Lobby);
  f.frame(4);  // a waiting lobby changes nothing
  EXPECT_EQ(f.flow(), OnlineFlow::Lobby);

  // The duel arena: loading, with the own row's class, level and team.
  f.a.world().insert_resource(Warmup{});
  // Warmup goes in before the match starts, so the flow has a reason to stay in Loading. Map byte
  // 6 is the duel arena.
  f.start(6);
  f.frame();
  // The pending start must be used up, or the same match could be started again on a later update.
  EXPECT_FALSE(f.lobby().match_start);
  EXPECT_EQ(f.flow(), OnlineFlow::Loading);
  EXPECT_EQ(f.state(), AppState::InGame);
  EXPECT_EQ(f.a.world().resource<ChosenMap>().value, sim::MapId::DuelArena);
  EXPECT_EQ(f.a.world().resource<ChosenClass>().value, sim::ClassKind::Healer);
  EXPECT_EQ(f.a.world().resource<ChosenLevel>().value, 12);
  EXPECT_EQ(f.a.world().resource<ChosenTeam>().value, sim::Team::Blue);
  // The resource exists from the start of loading, but it stays empty until the server names a
  // tick.
  ASSERT_TRUE(f.a.world().contains_resource<ServerStartTick>());
  EXPECT_EQ(f.start_tick(), std::nullopt);

  // Still warming up: no report; the start tick is published as it comes.
  f.phase(net::lobby_phase::Loading{});
  // The tick arrives before the map is ready. It must be kept and published without moving the
  // flow out of Loading.
  f.event(net::LobbyEvent::StartTick{500});
  f.frame(3);
  EXPECT_EQ(f.map_loaded_reports(), 0u);
  EXPECT_EQ(f.flow(), OnlineFlow::Loading);
  EXPECT_EQ(f.start_tick(), 500u);

  // Warm-up done: one report, then the countdown until the local tick reaches the start.
  f.a.world().remove_resource<Warmup>();
  // Exactly one update, to show that the report goes out as soon as the warm-up ends. The four
  // updates after it show that it is not repeated.
  f.frame(1);
  EXPECT_EQ(f.map_loaded_reports(), 1u);
  f.frame(4);
  EXPECT_EQ(f.map_loaded_reports(), 1u);  // once per match
  EXPECT_EQ(f.flow(), OnlineFlow::Countdown);
  // One tick short of the start at 500 must still count down; tick 500 itself begins the match.
  f.set_tick(499);
  f.frame(2);
  EXPECT_EQ(f.flow(), OnlineFlow::Countdown);
  f.set_tick(500);
  f.frame(2);
  EXPECT_EQ(f.flow(), OnlineFlow::InMatch);

  f.event(net::MatchResults{});
  f.frame(2);
  EXPECT_EQ(f.flow(), OnlineFlow::Results);
  // The results are shown inside the game state. The return to the menu comes only with the reset
  // and the lobby phase below.
  EXPECT_EQ(f.state(), AppState::InGame);

  f.event(net::LobbyEvent::MatchReset{});
  f.phase(net::lobby_phase::Lobby{});
  f.frame(2);
  EXPECT_EQ(f.flow(), OnlineFlow::Lobby);
  EXPECT_EQ(f.state(), AppState::Menu);
  EXPECT_FALSE(f.a.world().contains_resource<ServerStartTick>());
  // The whole list is compared, so an extra info line, a missing one or a changed order fails the
  // test.
  EXPECT_EQ(logged(log, "info", "online: "),
            (std::vector<std::string>{"online: match starting on DuelArena; loading", "online: map loaded",
                                      "online: start tick 500 reached", "online: back to the lobby"}));
}

TEST(OnlineFlow, AnUnknownArenaIsDroppedWithOneWarning) {
  LogCapture log;
  FlowApp f;
  f.event(snapshot());
  f.frame();
  f.start(9);
  // Several updates with a single warning show that the bad start is dropped and not tried again
  // on each update.
  f.frame(3);
  EXPECT_EQ(f.flow(), OnlineFlow::Lobby);
  EXPECT_EQ(f.state(), AppState::Menu);
  EXPECT_EQ(logged(log, "warning", "online: "),
            (std::vector<std::string>{"online: MatchStarting with unknown map byte 9"}));
}

TEST(OnlineFlow, TheOwnRowsValuesOutsideTheGameAreLeftOutOrClampedWithAWarning) {
  // An empty `chosen_team` or `chosen_class` means that the resource must not exist at all, while
  // a level is expected in every case.
  struct Case {
    std::optional<std::uint8_t> team;
    std::uint8_t class_kind, level;
    std::optional<sim::Team> chosen_team;
    std::optional<sim::ClassKind> chosen_class;
    std::uint8_t chosen_level;
    std::size_t warnings;
  };
  // Levels are clamped to 1 to 30, so 0 becomes 1 and 99 becomes 30. Team 3 and class 4 are one
  // past the last valid value and leave no choice behind. The third row has all three faults and
  // three warnings; a row without a team gets no warning for it.
  const Case cases[] = {
      {std::uint8_t{2}, 3, 12, sim::Team::Yellow, sim::ClassKind::Healer, 12, 0},
      {std::nullopt, 1, 30, std::nullopt, sim::ClassKind::Psionic, 30, 0},
      {std::uint8_t{3}, 4, 0, std::nullopt, std::nullopt, 1, 3},
      {std::uint8_t{200}, 0, 99, std::nullopt, sim::ClassKind::Wizard, 30, 2},
  };
  for (const Case& c : cases) {
    LogCapture log;
    FlowApp f;
    net::LobbySnapshot s = snapshot();
    s.players[0].team = c.team;
    s.players[0].class_kind = c.class_kind;
    s.players[0].level = c.level;
    f.event(s);
    f.frame();
    f.start(0);
    f.frame();
    auto& w = f.a.world();
    // Fetched as pointers because a rejected value leaves no resource to read.
    const auto* team = w.resource_ptr<ChosenTeam>();
    const auto* class_kind = w.resource_ptr<ChosenClass>();
    EXPECT_EQ(team ? std::optional(team->value) : std::nullopt, c.chosen_team) << int(c.level);
    EXPECT_EQ(class_kind ? std::optional(class_kind->value) : std::nullopt, c.chosen_class) << int(c.level);
    ASSERT_NE(w.resource_ptr<ChosenLevel>(), nullptr);
    EXPECT_EQ(w.resource<ChosenLevel>().value, c.chosen_level);
    EXPECT_EQ(logged(log, "warning", "online: the own lobby").size(), c.warnings) << int(c.level);
  }
}

TEST(OnlineFlow, QuittingDuringLoadingLeavesTheSession) {
  LogCapture log;
  FlowApp f;
  f.a.world().insert_resource(OnlineSession{"localhost", 0.0, false});
  f.a.world().insert_resource(net::LobbyJoin{"Ann"});
  f.event(snapshot());
  f.frame();
  // Holds the flow in Loading, so that the quit happens before the map is reported.
  f.a.world().insert_resource(Warmup{});
  f.start(1);
  f.frame();
  ASSERT_EQ(f.flow(), OnlineFlow::Loading);
  // Quitting is only a change of the app state. The flow has to notice that the game was left and
  // end the session itself.
  f.a.world().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  f.frame(2);
  EXPECT_EQ(f.flow(), OnlineFlow::Offline);
  EXPECT_FALSE(f.a.world().contains_resource<OnlineSession>());
  EXPECT_FALSE(f.a.world().contains_resource<net::LobbyJoin>());
  // The snapshot has to go as well, since receiving one is what moves the flow from Offline to
  // Lobby.
  EXPECT_FALSE(f.lobby().snapshot);
  EXPECT_EQ(logged(log, "info", "online: left"),
            (std::vector<std::string>{"online: left the match for the menu; disconnecting"}));
}

TEST(OnlineFlow, LosingTheSnapshotInAMatchGoesOffline) {
  LogCapture log;
  FlowApp f;
  f.event(snapshot());
  f.frame();
  f.start(0);
  f.frame();
  f.phase(net::lobby_phase::InMatch{60});
  f.frame();
  ASSERT_EQ(f.state(), AppState::InGame);
  // A fresh client has no snapshot, which imitates a session lost in mid-match without any reset
  // event.
  f.a.world().insert_resource(net::LobbyClient{});
  f.frame(2);
  EXPECT_EQ(f.flow(), OnlineFlow::Offline);
  EXPECT_EQ(f.state(), AppState::Menu);
  // Losing the session must not be logged as a return to the lobby, though both end in the menu.
  EXPECT_TRUE(logged(log, "info", "online: back").empty());
}
