// The local game server's lobby: its leader rules and its allowance of lines, clients with the
// client's session going through a whole match cycle over the in-memory network on one virtual
// clock, and players who flood it with lines or voice, stop acknowledging, never load, are kicked or
// leave and come back, while the others play.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "cmake/test_support/log_capture.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/replication.hpp"
#include "engine/netcode/testing/net_match.hpp"
#include "net/client_lobby.hpp"
#include "net/client_net_plugins.hpp"
#include "net/dial.hpp"
#include "net/lobby_registry.hpp"
#include "net/registry.hpp"
#include "net/session.hpp"
#include "sim/bots.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/pools.hpp"
#include "tools/testserver/lobby_host.hpp"

using namespace brindlemar;
using engine::ecs::Entity;
using engine::netcode::Address;
using C = net::LobbyCommand;

namespace {

testserver::LobbyRoom room_of_two() {
  testserver::LobbyRoom room;
  room.settings.teams = 3;
  room.settings.team_size = 1;
  room.players = {{1, "Ann", std::nullopt, 0, 1, false, true, false, false},
                  {2, "Bob", std::nullopt, 0, 1, false, false, false, false}};
  return room;
}

}  // namespace

TEST(LobbyRoom, OnlyTheLeaderSetsUpKicksAndHandsOver) {
  struct Case {
    const char* what;
    std::uint64_t from;
    net::LobbyCommand command;
    bool changes;
  };
  net::LobbySettings duel;
  duel.mode = 1;
  duel.map = 6;
  duel.teams = 3;
  const Case cases[] = {
      {"leader sets up", 1, C::SetSettings{duel}, true},
      {"others may not", 2, C::SetSettings{duel}, false},
      {"a map byte past the arenas", 1, C::SetSettings{net::LobbySettings{0, 9, {}, false, 1, 3}}, false},
      {"fewer than two teams", 1, C::SetSettings{net::LobbySettings{0, 1, {}, false, 1, 1}}, false},
      {"team in play", 2, C::SetTeam{std::uint8_t{1}}, true},
      {"yellow does not play", 2, C::SetTeam{std::uint8_t{2}}, false},
      {"team tag 9", 2, C::SetTeam{std::uint8_t{9}}, false},
      {"class 4", 2, C::SetClass{4}, false},
      {"hand over by the leader", 1, C::HandOverLeader{2}, true},
      {"hand over by another", 2, C::HandOverLeader{1}, false},
      {"hand over to nobody", 1, C::HandOverLeader{99}, false},
      {"rename to a reserved name", 2, C::Rename{"Admin"}, false},
      {"map loaded outside loading", 2, C::MapLoaded{}, false},
      {"a command from nobody", 7, C::SetReady{true}, false},
  };
  for (const Case& c : cases) {
    testserver::LobbyRoom room = room_of_two();
    room.dirty = false;
    const auto before = room.players;
    const auto settings = room.settings;
    testserver::apply_command(room, c.from, c.command);
    EXPECT_EQ(room.dirty, c.changes) << c.what;
    if (!c.changes) {
      EXPECT_EQ(room.players, before) << c.what;
      EXPECT_EQ(room.settings, settings) << c.what;
    }
  }
}

TEST(LobbyRoom, ChatIsTrimmedCutAndNeverEmpty) {
  testserver::LobbyRoom room = room_of_two();
  EXPECT_TRUE(testserver::apply_command(room, 2, C::Chat{net::ChatChannel::Lobby, "   "}).chat.empty());
  const auto said = testserver::apply_command(room, 2, C::Chat{net::ChatChannel::Lobby, "  gl hf \n"}).chat;
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], (net::ChatLine{net::ChatChannel::Lobby, std::uint64_t{2}, "Bob", "gl hf"}));
  const std::string long_text = std::string(199, 'a') + "\xC3\xA9";  // a cut never splits the last letter
  EXPECT_EQ(testserver::apply_command(room, 2, C::Chat{net::ChatChannel::Lobby, long_text}).chat[0].text,
            std::string(199, 'a'));
  EXPECT_EQ(testserver::apply_command(room, 1, C::Kick{2}).kicked, 2u);
  EXPECT_EQ(testserver::apply_command(room, 2, C::Kick{1}).kicked, std::nullopt);
}

// Ten lines at once, then one every 30 ticks (2 a second).
TEST(LobbyRoom, LinesAreRationedPerPlayerAndTheSenderToldOncePerRun) {
  constexpr std::uint32_t kChatBurstLines = 10;
  constexpr std::uint32_t kChatTicksPerLine = 30;
  struct Step {
    const char* what;
    std::uint32_t tick;
    std::uint64_t from;
    net::LobbyCommand command;
    bool relayed;
    bool told;
  };
  const net::LobbyCommand hi = C::Chat{net::ChatChannel::Lobby, "hi"};
  std::vector<Step> steps;
  for (std::uint32_t i = 0; i < kChatBurstLines; ++i) steps.push_back({"the burst", 0, 2, hi, true, false});
  steps.push_back({"one over the burst", 0, 2, hi, false, true});
  steps.push_back({"and another: told already", 0, 2, hi, false, false});
  steps.push_back({"a rename costs a line too", 0, 2, C::Rename{"Robert"}, false, false});
  steps.push_back({"another player has his own", 0, 1, hi, true, false});
  steps.push_back({"one line's time later", kChatTicksPerLine, 2, hi, true, false});
  steps.push_back({"still in the run", kChatTicksPerLine, 2, hi, false, false});
  const net::LobbyCommand blank = C::Chat{net::ChatChannel::Lobby, " "};
  steps.push_back({"an empty line costs nothing", kChatTicksPerLine, 2, blank, false, false});
  const std::uint32_t quiet = kChatTicksPerLine * (kChatBurstLines + 1);
  for (std::uint32_t i = 0; i < kChatBurstLines; ++i) steps.push_back({"quiet long enough", quiet, 2, hi, true, false});
  steps.push_back({"a new run is told again", quiet, 2, hi, false, true});

  testserver::LobbyRoom room = room_of_two();
  for (const Step& step : steps) {
    room.now = step.tick;
    const auto out = testserver::apply_command(room, step.from, step.command);
    EXPECT_EQ(!out.chat.empty(), step.relayed) << step.what;
    EXPECT_EQ(out.to_sender.has_value(), step.told) << step.what;
    if (out.to_sender) {
      EXPECT_EQ(out.to_sender->from, std::nullopt) << step.what;
    }
  }
  EXPECT_EQ(room.find(2)->name, "Bob") << "a rename over the allowance is not made";
  EXPECT_EQ(room.members[2].chat.dropped, 5u) << "every line over the allowance, the rename among them";
}

namespace {

class LobbyHost : public ::testing::Test {
 protected:
  LobbyHost() {
    lobby_config.match_secs = 5;
    lobby_config.results_secs = 2;
    lobby_config.countdown_ticks = 30;
  }

  // The server starts with the first client, so a test may set the lobby and the links up first.
  void start_server() {
    using namespace engine::app;
    server.insert_resource(TimeUpdateStrategy::manual(kFrame));
    testserver::GameServerConfig game;
    server.add_plugins(testserver::GameServerPlugin{game});
    server.add_plugins(testserver::LobbyHostPlugin{lobby_config, game});
    server.insert_resource(engine::netcode::NetClock(clock));
    engine::netcode::ServerConfig config;
    config.private_key = key;
    if (queued_reliable) config.link.max_queued_reliable = *queued_reliable;
    engine::netcode::start_server(server.world(), network.open(server_address), std::move(config));
    started = true;
  }

  // A client app with the client's session. Every client has an id and a port of its own, all on
  // one address, unless it is given the id or the port of one before it.
  engine::app::App& add_client(std::string name, std::optional<std::uint64_t> id = std::nullopt,
                               std::optional<std::uint16_t> port = std::nullopt) {
    using namespace engine::app;
    if (!started) start_server();
    auto& c = *clients.emplace_back(std::make_unique<App>());
    c.insert_resource(TimeUpdateStrategy::manual(kFrame));
    c.add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{});
    c.insert_resource(engine::netcode::NetClock(clock));
    net::DialSetup setup;
    setup.key = key;
    const std::uint16_t at = port.value_or(next_port++);
    setup.open_transport = [this, at](const Address&) -> engine::Result<std::unique_ptr<engine::netcode::Transport>> {
      return network.open(Address::ipv4(10, 0, 0, 2, at));
    };
    c.insert_resource(std::move(setup));
    c.insert_resource(net::LobbyJoin{std::move(name)});
    c.insert_resource(net::ConnectRequest{server_address, id.value_or(next_id++)});
    return c;
  }
  // A client of the protocol that says hello only when told and does what no command asks: it stays
  // when it is removed, and its link sends as many packets a frame as it is given.
  struct Raw {
    engine::app::App* app = nullptr;
    Entity link;
    std::uint64_t id = 0;
    void hello(const std::string& name) {
      net::ClientHello h;
      h.name = name;
      h.join_lobby = true;
      engine::netcode::MessageSender<net::ClientHello>(app->world()).send<net::InputChannel>(link, h);
    }
    void say(net::LobbyCommand c) {
      engine::netcode::MessageSender<net::LobbyCommand>(app->world()).send<net::LobbyChannel>(link, std::move(c));
    }
    // The lobby events it was sent of one kind since it was last asked.
    template <typename E>
    std::size_t events() {
      std::size_t n = 0;
      if (auto in = app->world().get_mut<engine::netcode::MessageReceiver<net::LobbyEvent>>(link))
        in->drain([&](net::LobbyEvent& e) { n += e.is<E>(); });
      return n;
    }
    bool connected() { return app->world().has<engine::netcode::Connected>(link); }
  };
  Raw add_raw(std::size_t packets_per_build = 8, std::optional<std::uint64_t> id = std::nullopt,
              std::optional<std::uint16_t> port = std::nullopt) {
    using namespace engine::app;
    if (!started) start_server();
    auto& c = *clients.emplace_back(std::make_unique<App>());
    c.insert_resource(TimeUpdateStrategy::manual(kFrame));
    c.add_plugins(net::ClientNetPlugins{});
    c.insert_resource(engine::netcode::NetClock(clock));
    engine::netcode::ClientConfig config;
    config.link.max_packets_per_build = packets_per_build;
    const Entity link = engine::netcode::spawn_client_link(
        c.world(), network.open(Address::ipv4(10, 0, 0, 2, port.value_or(next_port++))), config);
    const std::uint64_t client_id = id.value_or(next_id++);
    c.world().insert(link, engine::netcode::Connect::manual(server_address, client_id, key));
    return Raw{&c, link, client_id};
  }
  // The client hangs up, and its app (with its socket) goes a little later.
  void leave(engine::app::App& c) {
    c.world().insert(c.world().resource<net::ClientLink>().link, engine::netcode::Disconnect{});
    frame(5);
    std::erase_if(clients, [&](const auto& p) { return p.get() == &c; });
  }

  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(kFrame)});
      server.update();
      for (auto& c : clients)
        if (!frozen.contains(c.get())) c->update();
    }
  }
  template <typename P>
  bool until_phase(engine::app::App& c, int frames) {
    for (int i = 0; i < frames; ++i) {
      const auto& s = lobby(c).snapshot;
      if (s && std::holds_alternative<P>(s->phase)) return true;
      frame();
    }
    return false;
  }
  template <typename F>
  bool until(F done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) frame();
    return done();
  }
  static net::LobbyClient& lobby(engine::app::App& c) { return c.world().resource<net::LobbyClient>(); }
  static std::size_t lines(const net::LobbyClient& c, std::optional<std::uint64_t> from, std::string_view prefix = "") {
    return static_cast<std::size_t>(std::count_if(c.chat.begin(), c.chat.end(), [&](const net::ChatLine& l) {
      return l.from == from && l.text.starts_with(prefix);
    }));
  }
  testserver::LobbyRoom& room() { return server.world().resource<testserver::LobbyRoom>(); }
  // Red and blue, both ready: the match is announced.
  bool ready_up(engine::app::App& red, engine::app::App& blue) {
    say(red, C::SetTeam{std::uint8_t{0}});
    say(blue, C::SetTeam{std::uint8_t{1}});
    frame(20);
    say(red, C::SetReady{true});
    say(blue, C::SetReady{true});
    return until_phase<net::lobby_phase::Loading>(blue, 60);
  }
  // Both report the map loaded, and the match begins.
  bool load_and_play(engine::app::App& a, engine::app::App& b) {
    say(a, C::MapLoaded{});
    say(b, C::MapLoaded{});
    return until_phase<net::lobby_phase::InMatch>(b, 240);
  }
  static void say(engine::app::App& c, net::LobbyCommand command) {
    c.world().write_message(net::LobbyOutbox{std::move(command)});
  }
  // The voice frames the client was handed since it was last asked.
  std::vector<net::VoiceIn> heard(engine::app::App& c) {
    const auto& in = c.world().resource<engine::ecs::Messages<net::VoiceIn>>();
    std::vector<net::VoiceIn> out;
    for (const auto& v : in.since(heard_up_to[&c])) out.push_back(v);
    heard_up_to[&c] = in.next_seq();
    return out;
  }
  // How many ticks the client's replication runs behind the server's clock.
  std::int64_t ticks_behind(engine::app::App& c) {
    const auto link = c.world().resource<net::ClientLink>().link;
    const auto& last = c.world().get<engine::netcode::ReplicationReceiver>(link)->last_tick;
    const auto now = server.world().resource<engine::netcode::LocalTimeline>().tick;
    return last ? static_cast<std::int64_t>(now) - static_cast<std::int64_t>(*last) : std::int64_t{-1};
  }
  int seated() {
    int n = 0;
    for ([[maybe_unused]] auto e : engine::ecs::query<engine::ecs::Entity, engine::ecs::With<sim::Player>>(server.world()))
      ++n;
    return n;
  }

  static constexpr std::uint64_t kFrame = engine::app::kFixedStepNs;
  testserver::LobbyHostConfig lobby_config;
  std::optional<std::size_t> queued_reliable;  // the server's cap of unacknowledged messages per link
  bool started = false;
  std::shared_ptr<engine::netcode::VirtualClock> clock = std::make_shared<engine::netcode::VirtualClock>();
  engine::netcode::MemoryNetwork network;
  engine::netcode::Key key = engine::netcode::Key::random();
  Address server_address = Address::ipv4(10, 0, 0, 1, 10601);
  engine::app::App server;
  std::vector<std::unique_ptr<engine::app::App>> clients;
  std::set<engine::app::App*> frozen;  // apps that stopped: they neither read nor acknowledge
  std::map<engine::app::App*, std::uint64_t> heard_up_to;
  std::uint64_t next_id = 101;
  std::uint16_t next_port = 5001;
};

}  // namespace

TEST_F(LobbyHost, TwoPlayersGoThroughAWholeMatchCycle) {
  auto& ann = add_client("Ann");
  frame(90);  // Ann first: she leads
  auto& bob = add_client("Bob");
  frame(120);
  ASSERT_TRUE(lobby(ann).snapshot && lobby(bob).snapshot);
  ASSERT_EQ(lobby(bob).snapshot->players.size(), 2u);
  EXPECT_TRUE(lobby(ann).snapshot->me()->leader);
  EXPECT_EQ(lobby(bob).snapshot->me()->name, "Bob");

  // Chat and voice from Ann reach Bob as hers.
  say(ann, C::Chat{net::ChatChannel::Lobby, "hi"});
  ann.world().write_message(net::VoiceOut{0, 7, {1, 2}});
  std::vector<net::VoiceIn> heard;
  std::uint64_t next = 0;
  for (int i = 0; i < 20; ++i) {
    frame();
    const auto& in = bob.world().resource<engine::ecs::Messages<net::VoiceIn>>();
    for (const auto& v : in.since(next)) heard.push_back(v);
    next = in.next_seq();
  }
  const std::uint64_t ann_id = lobby(ann).snapshot->you;
  ASSERT_FALSE(lobby(bob).chat.empty());
  EXPECT_EQ(lobby(bob).chat.back(), (net::ChatLine{net::ChatChannel::Lobby, ann_id, "Ann", "hi"}));
  EXPECT_EQ(heard, (std::vector<net::VoiceIn>{{ann_id, 7, {1, 2}}}));

  // Teams, ready: the match starts; both report the map and play after the countdown.
  say(ann, C::SetTeam{std::uint8_t{0}});
  say(bob, C::SetTeam{std::uint8_t{1}});
  frame(20);
  say(ann, C::SetReady{true});
  say(bob, C::SetReady{true});
  ASSERT_TRUE(until_phase<net::lobby_phase::Loading>(bob, 60));
  frame(10);
  ASSERT_TRUE(lobby(bob).match_start);
  say(ann, C::MapLoaded{});
  say(bob, C::MapLoaded{});
  ASSERT_TRUE(until_phase<net::lobby_phase::Countdown>(bob, 60));
  frame(10);
  EXPECT_TRUE(lobby(bob).start_tick);
  ASSERT_TRUE(until_phase<net::lobby_phase::InMatch>(bob, 120));
  EXPECT_EQ(seated(), 2);

  ASSERT_TRUE(until_phase<net::lobby_phase::Results>(bob, 60 * 7));
  frame(5);
  ASSERT_TRUE(lobby(bob).results);
  EXPECT_EQ(lobby(bob).results->rows.size(), 2u);
  // The rules' clock starts at the start tick, not when the arena was set up for loading.
  EXPECT_EQ(lobby(bob).results->length_secs, 5u);
  EXPECT_EQ(seated(), 0);
  ASSERT_TRUE(until_phase<net::lobby_phase::Lobby>(bob, 60 * 3));
  frame(5);
  EXPECT_FALSE(lobby(bob).results);
  EXPECT_FALSE(lobby(bob).snapshot->me()->ready);
}

TEST_F(LobbyHost, AKickedPlayerIsRemovedWithItsNotice) {
  auto& ann = add_client("Ann");
  frame(90);
  auto& bob = add_client("Bob");
  frame(120);
  ASSERT_TRUE(lobby(bob).snapshot);
  say(bob, C::Kick{lobby(ann).snapshot->you});  // not the leader: ignored
  frame(20);
  EXPECT_EQ(lobby(ann).snapshot->players.size(), 2u);
  say(ann, C::Kick{lobby(bob).snapshot->you});
  frame(30);
  EXPECT_TRUE(lobby(bob).removed);
  EXPECT_EQ(lobby(bob).notice, "You were removed from the lobby");
  EXPECT_FALSE(lobby(bob).snapshot);
  EXPECT_EQ(lobby(ann).snapshot->players.size(), 1u);
}

// Fay is kicked; her client stays when it is removed. She says hello again each way a client can:
// on her link, with her id from another port, from her port with another id, and with her id once the
// kick's time is over. Only the last is let in; the others are told they were removed, and her link
// ends a second after the kick, as does a new link of hers that stays up when told.
TEST_F(LobbyHost, AKickedPlayerIsKeptOutForTheKicksTime) {
  lobby_config.kick_secs = 10;
  enum class Way { OnHerLink, HerIdAnotherPort, HerIdOnANewLinkThatStays, HerPortAnotherId, HerIdAfterTheKick };
  struct Case {
    const char* what;
    Way way;
    bool let_in;
  };
  const Case cases[] = {
      {"on her link", Way::OnHerLink, false},
      {"her id from another port", Way::HerIdAnotherPort, false},
      {"her id on a new link that stays up", Way::HerIdOnANewLinkThatStays, false},
      {"her port with another id", Way::HerPortAnotherId, false},
      {"her id when the kick's 10 s are over", Way::HerIdAfterTheKick, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& ann = add_client("Ann");
    ASSERT_TRUE(until([&] { return lobby(ann).snapshot.has_value(); }, 300));
    const std::uint16_t fay_port = next_port;
    Raw fay = add_raw();
    ASSERT_TRUE(until([&] { return fay.connected(); }, 300));
    fay.hello("Fay");
    ASSERT_TRUE(until([&] { return lobby(ann).snapshot->players.size() == 2; }, 120));
    ASSERT_TRUE(lobby(ann).snapshot->me()->leader);
    say(ann, C::Kick{fay.id});
    frame(5);
    EXPECT_EQ(fay.events<net::LobbyEvent::Removed>(), 1u);
    EXPECT_EQ(room().find(fay.id), nullptr);

    std::optional<std::uint64_t> back_id;
    if (c.way == Way::OnHerLink) {
      fay.hello("Fay");
      frame(5);
      EXPECT_EQ(fay.events<net::LobbyEvent::Removed>(), 1u) << "told again";
      EXPECT_EQ(room().find(fay.id), nullptr);
      EXPECT_TRUE(fay.connected());
      frame(60);
      EXPECT_FALSE(fay.connected()) << "the server ended her link";
    } else if (c.way == Way::HerIdOnANewLinkThatStays) {
      frame(70);
      std::erase_if(clients, [&](const auto& p) { return p.get() == fay.app; });
      Raw again = add_raw(8, fay.id);
      ASSERT_TRUE(until([&] { return again.connected(); }, 300));
      again.hello("Fay");
      frame(5);
      EXPECT_EQ(again.events<net::LobbyEvent::Removed>(), 1u);
      EXPECT_EQ(room().find(fay.id), nullptr);
      EXPECT_TRUE(again.connected());
      frame(60);
      EXPECT_FALSE(again.connected()) << "the server ended her new link";
      std::erase_if(clients, [&](const auto& p) { return p.get() == again.app; });
    } else {
      frame(70);
      EXPECT_FALSE(fay.connected()) << "the server ended her link";
      std::erase_if(clients, [&](const auto& p) { return p.get() == fay.app; });
      if (c.way == Way::HerIdAfterTheKick) frame(10 * 60);
      auto& again = c.way == Way::HerPortAnotherId ? add_client("Fay", std::nullopt, fay_port)
                                                   : add_client("Fay", fay.id);
      back_id = c.way == Way::HerPortAnotherId ? next_id - 1 : fay.id;
      ASSERT_TRUE(until([&] { return lobby(again).snapshot || lobby(again).removed; }, 300));
      EXPECT_EQ(lobby(again).snapshot.has_value(), c.let_in);
      EXPECT_EQ(lobby(again).removed, !c.let_in);
      EXPECT_EQ(lobby(again).notice, c.let_in ? std::nullopt : std::optional<std::string>("You were removed from the lobby"));
      EXPECT_EQ(room().find(*back_id) != nullptr, c.let_in);
      EXPECT_EQ(lobby(ann).snapshot->players.size(), c.let_in ? 2u : 1u);
      leave(again);
    }
    leave(ann);
    std::erase_if(clients, [&](const auto& p) { return p.get() == fay.app; });
    frame(30);
  }
}

// Six players from one address fill the lobby; the leader kicks Fay, whose client stays and at once
// says hello again, and Gil, a seventh from the same address, joins: Gil takes the seat.
TEST_F(LobbyHost, AnHonestSeventhTakesTheSeatOfAKickedPlayer) {
  auto& ann = add_client("Ann");
  frame(30);
  for (const char* name : {"Bob", "Cid", "Dan", "Eli"}) add_client(name);
  Raw fay = add_raw();
  ASSERT_TRUE(until([&] { return fay.connected(); }, 300));
  fay.hello("Fay");
  ASSERT_TRUE(until([&] { return lobby(ann).snapshot && lobby(ann).snapshot->players.size() == 6; }, 300));
  say(ann, C::Kick{fay.id});
  frame(3);
  fay.hello("Fay");
  auto& gil = add_client("Gil");
  ASSERT_TRUE(until([&] { return lobby(gil).snapshot || lobby(gil).notice; }, 300));
  EXPECT_TRUE(lobby(gil).snapshot) << lobby(gil).notice.value_or("");
  frame(5);
  std::vector<std::string> names;
  for (const auto& p : lobby(ann).snapshot->players) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan", "Eli", "Gil"}));
  EXPECT_EQ(fay.events<net::LobbyEvent::Removed>(), 2u) << "at the kick and at her hello";
}

// Bob says his ten lines at once and one more, leaves, comes back and 50 frames after his lines says
// five more: back as himself, by his id or his address, his ration goes on where it was, with the one
// line's credit that came back meanwhile; a new player from another port has his own.
TEST_F(LobbyHost, ARejoinDoesNotRefillTheRation) {
  struct Case {
    const char* what;
    bool same_id;
    bool same_port;
    std::size_t lines;  // of the 16 Bob says, those Ann shows
  };
  const Case cases[] = {
      {"his id from another port", true, false, 10 + 1},
      {"his port with another id", false, true, 10 + 1},
      {"a new player from another port", false, false, 10 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::LogCapture log;
    auto& ann = add_client("Ann");
    const std::uint16_t bob_port = next_port;
    auto* bob = &add_client("Bob");
    ASSERT_TRUE(until([&] { return lobby(*bob).snapshot && lobby(ann).snapshot->players.size() == 2; }, 300));
    const std::uint64_t first_id = lobby(*bob).snapshot->you;
    for (int i = 0; i < 11; ++i) say(*bob, C::Chat{net::ChatChannel::Lobby, "spam"});
    frame(3);
    leave(*bob);
    bob = &add_client("Bob", c.same_id ? std::optional(first_id) : std::nullopt,
                      c.same_port ? std::optional(bob_port) : std::nullopt);
    int away = 8;
    for (; away < 50 && !lobby(*bob).snapshot; ++away) frame();
    ASSERT_TRUE(lobby(*bob).snapshot);
    frame(50 - away);
    for (int i = 0; i < 5; ++i) say(*bob, C::Chat{net::ChatChannel::Lobby, "spam"});
    frame(5);
    const std::uint64_t second_id = lobby(*bob).snapshot->you;
    EXPECT_EQ(lines(lobby(ann), first_id, "spam") + (second_id == first_id ? 0 : lines(lobby(ann), second_id, "spam")),
              c.lines);
    const auto logged = log.lines();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [&](const std::string& l) {
                              return l.find(fmt::format("lobby: dropped 1 lines of Bob (client {})", first_id)) != std::string::npos;
                            }),
              1)
        << "counted when he left";
    leave(*bob);
    leave(ann);
    frame(30);
  }
}

// Ann, Bob and Cid, in that order, with the lead handed to one of them; one leaves. The others hear
// of it, and the lead stays where it was, or, when its holder left, goes to the first in the list.
TEST_F(LobbyHost, APlayerWhoLeavesIsAnnouncedAndTheLeadStaysWithTheLeader) {
  struct Case {
    const char* what;
    std::size_t leader;  // who leads before, and who leaves: 0 Ann, 1 Bob, 2 Cid
    std::size_t leaves;
    const char* leads;   // after
  };
  const Case cases[] = {
      {"a player before the leader leaves", 2, 0, "Cid"},
      {"a player after the leader leaves", 0, 2, "Ann"},
      {"the leader leaves: the first left leads", 2, 2, "Ann"},
      {"the first leads and leaves: the next leads", 0, 0, "Bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<engine::app::App*> apps = {&add_client("Ann")};
    frame(30);
    apps.push_back(&add_client("Bob"));
    frame(30);
    apps.push_back(&add_client("Cid"));
    ASSERT_TRUE(until([&] { return lobby(*apps[0]).snapshot && lobby(*apps[0]).snapshot->players.size() == 3; }, 300));
    if (c.leader != 0) say(*apps[0], C::HandOverLeader{lobby(*apps[c.leader]).snapshot->you});
    frame(20);
    const std::string name = lobby(*apps[c.leaves]).snapshot->me()->name;
    leave(*apps[c.leaves]);
    frame(60);
    engine::app::App& stays = *apps[c.leaves == 1 ? 0 : 1];
    std::vector<std::string> leaders;
    for (const auto& p : lobby(stays).snapshot->players)
      if (p.leader) leaders.push_back(p.name);
    EXPECT_EQ(leaders, std::vector<std::string>{c.leads});
    EXPECT_EQ(lobby(stays).snapshot->players.size(), 2u);
    ASSERT_FALSE(lobby(stays).chat.empty());
    EXPECT_EQ(lobby(stays).chat.back(), (net::ChatLine{net::ChatChannel::Lobby, std::nullopt, "", name + " left"}));
    for (std::size_t k = 0; k < apps.size(); ++k)
      if (k != c.leaves) leave(*apps[k]);
    frame(30);
  }
}

TEST_F(LobbyHost, BotsFillTheEmptySeatsOfEachTeamOnlyWhenAsked) {
  struct Case {
    bool bots_fill;
    std::uint8_t team_size;
    int seated;  // the two players and the bots
    std::size_t bot_rows;
  };
  const Case cases[] = {{false, 3, 2, 0}, {true, 3, 6, 4}, {true, 1, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bots fill " << c.bots_fill << ", team size " << int(c.team_size));
    auto& ann = add_client("Ann");
    frame(90);
    auto& bob = add_client("Bob");
    frame(120);
    ASSERT_TRUE(lobby(ann).snapshot);
    net::LobbySettings settings = lobby(ann).snapshot->settings;
    settings.bots_fill = c.bots_fill;
    settings.team_size = c.team_size;
    settings.teams = 3;  // red and blue
    say(ann, C::SetSettings{settings});
    frame(20);
    ASSERT_TRUE(ready_up(ann, bob));
    ASSERT_TRUE(load_and_play(ann, bob));
    frame(5);
    EXPECT_EQ(seated(), c.seated);
    ASSERT_TRUE(until_phase<net::lobby_phase::Results>(bob, 60 * 7));
    frame(5);
    ASSERT_TRUE(lobby(bob).results);
    const auto& rows = lobby(bob).results->rows;
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.bot; })),
              c.bot_rows);
    EXPECT_EQ(seated(), 0) << "the bots leave with the match";
    ASSERT_TRUE(until_phase<net::lobby_phase::Lobby>(bob, 60 * 3));
    // Both leave, so the next case starts with an empty lobby.
    for (auto* client : {&ann, &bob}) client->world().insert(client->world().resource<net::ClientLink>().link, engine::netcode::Disconnect{});
    frame(60);
  }
}

// A keep match of Ann and a bot for red, Bob and a bot for blue: Ann's beam hits Bob, Bob heals
// himself, Ann heals Bob by a transfer, the red bot's beam hits the blue bot, which heals itself, and
// red holds a pool whole. The results both clients receive credit each deed to whoever did it, its
// amount rounded to the nearest point.
TEST_F(LobbyHost, ResultsCarryTheDamageHealsAndNodesHeldOfTheMatch) {
  auto& ann = add_client("Ann");
  frame(90);
  auto& bob = add_client("Bob");
  frame(120);
  ASSERT_TRUE(lobby(ann).snapshot && lobby(bob).snapshot);
  const std::uint64_t ann_id = lobby(ann).snapshot->you;
  const std::uint64_t bob_id = lobby(bob).snapshot->you;
  net::LobbySettings settings = lobby(ann).snapshot->settings;
  settings.map = static_cast<std::uint8_t>(sim::MapId::VezuviroKeep);
  settings.bots_fill = true;
  settings.team_size = 2;
  say(ann, C::SetSettings{settings});
  frame(20);
  ASSERT_TRUE(ready_up(ann, bob));
  ASSERT_TRUE(load_and_play(ann, bob));

  // What admitted beams, heals and transfers ask of the rules, and a pool as a capture leaves it.
  auto& w = server.world();
  const auto& seats = w.resource<testserver::Seats>().by_client;
  const Entity a = seats.at(ann_id);
  const Entity b = seats.at(bob_id);
  std::map<sim::Team, Entity> bots;
  for (auto [e, team] : engine::ecs::query<Entity, const sim::Team&, engine::ecs::With<sim::Bot>>(w)) bots[team] = e;
  ASSERT_EQ(bots.size(), 2u);
  const auto beam = [&](Entity from, Entity at, float damage) {
    const engine::Vec3 to = w.get<engine::scene::Transform>(at)->translation;
    const engine::Vec3 east(1.0f, 0.0f, 0.0f);
    w.write_message(sim::BeamRequest{from, to - east * 2.0f, east, damage, 10.0f, 0, 0});
  };
  beam(a, b, 10.6f);
  beam(bots[sim::Team::Red], bots[sim::Team::Blue], 7.6f);
  frame(2);
  w.write_message(sim::SupportRequest{b, b, sim::SpellDelivery::SelfHeal{3.6f}, 0});
  w.write_message(sim::SupportRequest{a, b, sim::SpellDelivery::Transfer{14.0f, 2.6f, 1.0f}, 0});
  w.write_message(sim::SupportRequest{bots[sim::Team::Blue], bots[sim::Team::Blue], sim::SpellDelivery::SelfHeal{5.6f}, 0});
  std::vector<Entity> pools;
  for (const Entity e : engine::ecs::query<Entity, engine::ecs::With<sim::Pool>>(w)) pools.push_back(e);
  ASSERT_FALSE(pools.empty());
  auto pool = w.get_mut<sim::Pool>(pools.front());
  pool->owner = sim::Team::Red;
  pool->bias = 100;

  // Each row's damage and heals, by its id.
  using Deeds = std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>;
  const Deeds expected = {
      {ann_id, {11, 3}},                          // her 10.6 on Bob; her 2.6 on him
      {bob_id, {0, 4}},                           // his 3.6 on himself
      {bots[sim::Team::Red].to_bits(), {8, 0}},   // its 7.6 on the blue bot
      {bots[sim::Team::Blue].to_bits(), {0, 6}},  // its 5.6 on itself
  };
  ASSERT_TRUE(until([&] { return lobby(ann).results && lobby(bob).results; }, 60 * 7));
  for (auto* c : {&ann, &bob}) {
    const net::MatchResults& results = *lobby(*c).results;
    EXPECT_EQ(results.team_bytes, (std::array<std::uint8_t, 3>{1, 0, 0}));
    Deeds rows;
    for (const net::ResultRow& row : results.rows) rows[row.id] = {row.damage, row.heals};
    EXPECT_EQ(rows, expected);
  }
}

// One player floods the lobby with 17,000 lines, readies and never reports the map; the other two
// still get every event, load and play. The server's cap of unacknowledged messages is small, so
// that the flood relayed whole would fill the others' queues here as the full cap does over a real
// network.
TEST_F(LobbyHost, AFloodingPlayerWhoNeverLoadsHoldsNobodyBack) {
  lobby_config.loading_secs = 3;
  queued_reliable = 512;
  auto& ann = add_client("Ann");
  frame(90);
  auto& bob = add_client("Bob");
  auto& eve = add_client("Eve");
  frame(120);
  ASSERT_TRUE(lobby(ann).snapshot && lobby(bob).snapshot && lobby(eve).snapshot);
  ASSERT_EQ(lobby(ann).snapshot->players.size(), 3u);
  const std::uint64_t eve_id = lobby(eve).snapshot->you;
  say(ann, C::SetTeam{std::uint8_t{0}});
  say(bob, C::SetTeam{std::uint8_t{1}});
  say(eve, C::SetTeam{std::uint8_t{1}});
  frame(20);

  constexpr std::uint64_t kFlood = 17000;
  for (std::uint64_t sent = 0; sent < kFlood; sent += 1000) {
    for (int i = 0; i < 1000; ++i) say(eve, C::Chat{net::ChatChannel::Lobby, "x"});
    frame();
  }
  for (auto* c : {&eve, &ann, &bob}) say(*c, C::SetReady{true});
  ASSERT_TRUE(until([&] { return lobby(ann).match_start && lobby(bob).match_start; }, 60 * 10));
  say(ann, C::MapLoaded{});
  say(bob, C::MapLoaded{});
  ASSERT_TRUE(until_phase<net::lobby_phase::InMatch>(ann, 60 * 5) && until_phase<net::lobby_phase::InMatch>(bob, 60));
  EXPECT_EQ(seated(), 2);
  EXPECT_TRUE(lobby(bob).start_tick);
  EXPECT_FALSE(lobby(eve).start_tick) << "she sits this match out; a start tick would begin it";
  const auto* eve_row = lobby(bob).snapshot->find(eve_id);
  ASSERT_TRUE(eve_row);
  EXPECT_TRUE(eve_row->waiting);
  EXPECT_EQ(lines(lobby(bob), std::nullopt, "Eve did not load the map in 3 s and sits this match out"), 1u);

  // Her ten lines at once, and one more: her link takes more than a line's 30 ticks, and less than
  // two lines' 60, to deliver the flood.
  EXPECT_EQ(room().members[eve_id].chat.dropped, kFlood - 11);
  for (auto* c : {&ann, &bob}) EXPECT_EQ(lines(lobby(*c), eve_id), 11u);
  EXPECT_EQ(lines(lobby(eve), std::nullopt, "You are sending lines too fast"), 1u);
}

// A player whose app stops acknowledging fills its queue of lobby events while the others talk: it
// is dropped at once, before the link's own time-out (or a full queue of replication) would end it,
// and the others start without waiting for its map.
TEST_F(LobbyHost, APlayerWhoseQueueIsFullIsDroppedAndTheOthersPlay) {
  queued_reliable = 24;
  lobby_config.loading_secs = 600;  // only the drop ends this loading in time
  test_support::LogCapture log;
  auto& ann = add_client("Ann");
  frame(90);
  auto& bob = add_client("Bob");
  auto& cid = add_client("Cid");
  frame(120);
  ASSERT_TRUE(lobby(cid).snapshot);
  const std::uint64_t cid_id = lobby(cid).snapshot->you;
  say(ann, C::SetTeam{std::uint8_t{0}});
  say(bob, C::SetTeam{std::uint8_t{1}});
  say(cid, C::SetTeam{std::uint8_t{1}});
  frame(20);
  say(bob, C::SetReady{true});
  say(cid, C::SetReady{true});
  frame(20);
  frozen.insert(&cid);
  // More events than Cid's queue holds, fewer than the queue of a player who acknowledges them.
  for (int i = 0; i < 10; ++i)  // each his ten lines at once
    for (auto* c : {&ann, &bob}) say(*c, C::Chat{net::ChatChannel::Lobby, "gl"});
  for (int i = 0; i < 6; ++i) {
    say(ann, C::Speaking{i % 2 == 0});
    frame();
  }
  EXPECT_EQ(room().find(cid_id), nullptr);
  const auto logged = log.lines();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& l) {
    return l.find(fmt::format("lobby: dropping Cid (client {}): its queue of lobby events is full", cid_id)) !=
           std::string::npos;
  }));

  say(ann, C::SetReady{true});
  ASSERT_TRUE(until_phase<net::lobby_phase::Loading>(ann, 60));
  say(ann, C::MapLoaded{});
  say(bob, C::MapLoaded{});
  ASSERT_TRUE(until_phase<net::lobby_phase::InMatch>(bob, 60 * 3));
  EXPECT_EQ(seated(), 2);
  EXPECT_EQ(lobby(ann).snapshot->find(cid_id), nullptr);
  EXPECT_EQ(lines(lobby(ann), std::nullopt, "Cid left"), 1u);
}

TEST_F(LobbyHost, ALoadingNobodyFinishesGoesBackToTheLobby) {
  lobby_config.loading_secs = 2;
  auto& ann = add_client("Ann");
  frame(90);
  auto& bob = add_client("Bob");
  frame(120);
  ASSERT_TRUE(ready_up(ann, bob));
  ASSERT_TRUE(until_phase<net::lobby_phase::Lobby>(bob, 60 * 3));
  frame(5);
  EXPECT_FALSE(lobby(bob).match_start) << "the start is called off";
  EXPECT_FALSE(lobby(bob).snapshot->me()->ready);
  EXPECT_FALSE(lobby(bob).snapshot->me()->waiting);
  EXPECT_EQ(lines(lobby(bob), std::nullopt, "Nobody loaded the map in 2 s"), 1u);
  EXPECT_EQ(seated(), 0);
}

// Eve's voice as each of her frames reaches Bob. Honest voice is our codec's: a 60-byte packet every
// 20 ms, and after a stalled second the 50 packets her microphone kept, at once. A flood is 8 frames a
// frame, all her link sends: past the allowance of 200 frames and 12,000 bytes a second, up to a
// second's at once, the excess is dropped and counted.
TEST_F(LobbyHost, VoiceIsRelayedWithinEachTalkersAllowance) {
  struct Case {
    const char* what;
    std::size_t packet_bytes;
    bool flood;  // else honest: 50 a second, and a stalled second's 50 at once after two seconds
    std::size_t relayed;
    std::uint64_t dropped;
  };
  // 300 frames, 5 s: honest voice, 250 and the stalled 50; a flood's 2,400 arrive over 299 ticks after
  // the first: of large frames a second's 12 at once and then one every 5 ticks (12 + 59), of small
  // ones 200 at once and then 10 every 3 ticks (200 + 996).
  const Case cases[] = {
      {"honest voice", 60, false, 300, 0},
      {"1,000-byte frames: the bytes bind", 1000, true, 71, 2400 - 71},
      {"10-byte frames: the frames bind", 10, true, 1196, 2400 - 1196},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::LogCapture log;
    heard_up_to.clear();
    auto& ann = add_client("Ann");
    auto& eve = add_client("Eve");
    auto& bob = add_client("Bob");
    ASSERT_TRUE(until([&] { return lobby(bob).snapshot && lobby(bob).snapshot->players.size() == 3; }, 300));
    const std::uint64_t eve_id = lobby(eve).snapshot->you;
    heard(bob);
    std::vector<net::VoiceIn> sent;
    std::uint16_t seq = 0;
    const auto send = [&] {
      std::vector<std::uint8_t> packet(c.packet_bytes, static_cast<std::uint8_t>(seq));
      eve.world().write_message(net::VoiceOut{0, seq, packet});
      sent.push_back(net::VoiceIn{eve_id, seq++, std::move(packet)});
    };
    std::vector<net::VoiceIn> got;
    for (int f = 0; f < 330; ++f) {
      if (f >= 300) {
      } else if (c.flood) {
        for (int k = 0; k < 8; ++k) send();
      } else {
        if ((f + 1) * 50 / 60 > f * 50 / 60) send();
        if (f == 120)
          for (int k = 0; k < 50; ++k) send();
      }
      frame();
      for (auto& v : heard(bob)) got.push_back(std::move(v));
    }
    EXPECT_EQ(got.size(), c.relayed);
    if (!c.flood) {
      EXPECT_EQ(got, sent) << "unchanged, and in order";
    }
    EXPECT_TRUE(heard(eve).empty()) << "nobody hears himself";
    for (auto* client : {&ann, &eve, &bob}) leave(*client);
    frame(60);
    // The first dropped frame is logged, and at her leaving how many were.
    const auto logged = log.lines();
    const auto count = [&](const std::string& text) {
      return std::count_if(logged.begin(), logged.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count(fmt::format("lobby: Eve (client {}) sends voice too fast", eve_id)), c.flood ? 1 : 0);
    EXPECT_EQ(count(fmt::format("lobby: dropped {} voice frames of Eve (client {})", c.dropped, eve_id)), c.flood ? 1 : 0);
  }
}

// Only a player in the room is heard: not a link that never said hello, nor Fay in the second
// between her kick and the end of her link.
TEST_F(LobbyHost, VoiceFromALinkOutsideTheRoomIsNotRelayed) {
  auto& ann = add_client("Ann");
  frame(30);
  auto& bob = add_client("Bob");
  Raw eve = add_raw();
  Raw fay = add_raw();
  ASSERT_TRUE(until([&] { return eve.connected() && fay.connected(); }, 300));
  fay.hello("Fay");
  ASSERT_TRUE(until([&] { return lobby(bob).snapshot && lobby(bob).snapshot->players.size() == 3; }, 300));
  heard(bob);
  const auto talk = [&](Raw& who, int frames) {
    engine::netcode::MessageSender<net::VoiceFrame> voice(who.app->world());
    for (int k = 0; k < frames; ++k)
      voice.send<net::VoiceChannel>(who.link, net::VoiceFrame{0, static_cast<std::uint16_t>(k), {1, 2, 3}});
    std::size_t got = 0;
    for (int f = 0; f < 10; ++f) {
      frame();
      got += heard(bob).size();
    }
    return got;
  };
  EXPECT_EQ(talk(fay, 3), 3u) << "in the room";
  EXPECT_EQ(talk(eve, 5), 0u) << "never said hello";
  say(ann, C::Kick{fay.id});
  frame(5);
  ASSERT_EQ(room().find(fay.id), nullptr);
  ASSERT_TRUE(fay.connected());
  EXPECT_EQ(talk(fay, 5), 0u) << "kicked, her link not yet ended";
}

// While Eve's client sends 32 frames of 1,000 bytes a frame, more than the server's link can send on
// to another player, Ann's lines reach Bob in the lobby, and his replication follows the server in
// the match, as fast as when nobody talks.
TEST_F(LobbyHost, VoicePastTheAllowanceLeavesTheOthersLinesAndReplicationOnTime) {
  auto& ann = add_client("Ann");
  frame(90);
  auto& bob = add_client("Bob");
  Raw eve = add_raw(64);
  ASSERT_TRUE(until([&] { return eve.connected(); }, 300));
  eve.hello("Eve");
  ASSERT_TRUE(until([&] { return lobby(bob).snapshot && lobby(bob).snapshot->players.size() == 3; }, 300));
  bool talking = false;
  const auto talk = [&] {
    if (!talking) return;
    engine::netcode::MessageSender<net::VoiceFrame> voice(eve.app->world());
    for (int k = 0; k < 32; ++k)
      voice.send<net::VoiceChannel>(eve.link, net::VoiceFrame{0, 0, std::vector<std::uint8_t>(1000, 1)});
  };
  // The frames each of Ann's lines takes to reach Bob, one line every 40 frames.
  const auto line_delays = [&](int lines) {
    std::vector<int> delays;
    for (int n = 0; n < lines; ++n) {
      const std::string text = fmt::format("line {}", n);
      say(ann, C::Chat{net::ChatChannel::Lobby, text});
      int waited = 0;
      for (; waited < 40; ++waited) {
        talk();
        frame();
        if (!lobby(bob).chat.empty() && lobby(bob).chat.back().text == text) break;
      }
      delays.push_back(waited + 1);
      for (int f = waited + 1; f < 40; ++f) {
        talk();
        frame();
      }
    }
    return delays;
  };
  const auto most = [](const auto& v) { return *std::max_element(v.begin(), v.end()); };
  EXPECT_EQ(most(line_delays(5)), 2) << "nobody talks";
  talking = true;
  frame(60);
  EXPECT_EQ(most(line_delays(8)), 2) << "Eve talks";

  talking = false;
  say(ann, C::SetTeam{std::uint8_t{0}});
  say(bob, C::SetTeam{std::uint8_t{1}});
  eve.say(C::SetTeam{std::uint8_t{1}});
  frame(20);
  for (auto* c : {&ann, &bob}) say(*c, C::SetReady{true});
  eve.say(C::SetReady{true});
  ASSERT_TRUE(until([&] { return lobby(ann).match_start && lobby(bob).match_start; }, 120));
  for (auto* c : {&ann, &bob}) say(*c, C::MapLoaded{});
  eve.say(C::MapLoaded{});
  ASSERT_TRUE(until_phase<net::lobby_phase::InMatch>(bob, 300));
  frame(60);
  const auto behind = [&](int frames) {
    std::int64_t most_behind = 0;
    for (int f = 0; f < frames; ++f) {
      talk();
      frame();
      most_behind = std::max(most_behind, ticks_behind(bob));
    }
    return most_behind;
  };
  EXPECT_EQ(behind(120), 1) << "nobody talks";
  talking = true;
  EXPECT_EQ(behind(300), 1) << "Eve talks";
}

// Ann reports her map at once and Bob after a while, in the 60 s the loading waits by default: in
// time he plays, and the match starts when he has loaded; without his report it starts at the limit,
// without him.
TEST_F(LobbyHost, TheLoadingWaitsItsSixtySecondsForAReport) {
  lobby_config.match_secs = 5;
  struct Case {
    const char* what;
    std::optional<int> bob_reports;  // frames after the announcement
    bool bob_plays;
    int waited;  // frames of loading
  };
  const Case cases[] = {
      {"Bob loads in 2 s of the 60", 120, true, 122},
      {"Bob loads in 59 s of the 60", 59 * 60, true, 59 * 60 + 2},
      {"Bob does not load in the 60 s", std::nullopt, false, 3600},
  };
  auto& ann = add_client("Ann");
  frame(30);
  auto& bob = add_client("Bob");
  ASSERT_TRUE(until([&] { return lobby(ann).snapshot && lobby(ann).snapshot->players.size() == 2; }, 300));
  const std::uint64_t bob_id = lobby(bob).snapshot->you;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ready_up(ann, bob));
    ASSERT_TRUE(std::holds_alternative<net::lobby_phase::Loading>(room().phase));
    say(ann, C::MapLoaded{});
    int waited = 0;
    for (; waited < 4000 && std::holds_alternative<net::lobby_phase::Loading>(room().phase); ++waited) {
      if (c.bob_reports && waited == *c.bob_reports) say(bob, C::MapLoaded{});
      frame();
    }
    EXPECT_EQ(waited, c.waited);
    ASSERT_TRUE(until_phase<net::lobby_phase::InMatch>(ann, 300));
    frame(5);
    EXPECT_EQ(room().find(bob_id)->waiting, !c.bob_plays);
    EXPECT_EQ(seated(), c.bob_plays ? 2 : 1);
    ASSERT_TRUE(until_phase<net::lobby_phase::Lobby>(ann, 60 * 20));
    frame(5);
  }
}

// Eve plays match after match with Ann and Bob, who load at once: how long each loading waits, and
// whether she plays, follow from whether her map loaded the time before.
TEST_F(LobbyHost, APlayerWhoseMapDidNotLoadIsNotWaitedForTheNextTime) {
  lobby_config.loading_secs = 5;
  enum class Report { Never, WithTheOthers, LateWhileSittingOut };
  struct Match {
    const char* what;
    bool rejoins;     // Eve leaves before it and comes back with her id
    Report report;    // when Eve reports her map loaded
    int waited;       // frames of loading: the 5 s limit's 300, or the 2 the others' reports take
    bool eve_plays;
    const char* line;  // the server's about her, or none
  };
  const Match matches[] = {
      {"her map never loads: the loading waits its 5 s", false, Report::Never, 300, false,
       "Eve did not load the map in 5 s and sits this match out"},
      {"back with her id: not waited for", true, Report::Never, 2, false,
       "Eve sits this match out: the map did not load last time, and the others have loaded"},
      {"her map loads late while she sits out", false, Report::LateWhileSittingOut, 2, false,
       "Eve sits this match out: the map did not load last time, and the others have loaded"},
      {"so she is waited for again", false, Report::Never, 300, false,
       "Eve did not load the map in 5 s and sits this match out"},
      {"her map loads with the others': she plays", false, Report::WithTheOthers, 2, true, nullptr},
      {"and is waited for again", false, Report::Never, 300, false,
       "Eve did not load the map in 5 s and sits this match out"},
  };
  auto& ann = add_client("Ann");
  frame(30);
  auto& bob = add_client("Bob");
  auto* eve = &add_client("Eve");
  ASSERT_TRUE(until([&] { return lobby(ann).snapshot && lobby(ann).snapshot->players.size() == 3; }, 300));
  const std::uint64_t eve_id = lobby(*eve).snapshot->you;
  for (const Match& m : matches) {
    SCOPED_TRACE(m.what);
    if (m.rejoins) {
      leave(*eve);
      eve = &add_client("Eve", eve_id);
      ASSERT_TRUE(until([&] { return lobby(*eve).snapshot && lobby(ann).snapshot->players.size() == 3; }, 300));
    }
    say(ann, C::SetTeam{std::uint8_t{0}});
    say(bob, C::SetTeam{std::uint8_t{1}});
    say(*eve, C::SetTeam{std::uint8_t{1}});
    frame(10);
    for (auto* c : {&ann, &bob, eve}) say(*c, C::SetReady{true});
    ASSERT_TRUE(until([&] { return std::holds_alternative<net::lobby_phase::Loading>(room().phase); }, 120));
    const std::size_t lines_before = m.line ? lines(lobby(ann), std::nullopt, m.line) : 0;
    say(ann, C::MapLoaded{});
    say(bob, C::MapLoaded{});
    if (m.report == Report::WithTheOthers) say(*eve, C::MapLoaded{});
    int waited = 0;
    for (; waited < 600 && std::holds_alternative<net::lobby_phase::Loading>(room().phase); ++waited) frame();
    EXPECT_EQ(waited, m.waited);
    if (m.report == Report::LateWhileSittingOut) say(*eve, C::MapLoaded{});
    ASSERT_TRUE(until_phase<net::lobby_phase::InMatch>(ann, 300));
    frame(5);
    EXPECT_EQ(room().find(eve_id)->waiting, !m.eve_plays);
    EXPECT_EQ(seated(), m.eve_plays ? 3 : 2);
    if (m.line) {
      EXPECT_EQ(lines(lobby(ann), std::nullopt, m.line), lines_before + 1);
    }
    ASSERT_TRUE(until_phase<net::lobby_phase::Lobby>(ann, 60 * 12));
    frame(5);
  }
}

// Two clients over real UDP on the loopback address: they join by name, the leader picks the arena,
// both take a team, get ready, report the map, play the match seated on the server, see the results
// and come back to the lobby.
TEST(LobbyHostOverUdp, TwoClientsPlayOneMatchCycle) {
  using namespace engine::app;
  auto clock = std::make_shared<engine::netcode::VirtualClock>();
  const auto key = engine::netcode::Key::random();
  App server;
  server.insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
  testserver::GameServerConfig game;
  testserver::LobbyHostConfig lobby_config;
  lobby_config.match_secs = 5;
  lobby_config.results_secs = 2;
  server.add_plugins(testserver::GameServerPlugin{game}, testserver::LobbyHostPlugin{lobby_config, game});
  server.insert_resource(engine::netcode::NetClock(clock));
  auto socket = engine::netcode::UdpTransport::open(Address::ipv4_loopback(0));
  ASSERT_TRUE(socket) << socket.error().text;
  const Address address = socket.value()->local_address();
  engine::netcode::ServerConfig config;
  config.private_key = key;
  engine::netcode::start_server(server.world(), std::move(socket.value()), std::move(config));

  std::vector<std::unique_ptr<App>> clients;
  for (const char* name : {"Ann", "Bob"}) {
    auto& c = *clients.emplace_back(std::make_unique<App>());
    c.insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
    c.add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{});
    c.insert_resource(engine::netcode::NetClock(clock));
    c.insert_resource(net::DialSetup{key, {}});
    c.insert_resource(net::LobbyJoin{name});
    c.insert_resource(net::ConnectRequest{address, 40 + clients.size()});
  }
  auto& ann = *clients[0];
  auto& bob = *clients[1];
  const auto lobby = [](App& c) -> net::LobbyClient& { return c.world().resource<net::LobbyClient>(); };
  const auto say = [](App& c, net::LobbyCommand command) { c.world().write_message(net::LobbyOutbox{std::move(command)}); };
  const auto run_until = [&](auto done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) {
      clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(kFixedStepNs)});
      server.update();
      for (auto& c : clients) c->update();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  };
  const auto in_phase = [&](App& c, std::size_t phase) {
    return [&c, phase, &lobby] { return lobby(c).snapshot && lobby(c).snapshot->phase.index() == phase; };
  };

  ASSERT_TRUE(run_until([&] { return lobby(ann).snapshot && lobby(bob).snapshot && lobby(bob).snapshot->players.size() == 2; },
                        1200));
  const bool ann_leads = lobby(ann).snapshot->me()->leader;
  App& leader = ann_leads ? ann : bob;
  net::LobbySettings settings = lobby(leader).snapshot->settings;
  settings.map = static_cast<std::uint8_t>(sim::MapId::VadarovoTemple);
  say(leader, C::SetSettings{settings});
  say(ann, C::Chat{net::ChatChannel::Lobby, "gl"});
  say(ann, C::SetTeam{std::uint8_t{0}});
  say(bob, C::SetTeam{std::uint8_t{1}});
  ASSERT_TRUE(run_until([&] { return lobby(bob).snapshot->players[0].team && lobby(bob).snapshot->players[1].team; }, 300));
  EXPECT_EQ(lobby(bob).snapshot->settings.map, static_cast<std::uint8_t>(sim::MapId::VadarovoTemple));
  ASSERT_FALSE(lobby(bob).chat.empty());
  EXPECT_EQ(lobby(bob).chat.back().text, "gl");

  say(ann, C::SetReady{true});
  say(bob, C::SetReady{true});
  ASSERT_TRUE(run_until([&] { return lobby(ann).match_start && lobby(bob).match_start; }, 300));
  EXPECT_EQ(lobby(bob).match_start->first.map, static_cast<std::uint8_t>(sim::MapId::VadarovoTemple));
  say(ann, C::MapLoaded{});
  say(bob, C::MapLoaded{});
  ASSERT_TRUE(run_until(in_phase(bob, 3), 600));  // in the match
  const auto predicted = [](App& c) {
    int n = 0;
    for ([[maybe_unused]] Entity e : engine::ecs::query<Entity, engine::ecs::With<sim::Player>,
                                                        engine::ecs::With<engine::netcode::Predicted>>(c.world()))
      ++n;
    return n;
  };
  EXPECT_TRUE(run_until([&] { return predicted(ann) == 1 && predicted(bob) == 1; }, 300));
  ASSERT_TRUE(run_until([&] { return lobby(ann).results && lobby(bob).results; }, 60 * 8));
  EXPECT_EQ(lobby(bob).results->rows.size(), 2u);
  ASSERT_TRUE(run_until(in_phase(bob, 0), 60 * 4));
  EXPECT_TRUE(run_until([&] { return !lobby(bob).results; }, 60));
}
