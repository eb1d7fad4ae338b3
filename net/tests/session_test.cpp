// The client's session against a server app over the in-memory network on one virtual clock:
// dialing on request (held back, once, again when the link record goes, once only when the link
// cannot be made), the repeated hello, the server's refusals of a join, the connection log and the
// link byte counters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>

#include "cmake/test_support/log_capture.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/testing/net_match.hpp"
#include "net/client_net_plugins.hpp"
#include "net/client_lobby.hpp"
#include "net/cue_receivers.hpp"
#include "net/lobby_registry.hpp"
#include "net/dial.hpp"
#include "net/link_bytes.hpp"
#include "net/projectile_copies.hpp"
#include "net/protocol_plugin.hpp"
#include "net/registry.hpp"
#include "net/session.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using engine::ecs::Entity;
using engine::netcode::Address;

namespace {

// Counts the bytes that pass through a transport, both ways.
struct Tally {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
};

// Sits between the client's netcode and the in-memory network. The tally is shared with the
// fixture, so it outlives a single transport and goes on summing when a later dial wraps a new one
// around it.
class CountingTransport final : public engine::netcode::Transport {
 public:
  CountingTransport(std::unique_ptr<engine::netcode::Transport> inner, std::shared_ptr<Tally> tally)
      : inner_(std::move(inner)), tally_(std::move(tally)) {}
  bool send(const Address& to, engine::netcode::ByteSpan datagram) override {
    // The size is added before the inner send and whatever that send returns, so the tally tells
    // what the client handed to the socket, not what arrived at the server.
    tally_->sent += datagram.size();
    return inner_->send(to, datagram);
  }
  std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) override {
    auto n = inner_->receive(from, out);
    // An empty result means that no datagram was waiting, and it leaves the tally alone.
    if (n) tally_->received += *n;
    return n;
  }
  Address local_address() const override { return inner_->local_address(); }

 private:
  std::unique_ptr<engine::netcode::Transport> inner_;
  std::shared_ptr<Tally> tally_;
};

// The hellos a server took in.
struct Hellos {
  std::vector<ClientHello> received;
};

// Draining empties the receivers, so a hello is recorded once however many frames follow. The list
// itself is not cleared, which is why the tests compare its size before and after a stretch of
// frames.
void take_hellos(engine::ecs::ResMut<Hellos> hellos,
                 engine::ecs::Query<engine::netcode::MessageReceiver<ClientHello>&> receivers) {
  for (auto receiver : receivers) receiver->drain([&](ClientHello& h) { hellos->received.push_back(h); });
}

// The lobby commands and voice frames a server took in.
struct LobbyInbox {
  std::vector<LobbyCommand> commands;
  std::vector<VoiceFrame> voice;
};

// Order is kept within the commands and within the voice frames of one link, but the two lists say
// nothing about the order between a command and a voice frame.
void take_lobby(engine::ecs::ResMut<LobbyInbox> inbox,
                engine::ecs::Query<engine::netcode::MessageReceiver<LobbyCommand>&> commands,
                engine::ecs::Query<engine::netcode::MessageReceiver<VoiceFrame>&> voice) {
  for (auto receiver : commands) receiver->drain([&](LobbyCommand& c) { inbox->commands.push_back(c); });
  for (auto receiver : voice) receiver->drain([&](VoiceFrame& f) { inbox->voice.push_back(f); });
}

// Holds a real server app and a real client app in one process. Neither moves by itself: frame()
// steps the clock and both apps, and the helpers reach straight into either world to send, inspect
// or break the link.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace engine::app;
    // One update is worth one fixed step, the same amount frame() adds to the network clock.
    // Counts of frames in the tests can therefore be read as counts of fixed steps.
    const auto frame = static_cast<std::uint64_t>(kFixedStepNs);
    server.insert_resource(TimeUpdateStrategy::manual(frame));
    server.add_plugins(engine::netcode::NetServerPlugin{}, ProtocolPlugin{}, player_input_plugin());
    // Both apps get the same clock object. With separate clocks the two ends of the link would
    // disagree on the time and the frame counts below would mean nothing.
    server.insert_resource(engine::netcode::NetClock(clock));
    server.init_resource<Hellos>();
    server.add_systems(Update, take_hellos);
    server.init_resource<LobbyInbox>();
    server.add_systems(Update, take_lobby);
    engine::netcode::ServerConfig config;
    // The client's DialSetup gets this same key further down. The two must match for the
    // connection to come up.
    config.private_key = key;
    engine::netcode::start_server(server.world(), network.open(server_address), std::move(config));

    client.insert_resource(TimeUpdateStrategy::manual(frame));
    client.add_plugins(ClientNetPlugins{}, ClientSessionPlugin{});
    client.insert_resource(engine::netcode::NetClock(clock));
    DialSetup setup;
    setup.key = key;
    // The lambda runs once per link that gets as far as opening a socket, so dials counts those
    // and not requests. It captures the fixture, whose members it needs as long as the client app
    // can dial.
    setup.open_transport = [this](const Address&) -> engine::Result<std::unique_ptr<engine::netcode::Transport>> {
      ++dials;
      // The counter is raised first, so the first dial uses port 5001 and the second 5002. A new
      // link thus comes from another address and is not mixed up with the old one on the network.
      const auto port = static_cast<std::uint16_t>(5000 + dials);
      return std::unique_ptr<engine::netcode::Transport>(
          std::make_unique<CountingTransport>(network.open(Address::ipv4(10, 0, 0, 2, port)), tally));
    };
    client.insert_resource(std::move(setup));
  }

  // The order matters: clock, server, client. What the server sends in its update can reach the
  // client within the same frame, so many tests need a single frame() after send(). A client's
  // message is seen by the server one frame later at the earliest.
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(engine::app::kFixedStepNs)});
      server.update();
      client.update();
    }
  }
  // Inserting the resource is all a request takes; the dial itself happens in a later client
  // update. The request stays in the world after it is served, and drop_and_reconnect() relies on
  // that. 77 is the client id.
  void request() { client.insert_resource(ConnectRequest{server_address, 77}); }
  // Tells whether a link record exists, not whether the link is up. The record stays after a drop,
  // so tests can still look at the disconnected entity through it.
  std::optional<Entity> link() {
    const auto* record = client.world().resource_ptr<ClientLink>();
    return record ? std::optional(record->link) : std::nullopt;
  }
  bool connected() { return link() && client.world().has<engine::netcode::Connected>(*link()); }
  // Gives the handshake up to 120 frames and stops at the first connected one. Callers assert the
  // result, because later lines dereference link() and send() expects a connected client.
  bool connect() {
    request();
    for (int i = 0; i < 120 && !connected(); ++i) frame();
    return connected();
  }
  // Counts the link entities in the world instead of trusting the ClientLink record, so a second
  // link that the record does not point to would show.
  std::size_t links() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto e :
         engine::ecs::query<Entity, engine::ecs::With<engine::netcode::ClientMarker>>(client.world()))
      ++n;
    return n;
  }
  // The server sends `message` to its one client.
  template <typename M, typename Channel = StateChannel>
  void send(const M& message) {
    engine::netcode::MessageSender<M> sender(server.world());
    // A count of 1 proves that the message had a connected client to go to; sending before
    // connect() or after a drop fails here. The assertion leaves only this helper, so the calling
    // test still runs on.
    ASSERT_EQ(sender.template send_to_all<Channel>(message), 1u);
  }
  // Takes whatever converts to a LobbyEvent, such as a snapshot or a chat line, and sends it on
  // LobbyChannel instead of the default StateChannel.
  void event(const LobbyEvent& e) { send<LobbyEvent, LobbyChannel>(e); }
  LobbyClient& lobby() { return client.world().resource<LobbyClient>(); }
  LobbyInbox& inbox() { return server.world().resource<LobbyInbox>(); }
  void refuse(const JoinRefused& refused) { send(refused); }
  // The local messages of type M written in this or the previous frame.
  template <typename M>
  std::vector<M> local() {
    // Reads from the oldest message still held and moves no cursor, so calling it twice in one
    // frame gives the same list. Messages older than two frames are gone, so call it right after
    // the frame under test.
    std::vector<M> out;
    const auto& messages = client.world().resource<engine::ecs::Messages<M>>();
    for (const M& m : messages.since(messages.oldest_seq())) out.push_back(m);
    return out;
  }
  // Needs an existing link. The five frames let the client carry out the drop; then the record is
  // removed, since a standing request dials only when there is none. The request left by connect()
  // makes the new link.
  void drop_and_reconnect() {
    client.world().insert(*link(), engine::netcode::Disconnect{});
    frame(5);
    client.world().remove_resource<ClientLink>();
    for (int i = 0; i < 120 && !connected(); ++i) frame();
  }
  std::vector<ClientHello>& hellos() { return server.world().resource<Hellos>().received; }

  std::shared_ptr<engine::netcode::VirtualClock> clock = std::make_shared<engine::netcode::VirtualClock>();
  engine::netcode::MemoryNetwork network;
  engine::netcode::Key key = engine::netcode::Key::random();
  Address server_address = Address::ipv4(10, 0, 0, 1, 10601);
  std::shared_ptr<Tally> tally = std::make_shared<Tally>();
  int dials = 0;
  engine::app::App server;
  // Declared last and so destroyed first, while the network, tally and counter that its transport
  // lambda reaches through the fixture still exist.
  engine::app::App client;
};

TEST_F(Session, DialsOnceWhenAskedAndNotWhileHeld) {
  client.insert_resource(HoldDial{});
  request();
  // The request stands while HoldDial is there but is not used up: once the hold is removed, one
  // frame is enough to make the link, without asking again.
  frame(5);
  EXPECT_FALSE(link());
  EXPECT_EQ(links(), 0u);

  client.world().remove_resource<HoldDial>();
  frame();
  ASSERT_TRUE(link());
  EXPECT_EQ(client.world().get<engine::ecs::Name>(*link())->value, "brindlemar-client-link");
  // Loops by hand because connect() would insert a fresh request, and this test must show that the
  // first one was enough.
  for (int i = 0; i < 120 && !connected(); ++i) frame();
  EXPECT_TRUE(connected());

  request();  // a second request while linked
  frame(3);
  EXPECT_EQ(dials, 1);
  EXPECT_EQ(links(), 1u);

  // Without the link record, the standing request dials again.
  client.world().remove_resource<ClientLink>();
  frame();
  EXPECT_EQ(dials, 2);
  EXPECT_TRUE(link());
}

TEST_F(Session, ALinkThatCannotBeMadeIsTriedOnceAndSaysWhyUntilANewRequest) {
  engine::asset::test_support::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;  // none: no file
    ::mode_t mode;
    // A part of the expected failure text. The 32-byte file has a good length, so its mode is the
    // only thing left to complain about; the 16-byte and empty files have a good mode, so only
    // their length is wrong.
    const char* reason;
  };
  const Case cases[] = {
      {"no file", "", 0, "no connection key at"},
      {"open to others", std::string(32, 'k'), 0644, "it must have mode 0600"},
      {"16 bytes", std::string(16, 'k'), 0600, "must hold 32 bytes or 64 hex digits"},
      {"empty", "", 0600, "must hold 32 bytes or 64 hex digits"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir.path() / ("key" + std::to_string(++n));
    // Mode 0 stands for a file that is not written at all. For the others the temporary stream
    // closes at the end of its statement, and chmod then sets the exact mode whatever the process
    // umask left.
    if (c.mode != 0) {
      std::ofstream(file, std::ios::binary) << c.bytes;
      ::chmod(file.c_str(), c.mode);
    }
    // The key has to go, since a key in the setup is used in place of the file. The last step of
    // this test shows it: the key is set again while key_file still names the empty file, and the
    // dial works.
    client.world().resource_mut<DialSetup>()->key.reset();
    client.world().resource_mut<DialSetup>()->key_file = file;
    test_support::LogCapture log;
    // The case number doubles as the client id, so the check on failure->client_id proves that the
    // failure belongs to this request and is not left over from the case before.
    client.insert_resource(ConnectRequest{server_address, static_cast<std::uint64_t>(n)});
    // Sixty frames give a retry plenty of chances. Exactly one log line at the end shows that a
    // failed request is not tried again.
    frame(60);
    EXPECT_FALSE(link());
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("cannot build netcode client") != l.npos; }),
              1);
    const auto* failure = client.world().resource_ptr<DialFailure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->client_id, static_cast<std::uint64_t>(n));
    const std::string line = dial_failure_line(*failure);
    EXPECT_TRUE(line.starts_with("Can't connect: ")) << line;
    EXPECT_NE(line.find(file.string()), std::string::npos) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
  }
  // A new request with a usable key dials, and the failure goes.
  client.world().resource_mut<DialSetup>()->key = key;
  client.insert_resource(ConnectRequest{server_address, 99});
  frame();
  EXPECT_TRUE(link());
  // The link is there after one frame, but the old failure is checked only after a second one.
  // Don't fold the two checks into one frame.
  frame();
  EXPECT_FALSE(client.world().contains_resource<DialFailure>());
}

TEST_F(Session, HelloEveryThirtyFixedStepsUntilRefused) {
  client.insert_resource(ClientProfile{sim::ClassKind::Healer, sim::Team::Yellow, 12});
  ASSERT_TRUE(connect());
  // One frame more than the interval of thirty, so at least one hello has gone out wherever in the
  // interval the connection came up.
  frame(31);
  ASSERT_FALSE(hellos().empty());
  // A reference into the server's list. It must be read before the next frame(), which may add a
  // hello, move the storage and leave it dangling.
  const ClientHello& first = hellos().front();
  EXPECT_EQ(first.protocol_version, 47u);
  EXPECT_EQ(first.client_version, "1.0.8-alpha");
  EXPECT_EQ(first.class_kind, 3);
  EXPECT_EQ(first.level, 12);
  // The profile travels as plain numbers: Healer is 3 and Yellow is 2. The team is optional on the
  // wire, hence the comparison with an optional. No LobbyJoin was inserted, so join_lobby is
  // false.
  EXPECT_EQ(first.team, std::optional<std::uint8_t>(2));
  EXPECT_FALSE(first.join_lobby);
  const std::size_t after_one = hellos().size();
  frame(60);
  // Sixty steps hold exactly two intervals of thirty, wherever the count starts, so the check can
  // be exact and not just a lower bound.
  EXPECT_EQ(hellos().size(), after_one + 2);

  refuse(JoinRefused::TeamFull{1});
  frame(3);
  ASSERT_TRUE(client.world().contains_resource<JoinRefusal>());
  EXPECT_EQ(refusal_message(client.world().resource<JoinRefusal>().refused),
            "The Blue team is full. Please choose another team.");
  EXPECT_TRUE(connected());  // a team refusal keeps the link for a re-pick
  // Taken after the refusal has arrived, so hellos sent before it are already counted. The next 90
  // frames would bring three more if the refusal did not stop them.
  const std::size_t refused_at = hellos().size();
  frame(90);
  EXPECT_EQ(hellos().size(), refused_at);

  // A cleared refusal brings the hello back.
  client.world().remove_resource<JoinRefusal>();
  // Forty-five frames are longer than one interval, so at least one hello must come, whatever
  // state the timer was left in.
  frame(45);
  EXPECT_GT(hellos().size(), refused_at);
}

TEST_F(Session, AFullLobbyOrAnotherVersionEndsTheLink) {
  ASSERT_TRUE(connect());
  refuse(JoinRefused::LobbyFull{8});
  frame(10);
  ASSERT_TRUE(client.world().contains_resource<JoinRefusal>());
  EXPECT_EQ(refusal_message(client.world().resource<JoinRefusal>().refused), "The lobby is full (8 players).");
  EXPECT_EQ(lobby().notice, "The lobby is full (8 players).");  // kept across the drop
  // The test never asks for a disconnect; the refusal alone ends the link. The record still names
  // the dead entity, and while it does the standing request does not dial, which the count of
  // dials confirms 30 frames later.
  EXPECT_TRUE(client.world().has<engine::netcode::Disconnected>(*link()));
  EXPECT_TRUE(client.world().has<WasConnected>(*link()));
  // The session never dials again by itself.
  frame(30);
  EXPECT_EQ(dials, 1);
}

TEST(JoinRefusedText, EachRefusalAsThePlayerReadsIt) {
  // Forty-four bytes over the cut, so the expected text holds 256 of them while the short client
  // version goes in whole.
  const std::string long_version(300, 'v');
  struct Case {
    JoinRefused refused;
    std::string text;
  };
  // Team numbers turn into names here: 0 is Red, 1 Blue, 2 Yellow. A number without a team, such
  // as 5, gives a question mark and still a readable sentence.
  const Case cases[] = {
      {JoinRefused::TeamNotPlaying{0}, "The Red team is not playing this match. Please choose another team."},
      {JoinRefused::NexusDestroyed{2}, "The Yellow Nexus is destroyed. Please choose another team."},
      {JoinRefused::TeamFull{1}, "The Blue team is full. Please choose another team."},
      {JoinRefused::TeamFull{5}, "The ? team is full. Please choose another team."},
      {JoinRefused::NoOpenTeam{}, "Every team is full or has lost its Nexus."},
      {JoinRefused::VersionMismatch{"1.1.0", "1.0.8-alpha"}, "Update Brindlemar (server 1.1.0, you 1.0.8-alpha)"},
      {JoinRefused::LobbyFull{8}, "The lobby is full (8 players)."},
      // Server texts are cut to 256 bytes.
      {JoinRefused::VersionMismatch{long_version, "x"},
       "Update Brindlemar (server " + std::string(256, 'v') + ", you x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_message(c.refused), c.text);
}

TEST_F(Session, LinkBytesAreWhatTheSocketCarried) {
  EXPECT_EQ(client.world().resource<LinkBytes>().sent, 0u);
  frame(10);  // offline
  EXPECT_EQ(client.world().resource<LinkBytes>().sent, 0u);
  EXPECT_EQ(client.world().resource<LinkBytes>().received, 0u);
  ASSERT_TRUE(connect());
  frame(120);
  const LinkBytes& counted = client.world().resource<LinkBytes>();
  EXPECT_GT(counted.sent, 0u);
  // The counts must be equal, not just close: the tally starts with the first datagram of the
  // dial, so the handshake has to be in LinkBytes too.
  EXPECT_EQ(counted.sent, tally->sent);
  EXPECT_EQ(counted.received, tally->received);

  // A drop and a new link add on top.
  const LinkBytes before = counted;
  // The new link gets a new transport but writes to the same tally. LinkBytes equals it only if
  // the bytes of the first link were kept and not reset.
  drop_and_reconnect();
  ASSERT_TRUE(connected());
  frame(30);
  EXPECT_GT(client.world().resource<LinkBytes>().sent, before.sent);
  EXPECT_EQ(client.world().resource<LinkBytes>().sent, tally->sent);
  EXPECT_EQ(client.world().resource<LinkBytes>().received, tally->received);
}

// The defaults make a cue that the client takes; callers spoil one value at a time, so a dropped
// cue has one reason.
RuneTriggerCue rune_cue(std::uint64_t id, std::uint16_t spell = 8, float x = 1.0f) {
  RuneTriggerCue cue;
  cue.id = id;
  cue.spell = spell;
  cue.position = {x, 0.0f, 2.0f};
  return cue;
}

std::vector<std::uint64_t> ids(const std::vector<RuneTriggerCue>& cues) {
  std::vector<std::uint64_t> out;
  for (const auto& c : cues) out.push_back(c.id);
  return out;
}

TEST_F(Session, RuneCuesAndNoticesAreTakenOnceEachAndAgainAfterANewConnection) {
  ASSERT_TRUE(connect());
  for (const auto& cue : {rune_cue(5), rune_cue(5), rune_cue(7), rune_cue(6), rune_cue(0), rune_cue(8, 9),
                          rune_cue(9, 8, std::numeric_limits<float>::infinity()), rune_cue(10, 291)})
    send(cue);
  for (const auto& notice : {RuneCapNotice{1, 0}, RuneCapNotice{2, 10}, RuneCapNotice{3, 9}, RuneCapNotice{3, 9}})
    send(notice);
  frame();
  // Traced in order: 5 is new, the second 5 repeats, 7 is higher, 6 is below 7, 0 is dropped, 8
  // carries spell 9, 9 has an infinite position, and 10 with spell 291 is taken. Of the notices,
  // second numbers 0 and 10 are dropped, and {3, 9} counts once.
  EXPECT_EQ(ids(local<RuneTriggerCue>()), (std::vector<std::uint64_t>{5, 7, 10}));
  EXPECT_EQ(local<RuneCapNotice>(), (std::vector<RuneCapNotice>{{3, 9}}));
  EXPECT_EQ(client.world().get<RuneCueReceipt>(*link())->id, 10u);

  drop_and_reconnect();
  ASSERT_TRUE(connected());
  EXPECT_TRUE(local<RuneTriggerCue>().empty());
  // Id 1 is far below the 10 taken before. It passes because the receipt is kept on the link
  // entity and the new link starts without the old one's.
  send(rune_cue(1));
  frame();
  EXPECT_EQ(ids(local<RuneTriggerCue>()), (std::vector<std::uint64_t>{1}));
}

TEST_F(Session, SpellCuesBecomeTheLocalMessagesOfflinePlayWrites) {
  ASSERT_TRUE(connect());
  // The placeholder passes through entity pairing unchanged, so the client's message can be
  // compared with the server's whole. A real server entity would come out as something else on the
  // client.
  const Entity nobody = Entity::PLACEHOLDER;
  // The golden list: what the server's rules wrote, as its cues, and what the client writes back.
  const sim::SpellCast cast{nobody, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f}, 4};
  const sim::BiasOutcome node{nobody, 3, 5, 60, true, false};
  send(cue_of(cast));
  send(cue_of(node));
  SpellCue pool = SpellCue::PoolBias{nobody, 2, true, 7, 40, std::uint8_t{3}, false};  // no such team
  send(pool);
  send(PlayerDeathCue{nobody, std::nullopt});
  frame();
  EXPECT_EQ(local<sim::SpellCast>(), std::vector{cast});
  EXPECT_EQ(local<sim::BiasOutcome>(), std::vector{node});
  const auto pools = local<sim::PoolBiasOutcome>();
  ASSERT_EQ(pools.size(), 1u);
  // The unknown team 3 costs only the owner: the message still arrives and its amount is intact.
  EXPECT_EQ(pools[0].owner, std::nullopt);
  EXPECT_EQ(pools[0].amount, 7);
  EXPECT_EQ(local<PlayerDeathCue>().size(), 1u);
  EXPECT_TRUE(local<sim::SpellHit>().empty());
}

TEST_F(Session, UnreadMatchSnapshotsAreDroppedEveryFrame) {
  ASSERT_TRUE(connect());
  for (int i = 0; i < 3; ++i) send(MatchStateMsg{});
  frame();
  // No receiver at all counts as empty. Otherwise nothing of the three snapshots may be left after
  // the frame.
  const auto* receiver = client.world().get<engine::netcode::MessageReceiver<MatchStateMsg>>(*link());
  EXPECT_TRUE(!receiver || receiver->empty());
}

ProjectileState projectile(std::uint64_t number, float x) {
  ProjectileState state;
  state.projectile = number;
  state.position = {x, 1.0f, 0.0f};
  state.velocity = {0.0f, 0.0f, 9.0f};
  return state;
}

TEST_F(Session, ProjectileCopiesFollowTheServersStatesAndEnds) {
  ASSERT_TRUE(connect());
  auto& w = client.world();
  // Returns the map by value, so each call shows the state at that moment and an entity taken from
  // it stays valid as a value.
  const auto copies = [&] { return w.resource<ProjectileCopies>().by_number; };

  // Two states of one new number in a frame make one copy; a state and an end of another make none.
  ProjectileState bouncing = projectile(300, 1.0f);
  bouncing.bounce = sim::ProjectileBounce{0.5f, 2};
  send(bouncing);
  send(projectile(300, 2.0f));
  send(projectile(301, 0.0f));
  send(ProjectileEnd{301});
  send(ProjectileEnd{999});  // never seen
  frame();
  ASSERT_EQ(copies().size(), 1u);
  const Entity copy = copies().at(300);
  // The x of 2 is from the second state, so the later state of a frame wins.
  EXPECT_EQ(w.get<engine::scene::Transform>(copy)->translation, engine::Vec3(2.0f, 1.0f, 0.0f));
  EXPECT_EQ(w.get<sim::Velocity>(copy)->value, engine::Vec3(0.0f, 0.0f, 9.0f));
  EXPECT_TRUE(w.has<sim::MirroredProjectile>(copy));
  EXPECT_TRUE(w.has<engine::netcode::RollbackExcluded>(copy));
  EXPECT_TRUE(w.has<sim::ProjectileBounce>(copy));  // a later state without it leaves it
  // Counts entities in the world, not entries in the map, so a copy that was spawned and then lost
  // from the map would be found.
  int numbered = 0;
  for ([[maybe_unused]] Entity e : engine::ecs::query<Entity, engine::ecs::With<NetProjectileId>>(w)) ++numbered;
  EXPECT_EQ(numbered, 1);

  // Despawned by the rules: forgotten, and the next state makes a new copy.
  w.despawn(copy);
  // No frame runs between the despawn and this check: the entry must go with the entity itself,
  // not in a later system.
  EXPECT_TRUE(copies().empty());
  send(projectile(300, 3.0f));
  frame();
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_NE(copies().at(300), copy);

  // The link drops: every copy goes.
  const Entity second = copies().at(300);
  client.world().insert(*link(), engine::netcode::Disconnect{});
  frame(5);
  EXPECT_TRUE(copies().empty());
  EXPECT_FALSE(w.exists(second));
}

// A lobby with the client's own row (id 4) in it.
LobbySnapshot own_lobby() {
  LobbySnapshot snapshot;
  // The same id as the row below, which lets me() find the client's own player.
  snapshot.you = 4;
  snapshot.players = {{4, "Ann", std::nullopt, 0, 1, false, true, false, false}};
  return snapshot;
}

TEST_F(Session, LobbyHelloCarriesTheNameUntilTheFirstSnapshot) {
  client.insert_resource(LobbyJoin{"Ann"});
  ASSERT_TRUE(connect());
  frame(31);
  ASSERT_FALSE(hellos().empty());
  EXPECT_EQ(hellos().back().name, "Ann");
  EXPECT_TRUE(hellos().back().join_lobby);

  event(own_lobby());
  frame(2);
  ASSERT_TRUE(lobby().snapshot);
  EXPECT_EQ(lobby().snapshot->me()->name, "Ann");
  // Counted two frames after the snapshot was sent. Another 90 frames would have brought three
  // hellos.
  const std::size_t after_snapshot = hellos().size();
  frame(90);
  EXPECT_EQ(hellos().size(), after_snapshot);
}

TEST_F(Session, RemovalKeepsItsNoticeAfterTheLinkDrops) {
  ASSERT_TRUE(connect());
  event(own_lobby());
  event(ChatLine{ChatChannel::Lobby, std::uint64_t{4}, "Ann", "hi"});
  event(LobbyEvent::Removed{});
  frame(10);
  EXPECT_TRUE(client.world().has<engine::netcode::Disconnected>(*link()));
  EXPECT_TRUE(lobby().removed);
  EXPECT_EQ(lobby().notice, "You were removed from the lobby");
  // The snapshot and chat go with the link, while the removed flag and the notice stay for the
  // player to read.
  EXPECT_FALSE(lobby().snapshot);
  EXPECT_TRUE(lobby().chat.empty());
}

TEST_F(Session, ADropWithoutRemovalLeavesNoNotice) {
  ASSERT_TRUE(connect());
  event(own_lobby());
  event(LobbyEvent::StartTick{90});
  frame(2);
  ASSERT_TRUE(lobby().snapshot);
  client.world().insert(*link(), engine::netcode::Disconnect{});
  frame(5);
  EXPECT_FALSE(lobby().snapshot);
  EXPECT_FALSE(lobby().start_tick);
  EXPECT_FALSE(lobby().notice);
  EXPECT_FALSE(lobby().removed);
}

TEST_F(Session, LobbyEventsItCannotPlaceAreDroppedWithAWarningThatCannotFloodTheLog) {
  test_support::LogCapture log;
  ASSERT_TRUE(connect());
  event(own_lobby());
  LobbySnapshot bad = own_lobby();
  bad.players[0].team = 9;
  for (int i = 0; i < 100; ++i) event(bad);
  // No player 5 is in the snapshot, so this line is the 101st drop. The next one comes from player
  // 4 and is kept, with its line break taken out.
  event(ChatLine{ChatChannel::Lobby, std::uint64_t{5}, "Eve", "who?"});
  event(ChatLine{ChatChannel::Lobby, std::uint64_t{4}, "Ann", std::string("hi\nthere")});
  frame(10);
  ASSERT_TRUE(lobby().snapshot);
  EXPECT_EQ(*lobby().snapshot, own_lobby());
  ASSERT_EQ(lobby().chat.size(), 1u);
  EXPECT_EQ(lobby().chat.front().text, "hithere");
  std::size_t warnings = 0;
  for (const std::string& line : log.lines())
    if (line.find("|warning|net: lobby event dropped: ") != std::string::npos) ++warnings;
  // Drops are logged at powers of two: 1, 2, 4, 8, 16, 32 and 64 make seven lines, and the next
  // would be the 128th.
  EXPECT_EQ(warnings, 7u) << "the 1st, 2nd, 4th ... 64th of 101 drops";
}

TEST_F(Session, OutboxCommandsGoOutInOrderOnlyWhileConnected) {
  auto write = [&](LobbyCommand c) { client.world().write_message(LobbyOutbox{std::move(c)}); };
  // Must not be held back for later: if it were queued, SetReady would stand first in the server's
  // inbox below.
  write(LobbyCommand::SetReady{true});  // no link yet: dropped
  frame(2);
  ASSERT_TRUE(connect());
  write(LobbyCommand::Chat{ChatChannel::Lobby, "gl"});
  write(LobbyCommand::MapLoaded{});
  frame(10);
  EXPECT_EQ(inbox().commands,
            (std::vector<LobbyCommand>{LobbyCommand::Chat{ChatChannel::Lobby, "gl"}, LobbyCommand::MapLoaded{}}));
}

TEST_F(Session, VoiceIsRelayedBothWaysAsIs) {
  ASSERT_TRUE(connect());
  // Extreme values on purpose: the number 65535 is the largest that fits in 16 bits, and the frame
  // sent the other way has no payload.
  client.world().write_message(VoiceOut{0, 65535, {1, 2, 3}});
  send<VoiceFrame, VoiceChannel>(VoiceFrame{300, 7, {}});
  // VoiceIn lives two frames: gather them frame by frame.
  std::vector<VoiceIn> got;
  // The cursor moves to next_seq() after each frame. Without it, a message that lives two frames
  // would be gathered twice.
  std::uint64_t next = 0;
  for (int i = 0; i < 10; ++i) {
    frame();
    const auto& messages = client.world().resource<engine::ecs::Messages<VoiceIn>>();
    for (const VoiceIn& v : messages.since(next)) got.push_back(v);
    next = messages.next_seq();
  }
  EXPECT_EQ(inbox().voice, (std::vector<VoiceFrame>{{0, 65535, {1, 2, 3}}}));
  EXPECT_EQ(got, (std::vector<VoiceIn>{{300, 7, {}}}));
}

}  // namespace
