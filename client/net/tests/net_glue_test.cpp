// The client's glue of online play: the duel banner and the mirrored match state, the status line
// with its time-out and team re-pick, the check of the server's arena, and the bridge from the local player's intents to the tick's
// input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/net/arena_check.hpp"
#include "client/net/eye.hpp"
#include "client/net/input_bridge.hpp"
#include "client/net/mirroring.hpp"
#include "client/net/net_plugin.hpp"
#include "client/net/status.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/ui/text.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {
namespace {

using engine::ecs::Entity;
using engine::ecs::World;
using net::DuelPhaseMsg;
using net::JoinRefused;
using net::MatchStateMsg;

// Builds a new system for each call, so anything the system keeps in a Local starts over. Tests of
// behaviour across frames make the system once and run that same instance again.
template <typename F>
void run(World& world, F system) {
  auto s = engine::ecs::make_system(system);
  ASSERT_TRUE(engine::ecs::run_system_once(world, *s));
}

// Collects the text of each entity with the marker in query order. Tests that expect several lines
// therefore look for a text in the result instead of relying on its position.
template <typename Marker>
std::vector<std::string> texts(World& world) {
  std::vector<std::string> out;
  for (auto [e, text] : engine::ecs::query<Entity, const engine::ui::Text&, engine::ecs::With<Marker>>(world))
    out.push_back(text.value);
  return out;
}

// The defaults describe a duel of Red (0) against Blue (1) at 2 to 1. The fixed 1 and 2 after the
// phase are the numbers shown as (1/2) while waiting, and the later 2 is score_a, which the mirror
// test raises to 3.
DuelPhaseMsg duel(std::uint8_t phase, std::uint8_t winner = 0, std::uint8_t team_b = 1, std::uint8_t level = 0) {
  return DuelPhaseMsg{phase, 1, 2, winner, 0, team_b, 2, 1, level};
}

TEST(DuelBanner, LineOfEachPhase) {
  struct Case {
    DuelPhaseMsg status;
    std::string line;
  };
  // Phase 0 waits, 1 fights and 2 is over. A winner of 0 is named as Red, while 3 is no team and
  // reads as a draw without scores. In the last case team_b is 3, so there is no second name to
  // print and the line stops after "fight!". The level shows in the waiting line when it is 5; the
  // cases that leave it at 0 show none.
  const Case cases[] = {
      {duel(1), "Duel: fight! Red 2 \u2013 1 Blue"},
      {duel(2, 0), "Duel over \u2014 Red wins (Red 2 \u2013 1 Blue)"},
      {duel(2, 3, 5), "Duel over \u2014 draw"},
      {duel(0, 0, 1, 5), "Duel: waiting for opponent (1/2) | Lv 5"},
      {duel(1, 0, 3), "Duel: fight!"},
  };
  for (const auto& c : cases) EXPECT_EQ(duel_banner_line(c.status), c.line);
}

// A world with one client link whose receivers the test fills.
struct LinkWorld {
  World world;
  Entity link;
  // The link carries a receiver for each mirrored message type, and the resources the mirror
  // systems write to exist from the start. ActiveTeams begins with Yellow among its teams, which
  // the match test relies on.
  LinkWorld() {
    link = world.spawn(engine::netcode::ClientMarker{}, engine::netcode::MessageReceiver<DuelPhaseMsg>{},
                       engine::netcode::MessageReceiver<MatchStateMsg>{});
    world.init_resource<DuelStatus>();
    world.insert_resource(sim::MatchState{});
    world.insert_resource(sim::ActiveTeams{});
  }
  template <typename M>
  void receive(const M& m) {
    // Puts the message straight into the link's receiver, with no transport involved. It waits
    // there until a mirror system runs, so two calls in a row hand that system two messages at
    // once.
    world.get_mut<engine::netcode::MessageReceiver<M>>(link)->push(m);
  }
};

TEST(DuelMirror, OneBannerUpdatedOnlyWhenTheStatusChanges) {
  LinkWorld w;
  w.receive(duel(1));
  run(w.world, mirror_duel_phase);
  ASSERT_EQ(texts<DuelBannerText>(w.world), std::vector<std::string>{"Duel: fight! Red 2 \u2013 1 Blue"});
  const Entity banner = engine::ecs::query<Entity, engine::ecs::With<DuelBannerText>>(w.world).single().value();
  // Reads the tick of the last write to the banner's text without writing to the text, so that
  // asking does not count as a change.
  const auto changed_at = [&] { return w.world.get_mut<engine::ui::Text>(banner).last_changed(); };
  const auto before = changed_at();

  // Moves the world's tick on, so that a rewrite of the same text would carry a later tick than
  // `before` and fail the comparison.
  w.world.increment_change_tick();
  w.receive(duel(1));  // the same status again
  run(w.world, mirror_duel_phase);
  EXPECT_EQ(changed_at(), before);

  // One changed field is enough to make the status differ: score_a goes from 2 to 3. The list
  // compared below holds a single text, which shows that the existing banner was updated and no
  // second one spawned.
  DuelPhaseMsg scored = duel(1);
  scored.score_a = 3;
  w.receive(scored);
  run(w.world, mirror_duel_phase);
  EXPECT_EQ(texts<DuelBannerText>(w.world), std::vector<std::string>{"Duel: fight! Red 3 \u2013 1 Blue"});
  EXPECT_EQ(w.world.resource<DuelStatus>().status, scored);
}

TEST(MatchMirror, TheNewestValidStateIsMirrored) {
  using sim::MatchPhase;
  LinkWorld w;
  const auto state = [&] { return w.world.resource<sim::MatchState>(); };
  const sim::MatchState start = state();

  // Team 3 does not exist, and a victory countdown needs a team, so the message is dropped as a
  // whole. Its flags 0b011 would be valid by themselves and would take Yellow out, yet Yellow must
  // still be there afterwards.
  w.receive(MatchStateMsg{1, 3, 20.0f, 5.0f, 900.0f, 0b011});  // a countdown without a team
  run(w.world, mirror_match_state);
  EXPECT_EQ(state(), start);
  EXPECT_TRUE(w.world.resource<sim::ActiveTeams>().contains(sim::Team::Yellow));

  w.receive(MatchStateMsg{0, 0, 0.0f, 1.0f, 900.0f, 0b011});
  // Both messages wait in the receiver when the system runs, and the later one wins: elapsed
  // becomes 6, not 1. Team 7 is no team, but unlike in a countdown that is accepted here and means
  // an end without a winner. The older message's 0b011 must not take Yellow out either.
  w.receive(MatchStateMsg{2, 7, 0.0f, 6.0f, 900.0f, 0b100});  // newer: ended, no winner, one team
  run(w.world, mirror_match_state);
  EXPECT_EQ(state().phase, MatchPhase(MatchPhase::Ended{std::nullopt}));
  EXPECT_EQ(state().elapsed, 6.0f);
  EXPECT_TRUE(w.world.resource<sim::ActiveTeams>().contains(sim::Team::Yellow));  // kept

  // A countdown with a real team, 1 for Blue, is mirrored with its 20 seconds. The flags name two
  // teams this time and are taken over: bits 0 and 1 are Red and Blue, and Yellow's bit 2 is
  // clear.
  w.receive(MatchStateMsg{1, 1, 20.0f, 7.0f, 900.0f, 0b011});
  run(w.world, mirror_match_state);
  EXPECT_EQ(state().phase, MatchPhase(MatchPhase::VictoryCountdown{sim::Team::Blue, 20.0f}));
  EXPECT_FALSE(w.world.resource<sim::ActiveTeams>().contains(sim::Team::Yellow));
}

// Bit 0 stands for Red, bit 1 for Blue and bit 2 for Yellow. The optional is dereferenced without
// a check, so callers must pass flags that active_teams_from_flags accepts, as 0b011 and 0b111
// are.
sim::ActiveTeams teams(std::uint8_t flags) { return *sim::active_teams_from_flags(flags); }

TEST(JoinRefusal, TeamsOnOfferAndTheLineShown) {
  struct Case {
    JoinRefused refused;
    std::uint8_t flags;
    std::string text;
  };
  // With Red full and flags 0b011, Red is excluded and Yellow does not play, which leaves Blue.
  // NoOpenTeam excludes no team, so all three active ones are offered. Nexus 9 belongs to no team:
  // its name prints as "?" and nothing is excluded. A full lobby or a version mismatch can't be
  // answered by changing teams, so those lines are the bare message without "Press".
  const Case cases[] = {
      {JoinRefused::TeamFull{0}, 0b011, "The Red team is full. Please choose another team.\nPress B Blue"},
      {JoinRefused::NoOpenTeam{}, 0b111, "Every team is full or has lost its Nexus.\nPress R Red | B Blue | Y Yellow"},
      {JoinRefused::NexusDestroyed{9}, 0b011,
       "The ? Nexus is destroyed. Please choose another team.\nPress R Red | B Blue"},
      {JoinRefused::LobbyFull{8}, 0b111, "The lobby is full (8 players)."},
      {JoinRefused::VersionMismatch{"2.0", "1.0.8-alpha"}, 0b111, "Update Brindlemar (server 2.0, you 1.0.8-alpha)"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_refusal_text(c.refused, teams(c.flags)), c.text);
}

TEST(JoinRefusal, AKeyPicksTheFirstTeamOnOffer) {
  struct Case {
    JoinRefused refused;
    std::vector<engine::window::KeyCode> pressed;
    std::optional<sim::Team> picked;
  };
  using K = engine::window::KeyCode;
  // In the first case B is pressed before R, yet Red is picked, because repick_team walks the key
  // table and not the order of the presses. In the second R is passed over as the refused team and
  // the walk goes on to B.
  const Case cases[] = {
      {JoinRefused::NoOpenTeam{}, {K::KeyB, K::KeyR}, sim::Team::Red},
      {JoinRefused::TeamFull{0}, {K::KeyR, K::KeyB}, sim::Team::Blue},
      {JoinRefused::TeamFull{0}, {K::KeyR}, std::nullopt},  // the refused team
      {JoinRefused::TeamFull{0}, {K::KeyY}, std::nullopt},  // not playing
  };
  for (const auto& c : cases) {
    World world;
    world.insert_resource(sim::ActiveTeams(teams(0b011)));
    world.insert_resource(net::JoinRefusal{c.refused});
    world.insert_resource(net::ClientProfile{});
    auto& keys = world.init_resource<engine::window::ButtonInput<engine::window::KeyCode>>();
    for (const auto k : c.pressed) keys.press(k);
    world.spawn(NetStatusText{}, engine::ui::Text{"refused"});
    run(world, repick_team);
    EXPECT_EQ(world.resource<net::ClientProfile>().team, c.picked);
    // The refusal and its line stay until a key for a team on offer is pressed, so a wrong key
    // leaves the player free to try again.
    EXPECT_EQ(world.contains_resource<net::JoinRefusal>(), !c.picked.has_value());
    EXPECT_EQ(texts<NetStatusText>(world).size(), c.picked ? 0u : 1u);
  }
}

TEST(ConnectionStatus, ConnectingLineThenOneTimeOutAtFifteenSecondsThatNamesTheKey) {
  World world;
  auto& time = world.init_resource<RealTime>();
  world.init_resource<NetStatus>();
  world.insert_resource(engine::app::State<AppState>{AppState::InGame});
  world.insert_resource(net::ConnectRequest{engine::netcode::Address::ipv6_loopback(10601), 1});
  // The dial is made at 2 s, which puts the time-out of 15 s at 17 s on this clock.
  time.elapsed_ns = 2'000'000'000;
  run(world, on_dialing);
  EXPECT_EQ(texts<NetStatusText>(world), std::vector<std::string>{"Connecting to [::1]:10601 \u2026"});

  auto timeout = engine::ecs::make_system(connect_timeout);
  // Sets the real clock to an absolute time, runs the time-out check once and returns the lines
  // then shown.
  const auto at = [&](double secs) {
    world.resource<RealTime>().elapsed_ns = static_cast<std::uint64_t>(secs * 1e9);
    engine::ecs::run_system_once(world, *timeout);
    return texts<NetStatusText>(world);
  };
  // At 16.99 s only 14.99 s have passed and the connecting line stays. At 17.0 s exactly 15 s have
  // passed, which already counts as timed out, and the notice takes the place of that line.
  EXPECT_EQ(at(16.99).size(), 1u);
  EXPECT_EQ(at(17.0), std::vector<std::string>{
                          "Connection timed out \u2014 is the server reachable, with the same connection key?"});

  // A later dial on the same link, without a request this time, does not time out again.
  world.remove_resource<net::ConnectRequest>();
  // This dial sets dialing_since to 17 s, so at 60 s there are 43 s behind it. timed_out is still
  // set, though, and the check returns early. on_dialing clears nothing, so the notice and the new
  // connecting line are both there, the latter with "server" in place of an address.
  run(world, on_dialing);
  const auto lines = at(60.0);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Connecting to server \u2026"), lines.end());
}

TEST(ConnectionStatus, LinesBelongToTheMatchScreenAndTheLink) {
  World world;
  world.init_resource<RealTime>();
  world.init_resource<NetStatus>();
  world.init_resource<DuelStatus>();
  world.insert_resource(engine::app::State<AppState>{AppState::Menu});
  // The online entry card says how its own dial goes: no line over the menu.
  run(world, on_dialing);
  EXPECT_TRUE(texts<NetStatusText>(world).empty());
  // The time of the dial is recorded even though no line is shown, so the time-out can still be
  // counted if the match view opens later.
  EXPECT_TRUE(world.resource<NetStatus>().dialing_since);

  world.insert_resource(engine::app::State<AppState>{AppState::InGame});
  run(world, on_dialing);
  ASSERT_EQ(texts<NetStatusText>(world).size(), 1u);
  const auto line = *engine::ecs::query<Entity, engine::ecs::With<NetStatusText>>(world).single();
  EXPECT_NE(world.get<engine::app::StateScoped<AppState>>(line), nullptr) << "it goes with the match screen";

  // Hidden while the pause overlay is up.
  world.insert_resource(Paused{true});
  run(world, hide_status_while_paused);
  EXPECT_EQ(*world.get<engine::scene::Visibility>(line), engine::scene::Visibility::Hidden);
  world.insert_resource(Paused{false});
  run(world, hide_status_while_paused);
  EXPECT_EQ(*world.get<engine::scene::Visibility>(line), engine::scene::Visibility::Inherited);

  // When the link record goes, its status, duel status and lines go with it.
  auto forget = engine::ecs::make_system(forget_ended_link);
  // Only the presence of the link record matters to forget_ended_link, so a bare entity will do as
  // its link.
  world.insert_resource(net::ClientLink{world.spawn()});
  world.resource_mut<NetStatus>()->connected = true;
  world.resource_mut<NetStatus>()->timed_out = true;
  world.resource_mut<DuelStatus>()->status = DuelPhaseMsg{};
  // The first run sees the link and notes it in the system's Local, and clears nothing. The second
  // run, after the record is removed, finds the change. Both must use the one instance in
  // `forget`: a fresh system would start with the flag false and take the missing link for one
  // that never existed.
  engine::ecs::run_system_once(world, *forget);
  EXPECT_EQ(texts<NetStatusText>(world).size(), 1u);
  world.remove_resource<net::ClientLink>();
  engine::ecs::run_system_once(world, *forget);
  world.flush();
  EXPECT_TRUE(texts<NetStatusText>(world).empty());
  EXPECT_EQ(world.resource<NetStatus>(), NetStatus{});
  EXPECT_EQ(world.resource<DuelStatus>(), DuelStatus{});
}

TEST(ConnectionStatus, ADialThatFailedIsShownWithItsReason) {
  World world;
  world.insert_resource(net::DialFailure{engine::netcode::Address::ipv4(127, 0, 0, 1, 10601), 3,
                                         "net: no connection key at /home/x/.brindlemar/net.key"});
  // The line left by the dial itself. The failure has to replace it, which is why the list
  // expected below has one entry, with the "net: " of the message turned into "Can't connect: ".
  world.spawn(NetStatusText{}, engine::ui::Text{"Connecting to server \u2026"});
  run(world, show_dial_failure);
  world.flush();
  EXPECT_EQ(texts<NetStatusText>(world),
            std::vector<std::string>{"Can't connect: no connection key at /home/x/.brindlemar/net.key"});
}

TEST(ConnectionStatus, DropTextsByReasonAndWhetherTheLinkWasUp) {
  using engine::netcode::DisconnectReason;
  struct Case {
    std::optional<DisconnectReason> reason;
    bool connected;
    std::vector<std::string> lines;
  };
  // The connected flag chooses the opening words: the same time-out reads "Connection failed"
  // before the link was up and "Disconnected from server" after. Without a reason, a link that was
  // never up shows no drop, and one that was up gets the bare sentence. Where no drop is reported,
  // the connecting line that was there before must survive untouched.
  const Case cases[] = {
      {std::nullopt, false, {"Connecting to server \u2026"}},  // a new link: no drop, the line stays
      {std::nullopt, true, {"Disconnected from server"}},
      {DisconnectReason::ConnectionTimedOut, false, {"Connection failed: connection timed out"}},
      {DisconnectReason::ConnectionTimedOut, true, {"Disconnected from server: connection timed out"}},
      {DisconnectReason::ReplicationBudgetExceeded, true,
       {"Disconnected from server: the server replicated more than the 4096 entities a client keeps"}},
      {DisconnectReason::PredictionBudgetExceeded, true,
       {"Disconnected from server: the server asked for more than the 64 predicted entities a client keeps"}},
      {DisconnectReason::ListBudgetExceeded, true,
       {"Disconnected from server: the server replicated a list of more than the 64 entries a client keeps"}},
      // This client hung up itself: no drop to report.
      {DisconnectReason::DisconnectedLocally, true, {"Connecting to server \u2026"}},
  };
  for (const auto& c : cases) {
    World world;
    world.insert_resource(engine::app::State<AppState>{AppState::InGame});
    world.insert_resource(NetStatus{0.0f, c.connected});
    engine::ecs::add_observer(world, net_glue::on_disconnected);
    engine::ecs::add_observer(world, net_glue::on_connected);
    world.spawn(NetStatusText{}, engine::ui::Text{"Connecting to server \u2026"});
    // The link is spawned with its marker first and gets Disconnected in a second step. The
    // observer reacts to that component being added and finds its reason through a query limited
    // to entities with ClientMarker.
    const Entity link = world.spawn(engine::netcode::ClientMarker{});
    world.insert(link, engine::netcode::Disconnected{c.reason});
    world.flush();
    EXPECT_EQ(texts<NetStatusText>(world), c.lines);
  }
  // Connecting clears the line and is remembered.
  World world;
  world.init_resource<NetStatus>();
  engine::ecs::add_observer(world, net_glue::on_connected);
  world.spawn(NetStatusText{}, engine::ui::Text{"Connecting to server \u2026"});
  world.spawn(engine::netcode::ClientMarker{}, engine::netcode::Connected{});
  world.flush();
  EXPECT_TRUE(texts<NetStatusText>(world).empty());
  EXPECT_TRUE(world.resource<NetStatus>().connected);
}

TEST(ServerArena, ASessionWithoutTheLobbyHangsUpOnAServerOfAnotherArena) {
  using sim::MapId;
  struct Case {
    const char* what;
    MapId servers;  // the arena whose nodes the server replicates
    float shift;    // of every node, along x
    bool lobby;
    std::string line;  // empty: none, and the link stays
  };
  // A shift of 0.4 still counts as the same arena and 0.6 does not, so the tolerance lies between
  // them. The demo nodes moved by 0.6 fit no known arena either, so that line can't name the one
  // to choose. The last case has nodes as different as those of the keep, but with an
  // OnlineSession present nothing is compared.
  const Case cases[] = {
      {"the same arena", MapId::DemoArena, 0.0f, false, ""},
      {"within the tolerance", MapId::DemoArena, 0.4f, false, ""},
      {"the keep", MapId::VezuviroKeepLab, 0.0f, false,
       "The server plays Vezuviro Keep, not Demo Arena: leave and choose Vezuviro Keep"},
      {"past the tolerance, no arena's", MapId::DemoArena, 0.6f, false,
       "The server plays another arena than Demo Arena: leave and choose its arena"},
      {"a lobby session loads the lobby's arena", MapId::VezuviroKeepLab, 0.0f, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    world.insert_resource(sim::map_def(MapId::DemoArena));
    world.init_resource<NetStatus>();
    const Entity link = world.spawn();
    world.insert_resource(net::ClientLink{link});
    if (c.lobby) world.insert_resource(OnlineSession{"127.0.0.1", 0.0, false});
    // One instance runs both before and after the nodes arrive, as it would over several frames.
    // The first run must not use up the check, or the nodes that come later would go unjudged.
    auto check = engine::ecs::make_system(net_glue::check_server_arena);
    // Nothing replicated yet: nothing to judge, and a later frame judges.
    engine::ecs::run_system_once(world, *check);
    world.flush();
    EXPECT_TRUE(texts<NetStatusText>(world).empty());
    const sim::MapDef servers = sim::map_def(c.servers);
    // Each node takes its place from the server's map, indexed by the team's number, and the shift
    // moves both alike. The Replicated marker makes them the server's nodes, to be compared with
    // the Demo Arena definition held as a resource.
    for (const sim::Team team : {sim::Team::Red, sim::Team::Blue})
      world.spawn(sim::BiasNode{team},
                  engine::scene::Transform::from_translation(servers.nodes[static_cast<std::size_t>(team)] +
                                                             engine::Vec3(c.shift, 0.0f, 0.0f)),
                  engine::netcode::Replicated{});
    engine::ecs::run_system_once(world, *check);
    world.flush();
    if (c.line.empty()) {
      EXPECT_TRUE(texts<NetStatusText>(world).empty());
      EXPECT_EQ(world.get<engine::netcode::Disconnect>(link), nullptr);
    } else {
      EXPECT_EQ(texts<NetStatusText>(world), std::vector<std::string>{c.line});
      // A Disconnect component on the link entity is how the hang-up is requested; in the cases
      // without a line it must be absent.
      EXPECT_NE(world.get<engine::netcode::Disconnect>(link), nullptr);
    }
  }
}

TEST(Adoption, ReplicatedEntitiesStartOutOfRollbackAndOnlyTheOwnPlayerAndSitesReturn) {
  World world;
  // The observer has to be in place before the entities are spawned, because it reacts to
  // Replicated being added.
  engine::ecs::add_observer(world, net_glue::freeze_replicated_for_rollback);
  const Entity own = world.spawn(sim::Player{}, sim::ClassKind::Healer, sim::Level{4},
                                 engine::netcode::Predicted{}, engine::netcode::Replicated{});
  const Entity remote = world.spawn(sim::Player{}, sim::ClassKind::Wizard, engine::netcode::Interpolated{},
                                    engine::netcode::Replicated{});
  const Entity node = world.spawn(sim::BiasNode{}, engine::netcode::Replicated{});
  // A player without the Replicated marker stands for the local world from before the connection.
  // It is the one entity here that despawn_local_demo_world should remove.
  const Entity demo = world.spawn(sim::Player{}, sim::ClassKind::Wizard);
  world.flush();
  for (const Entity e : {own, remote, node}) EXPECT_TRUE(world.has<engine::netcode::RollbackExcluded>(e));

  run(world, net_glue::despawn_local_demo_world);
  run(world, net_glue::thaw_bias_sites);
  run(world, net_glue::adopt_local_player);  // no content: the fallback spell
  EXPECT_FALSE(world.exists(demo));
  EXPECT_FALSE(world.has<engine::netcode::RollbackExcluded>(node));
  // The remote player stays out of rollback: thaw_bias_sites takes just sites, and
  // adopt_local_player takes just players marked Predicted.
  EXPECT_TRUE(world.has<engine::netcode::RollbackExcluded>(remote));
  EXPECT_FALSE(world.has<engine::netcode::RollbackExcluded>(own));
  EXPECT_TRUE(world.has<LocalPlayer>(own));
  EXPECT_FALSE(world.has<LocalPlayer>(remote));
  // Without a LoadedContent resource the adopted player still gets a spell, so it can cast before
  // any content is there. The three values below are those of that fallback.
  const auto* spell = world.get<sim::EquippedSpell>(own);
  ASSERT_NE(spell, nullptr);
  EXPECT_EQ(spell->cost, 15.0f);
  EXPECT_EQ(spell->damage, 34.0f);
  EXPECT_EQ(spell->cooldown, 0.5f);
  EXPECT_TRUE(world.has<engine::netcode::InputState<net::PlayerInput>>(own));

  // The remote player gets its avatar in its team's tint, once; the own player none.
  world.insert(remote, sim::Team::Blue);
  world.init_resource<ClassModels>();
  run(world, net_glue::adopt_remote_players);
  // After the first run the player has an AvatarVisual, which the query filters out. The second
  // run must therefore add nothing, and the count of avatar scenes below stays at 1.
  run(world, net_glue::adopt_remote_players);
  ASSERT_NE(world.get<AvatarVisual>(remote), nullptr);
  EXPECT_EQ(world.get<AvatarVisual>(remote)->base_colour, team_color(sim::Team::Blue));
  const auto avatars = engine::ecs::query<Entity, engine::ecs::With<AvatarScene>>(world).count();
  EXPECT_EQ(avatars, 1u);
  EXPECT_EQ(world.get<AvatarVisual>(own), nullptr);
}

TEST(Eye, FollowsTheSmoothedPlayerButNotAcrossATeleportOrASnap) {
  using engine::Vec3;
  using engine::scene::Transform;
  struct Case {
    std::string name;
    float jump;  // between the previous and the current tick
    Vec3 shown;  // the smoothed position, against (0, 0, 0) at the current tick
    bool snap = false;
    int cameras = 1;
    bool moved;
  };
  // A jump of exactly 4 between two ticks is still followed, while 4.01 counts as a teleport. An
  // offset of zero leaves the camera where it is, and with two cameras there is no single one to
  // move. An EyeSnap blocks the follow even when the jump is small.
  const Case cases[] = {
      {"follows", 4.0f, {0.5f, 0.0f, 0.0f}, false, 1, true},
      {"teleport", 4.01f, {0.5f, 0.0f, 0.0f}, false, 1, false},
      {"no offset", 1.0f, {0.0f, 0.0f, 0.0f}, false, 1, false},
      {"two cameras", 1.0f, {0.5f, 0.0f, 0.0f}, false, 2, false},
      {"after a respawn", 1.0f, {0.5f, 0.0f, 0.0f}, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // The history holds the previous tick at -jump and the current one at the origin, while the
    // player's own Transform is the smoothed position. The eye moves by the difference of smoothed
    // and current.
    TransformHistory history{Transform::from_translation({-c.jump, 0.0f, 0.0f}), Transform::from_translation(Vec3(0.0f))};
    const Entity player = world.spawn(LocalPlayer{}, FrameInterpolatedTransform{}, Transform::from_translation(c.shown),
                                      std::move(history));
    if (c.snap) world.insert(player, EyeSnap{});
    std::vector<Entity> cameras;
    for (int i = 0; i < c.cameras; ++i)
      cameras.push_back(world.spawn(PlayerCamera{}, Transform::from_translation({0.0f, 1.0f, 0.0f})));
    run(world, follow_frame_interpolated_eye);
    // The offset is added to the camera's place, not put in its stead: from (0, 1, 0) an offset of
    // 0.5 along x gives (0.5, 1, 0), and the height of 1 is kept.
    EXPECT_EQ(world.get<Transform>(cameras[0])->translation,
              c.moved ? Vec3(0.5f, 1.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f));
  }
}

TEST(Eye, ASnapLastsTwoFixedTicksAndARespawnRenewsIt) {
  World world;
  engine::ecs::add_observer(world, snap_eye_on_respawn);
  const Entity player = world.spawn(LocalPlayer{}, FrameInterpolatedTransform{}, sim::Respawning{1.0f});
  // Removing Respawning is what counts as the respawn, and the observer answers it with an EyeSnap
  // of two ticks.
  world.remove<sim::Respawning>(player);
  world.flush();
  ASSERT_TRUE(world.has<EyeSnap>(player));
  run(world, expire_eye_snap);
  EXPECT_TRUE(world.has<EyeSnap>(player));
  // One of the two ticks is used up by now. The second respawn must set the count back to 2; had
  // it been left at 1, the snap would end after one more run instead of two.
  world.insert(player, sim::Respawning{1.0f});
  world.remove<sim::Respawning>(player);  // again, within the window
  world.flush();
  EXPECT_EQ(world.get<EyeSnap>(player)->ticks, 2);
  run(world, expire_eye_snap);
  run(world, expire_eye_snap);
  EXPECT_FALSE(world.has<EyeSnap>(player));
  // Offline the player is not smoothed: no snap.
  const Entity offline = world.spawn(LocalPlayer{}, sim::Respawning{1.0f});
  world.remove<sim::Respawning>(offline);
  world.flush();
  EXPECT_FALSE(world.has<EyeSnap>(offline));
}

// The defaults describe a cast that succeeds: no cooldown, the first slot, an instant spell and
// 100 power against a cost of 15. Each case changes just what it is about. An empty fatigue_left
// means the player has no Fatigue component at all, which is not the same as having 0.
struct BridgeCase {
  std::string name;
  float cooldown = 0.0f;
  std::uint8_t slot = 0;
  float cast_time = 0.0f;
  std::optional<sim::FatigueCost> fatigue;
  float spell_cooldown = 0.25f;
  float power = 100.0f;
  std::optional<float> fatigue_left = 100.0f;
  bool casting = false;
  bool refused = false;
  float cooldown_after = 0.0f;
};

TEST(InputBridge, LocalCastChecksAndCooldowns) {
  const sim::FatigueCost tiring{10, 5, 1};
  const float tick = 1.0f / 60.0f;
  // A started cooldown is the spell's own plus one tick of 1/60 s, as in 0.25 + 0.0167. A
  // remainder of up to one tick counts as ready; 0.02 s is more and stays as it is. A fatigue cost
  // lifts the cooldown to at least 0.5 s, hence 0.5167. Lack of power refuses an instant cast and
  // starts no cooldown, while lack of fatigue refuses it but starts one. A timed cast is not
  // refused here for lack of power, and starts a cooldown only in the case with a fatigue cost.
  const BridgeCase cases[] = {
      {.name = "ready, instant", .cooldown_after = 0.25f + tick},
      {.name = "one tick of cooldown left", .cooldown = tick, .cooldown_after = 0.25f + tick},
      {.name = "more than a tick left", .cooldown = 0.02f, .cooldown_after = 0.02f},
      {.name = "slot past the book", .slot = 3},
      {.name = "casting", .casting = true},
      {.name = "0.002 s is instant", .cast_time = 0.002f, .power = 1.0f, .refused = true},
      {.name = "0.003 s is timed", .cast_time = 0.003f, .power = 1.0f},
      {.name = "short of power", .power = 1.0f, .refused = true},
      {.name = "timed with fatigue", .cast_time = 1.0f, .fatigue = tiring, .power = 0.0f, .cooldown_after = 0.51666665f},
      {.name = "fatigue floor on the cooldown", .fatigue = tiring, .spell_cooldown = 0.2f, .cooldown_after = 0.51666665f},
      {.name = "no fatigue at all", .fatigue = tiring, .fatigue_left = std::nullopt, .refused = true,
       .cooldown_after = 0.51666665f},
      {.name = "too tired", .fatigue = tiring, .fatigue_left = 1.0f, .refused = true, .cooldown_after = 0.51666665f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // The bridge reports a refused cast through this message, so its queue must exist before the
    // system runs; the test counts what is in it.
    world.register_message<sim::CastFailed>();
    sim::EquippedSpell spell;
    spell.delivery = sim::SpellDelivery::Projectile{};
    spell.cost = 15.0f;
    spell.cooldown = c.spell_cooldown;
    spell.cast_time = c.cast_time;
    spell.fatigue = c.fatigue;
    // The book holds a single spell, which makes slot 3 of one case point past its end. The
    // CastIntent has its fire flag set, so each case begins with a request to cast.
    const Entity player = world.spawn(LocalPlayer{}, sim::MoveIntent{}, sim::CastIntent{{0.0f, 0.0f, 1.0f}, c.slot, true},
                                      sim::BiasIntent{true}, engine::netcode::InputState<net::PlayerInput>{},
                                      sim::CastCooldown{c.cooldown}, sim::SpellBook{{spell}},
                                      sim::Power{c.power, 100.0f, 0.0f});
    if (c.fatigue_left) world.insert(player, sim::Fatigue{*c.fatigue_left});
    if (c.casting) world.insert(player, sim::Casting{});
    run(world, bridge_local_intents);
    EXPECT_EQ(world.resource<engine::ecs::Messages<sim::CastFailed>>().len(), c.refused ? 1u : 0u);
    EXPECT_EQ(world.get<sim::CastCooldown>(player)->seconds, c.cooldown_after);
    const auto& input = world.get<engine::netcode::InputState<net::PlayerInput>>(player)->value;
    // The request goes into the tick's input even where the local check refused it, so that check
    // decides about the cooldown and the message shown here, not about what is sent.
    EXPECT_TRUE(input.fire);  // sent in every case
    EXPECT_EQ(input.spell, c.slot);
    // The intent is used up by the run; left set, the next tick would treat the same press as a
    // new cast.
    EXPECT_FALSE(world.get<sim::CastIntent>(player)->fire);
  }
}

TEST(InputBridge, TheBiasRequestIsOneTickOnlyWhereTheInputLatchesIt) {
  for (const auto& [map, kept] : {std::pair{sim::MapId::VezuviroKeep, false}, std::pair{sim::MapId::DuelArena, true},
                                 std::pair{sim::MapId::DemoArena, true}}) {
    World world;
    world.register_message<sim::CastFailed>();
    sim::MapDef def;
    // The three definitions differ in nothing but their id, so it is the id that decides how long
    // the request lasts.
    def.id = map;
    world.insert_resource(std::move(def));
    const Entity player = world.spawn(LocalPlayer{}, sim::MoveIntent{}, sim::CastIntent{}, sim::BiasIntent{true},
                                      engine::netcode::InputState<net::PlayerInput>{});
    run(world, bridge_local_intents);
    EXPECT_TRUE(world.get<engine::netcode::InputState<net::PlayerInput>>(player)->value.bias);
    // Nothing asks for the bias again between the two runs. On the keep the second run clears the
    // flag, so the request lasts one tick; on the other two maps the input goes on holding it.
    run(world, bridge_local_intents);
    EXPECT_EQ(world.get<engine::netcode::InputState<net::PlayerInput>>(player)->value.bias, kept);
  }
}

}  // namespace
}  // namespace brindlemar::client
