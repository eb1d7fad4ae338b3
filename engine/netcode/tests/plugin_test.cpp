// The link entities: state markers and their observers, typed receivers and senders, send pacing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/netcode/testing/net_match.hpp"
#include "engine/netcode/testing/toy_game.hpp"

using namespace engine;
using namespace engine::netcode;
using namespace engine::netcode::testing;
using ecs::Entity;

namespace {

// What the observers saw, in order.
struct Seen {
  std::vector<std::string> events;
};

template <typename Marker>
void note(ecs::World& w, Entity e, const char* what) {
  std::string line = what;
  if constexpr (std::is_same_v<Marker, Disconnected>) {
    const auto* d = w.get<Disconnected>(e);
    line += d && d->reason ? std::string(" ") + std::string(to_string(*d->reason)) : " (no reason)";
  }
  w.resource<Seen>().events.push_back(line);
}

void observe_states(app::App& a) {
  a.init_resource<Seen>();
  a.add_observer([](ecs::Trigger<ecs::OnAdd, Disconnected> t, ecs::World& w) { note<Disconnected>(w, t.entity(), "disconnected"); });
  a.add_observer([](ecs::Trigger<ecs::OnAdd, Connecting> t, ecs::World& w) { note<Connecting>(w, t.entity(), "connecting"); });
  a.add_observer([](ecs::Trigger<ecs::OnAdd, Connected> t, ecs::World& w) { note<Connected>(w, t.entity(), "connected"); });
}

std::vector<std::string> seen(app::App& a) { return a.world().resource<Seen>().events; }

std::optional<Entity> remote_client(app::App& server) {
  for (auto e : ecs::query<Entity, ecs::With<RemoteClient>>(server.world())) return e;
  return std::nullopt;
}

struct Chat {  // both ways
  std::string text;
  friend bool operator==(const Chat&, const Chat&) = default;
};
struct Notice {  // server to client, forwarded to the local message buffer
  std::uint32_t code = 0;
};
struct Cue {  // server to client, also registered locally for the app to re-emit
  std::uint32_t id = 0;
};
struct ChatChannel {};

void register_chat(app::App& a) {
  a.world().resource<Protocol>().add_channel<ChatChannel>({ChannelMode::OrderedReliable, Direction::Bidirectional, 3.0f});
  register_message<Chat>(a, Direction::Bidirectional,
                         {[](const Chat& m, Writer& w) { w.text_compact(m.text); },
                          [](Reader& r) -> std::optional<Chat> { return Chat{r.text_compact()}; }});
  register_message<Notice>(a, Direction::ServerToClient,
                           {[](const Notice& m, Writer& w) { w.leb128(m.code); },
                            [](Reader& r) -> std::optional<Notice> { return Notice{static_cast<std::uint32_t>(r.leb128())}; }},
                           LocalCopy::Forwarded);
  register_message<Cue>(a, Direction::ServerToClient,
                        {[](const Cue& m, Writer& w) { w.leb128(m.id); },
                         [](Reader& r) -> std::optional<Cue> { return Cue{static_cast<std::uint32_t>(r.leb128())}; }},
                        LocalCopy::Registered);
}

NetMatchSetup plain_setup() {
  NetMatchSetup s;
  s.server = [](app::App& a) { observe_states(a); };
  s.client = [](app::App& a, std::size_t) { observe_states(a); };
  return s;
}

}  // namespace

TEST(LinkState, MarkersFollowTheConnectionAndTheirObserversFire) {
  NetMatch m(plain_setup());
  app::App& client = m.add_client(5);
  // Spawned disconnected without a reason; the connect request moves it on at once.
  EXPECT_EQ(seen(client), (std::vector<std::string>{"disconnected (no reason)", "connecting"}));
  ASSERT_TRUE(m.step_until([&] { return m.all_connected(); }));
  EXPECT_EQ(seen(client).back(), "connected");
  const Entity remote = *remote_client(m.server());
  EXPECT_EQ(m.server().world().get<RemoteClient>(remote)->id, 5u);
  EXPECT_EQ(seen(m.server()), (std::vector<std::string>{"connected"}));

  // The server lets the client go: both ends report it, and the server's entity goes away.
  m.server().world().insert(remote, Disconnect{});
  EXPECT_EQ(seen(m.server()).back(), "disconnected disconnected locally");
  EXPECT_FALSE(m.server().world().exists(remote));
  m.steps(2);
  EXPECT_EQ(seen(client).back(), "disconnected disconnected by the peer");
  const Entity link = m.client_link(0);
  EXPECT_TRUE(client.world().has<Disconnected>(link));
  EXPECT_FALSE(client.world().has<Connected>(link));
  EXPECT_FALSE(client.world().has<Connecting>(link));
}

TEST(LinkState, ASystemDialsThroughCommandsOnTheEntityItWasHanded) {
  MemoryNetwork network;  // outlives the app and the transport it lends
  app::App a;
  a.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  a.add_plugins(NetClientPlugin{});
  observe_states(a);
  struct Dialled {
    Entity link;
  };
  a.add_systems(app::Update, app::system([&network](ecs::Commands cmd) {
                               const Entity link = spawn_client_link(cmd, network.open(Address::ipv4(10, 0, 0, 9, 5000)));
                               cmd.entity(link).insert(Connect::manual(Address::ipv4(10, 0, 0, 1, 10601), 3, Key::random()));
                               cmd.insert_resource(Dialled{link});
                             }).run_if(app::run_once()));
  a.update();
  const Entity link = a.world().resource<Dialled>().link;
  EXPECT_TRUE(a.world().has<ClientMarker>(link));
  EXPECT_TRUE(a.world().has<Connecting>(link));
  EXPECT_NE(endpoint_of(a.world(), link), nullptr);
  EXPECT_EQ(seen(a), (std::vector<std::string>{"disconnected (no reason)", "connecting"}));
}

TEST(LinkState, AFailedAttemptReportsItsReason) {
  NetMatch m(plain_setup());
  app::App& client = m.add_client(5);
  const Entity link = m.client_link(0);
  // A token that has run out: the attempt ends as it starts.
  ManualTokenSettings expired;
  expired.expire_seconds = 0;
  client.world().insert(link, Connect::manual(Address::ipv4(10, 0, 0, 1, 10601), 5, Key::random(), expired));
  const auto events = seen(client);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "connecting");
  EXPECT_EQ(events.back(), "disconnected connect token expired");
  EXPECT_EQ(client.world().get<Disconnected>(link)->reason, DisconnectReason::ConnectTokenExpired);
}

TEST(LinkState, HandshakesAndKeepAlivesAreNotPacedByTheTick) {
  NetMatch m(plain_setup());
  app::App& client = m.add_client(5);
  // No fixed step ever runs on the client, so no tick: it still connects and stays connected.
  client.world().resource<app::Time<app::Virtual>>().pause();
  ASSERT_TRUE(m.step_until([&] { return m.all_connected(); }));
  m.steps(120);
  EXPECT_TRUE(client.world().has<Connected>(m.client_link(0)));
  EXPECT_EQ(client.world().resource<LocalTimeline>().tick, 0u);
  // Only the first evaluation of the pacing let a build through, before the link was up.
  EXPECT_EQ(client.world().get<LinkStats>(m.client_link(0))->packets_sent, 0u);
}

TEST(LinkState, PacketsAreBuiltOnlyInFramesInWhichATickRan) {
  NetMatch m(plain_setup());
  m.add_client(5);
  auto& w = m.add_client(6).world();
  ASSERT_TRUE(m.step_until([&] { return m.all_connected() && w.resource<InputTimeline>().synced; }));
  // Frames of a third of a tick: most frames run no fixed step.
  m.set_frame(Nanos{static_cast<std::int64_t>(app::kFixedStepNs / 3)});
  int idle_frames = 0, building_frames = 0;
  for (int frame = 0; frame < 60; ++frame) {
    const NetTick tick = w.resource<LocalTimeline>().tick;
    const auto packets = w.get<LinkStats>(m.client_link(1))->packets_sent;
    m.step();
    const bool ticked = w.resource<LocalTimeline>().tick != tick;
    const bool built = w.get<LinkStats>(m.client_link(1))->packets_sent != packets;
    idle_frames += ticked ? 0 : 1;
    building_frames += built ? 1 : 0;
    if (!ticked) {
      EXPECT_FALSE(built) << "frame " << frame;
    }
  }
  EXPECT_GE(idle_frames, 35);
  EXPECT_GE(building_frames, 15);
}

TEST(Messages, TypedReceiversSendersAndLocalCopies) {
  NetMatchSetup s;
  s.server = [](app::App& a) {
    register_chat(a);
    // Echo every chat to every client, with a notice and a cue.
    a.add_systems(app::Update, [](ecs::Query<ecs::Entity, MessageReceiver<Chat>&> inboxes, MessageSender<Chat> chat,
                                  MessageSender<Notice> notice, MessageSender<Cue> cue) {
      for (auto [e, inbox] : inboxes) {
        inbox->drain([&](const Chat& c) {
          EXPECT_EQ(chat.send_to_all<ChatChannel>(Chat{"echo " + c.text}), 1u);
          EXPECT_EQ(notice.send<ChatChannel>(e, Notice{7}), SendResult::Ok);
          EXPECT_EQ(cue.send<ChatChannel>(e, Cue{9}), SendResult::Ok);
        });
      }
    });
  };
  s.client = [](app::App& a, std::size_t) { register_chat(a); };
  NetMatch m(s);
  app::App& client = m.add_client(5);
  ASSERT_TRUE(m.step_until([&] { return m.all_connected(); }));
  const Entity link = m.client_link(0);

  auto& w = client.world();
  MessageSender<Chat> sender(w);
  EXPECT_EQ(sender.send<ChatChannel>(link, Chat{"hi"}), SendResult::Ok);
  EXPECT_EQ(sender.send<ChatChannel>(Entity{}, Chat{"nobody"}), SendResult::NotConnected);
  ASSERT_TRUE(m.step_until([&] { return !w.get<MessageReceiver<Chat>>(link)->empty(); }, 30));
  EXPECT_EQ(w.get_mut<MessageReceiver<Chat>>(link)->receive(), Chat{"echo hi"});
  // Forwarded: only in the app's message buffer. Registered: the buffer exists, the receiver gets it.
  EXPECT_FALSE(w.has<MessageReceiver<Notice>>(link));
  ASSERT_NE(w.messages<Notice>(), nullptr);
  ecs::MessageCursor cursor;
  std::vector<std::uint32_t> notices;
  for (const Notice& n : w.messages<Notice>()->read(cursor)) notices.push_back(n.code);
  EXPECT_EQ(notices, std::vector<std::uint32_t>{7});
  ASSERT_NE(w.messages<Cue>(), nullptr);
  EXPECT_TRUE(w.messages<Cue>()->empty());
  ASSERT_EQ(w.get<MessageReceiver<Cue>>(link)->size(), 1u);
  EXPECT_EQ(w.get<MessageReceiver<Cue>>(link)->messages.front().id, 9u);
}

// A server that reads no chat keeps none of it: its links drop chat as it arrives and carry no
// receiver for it, until a plugin added later reads it after all.
TEST(Messages, AKindTheAppIgnoresIsDroppedOnArrival) {
  struct Case {
    const char* what;
    bool ignored, read_again;
  };
  const Case cases[] = {{"read", false, false}, {"ignored", true, false}, {"ignored, then read", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetMatchSetup s;
    s.server = [c](app::App& a) {
      register_chat(a);
      if (c.ignored) ignore_message<Chat>(a);
      if (c.read_again) read_message<Chat>(a);
    };
    s.client = [](app::App& a, std::size_t) { register_chat(a); };
    NetMatch m(s);
    app::App& client = m.add_client(5);
    ASSERT_TRUE(m.step_until([&] { return m.all_connected(); }));
    MessageSender<Chat> sender(client.world());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sender.send<ChatChannel>(m.client_link(0), Chat{"hi"}), SendResult::Ok);
    m.steps(20);
    auto& w = m.server().world();
    const auto link = remote_client(m.server());
    ASSERT_TRUE(link);
    const bool kept = !c.ignored || c.read_again;
    const auto* inbox = w.get<MessageReceiver<Chat>>(*link);
    EXPECT_EQ(inbox ? inbox->size() : 0u, kept ? 3u : 0u);
    EXPECT_EQ(inbox != nullptr, kept);
    EXPECT_EQ(w.get<LinkStats>(*link)->drops[Drop::Unread], kept ? 0u : 3u);
  }
}

// A receiver nobody drains stops at its byte cap, counted in wire bytes; readers that take from its
// front or clear it give the room back.
TEST(MessageReceiver, HoldsAtMostItsByteCap) {
  using R = MessageReceiver<std::string>;
  R r;
  EXPECT_TRUE(r.push("a", R::kByteCapacity - 10));
  EXPECT_TRUE(r.push("b", 10));  // exactly full
  EXPECT_FALSE(r.push("c", 1));
  EXPECT_EQ(r.dropped, 1u);
  EXPECT_EQ(r.bytes(), R::kByteCapacity);
  EXPECT_EQ(r.receive(), "a");
  EXPECT_TRUE(r.push("d", R::kByteCapacity - 10));
  EXPECT_FALSE(r.push("e", 1));
  r.messages.pop_front();  // "b", taken as a reader of the deque would
  EXPECT_TRUE(r.push("f", 10));
  r.messages.clear();
  EXPECT_TRUE(r.push("g", R::kByteCapacity));
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(r.dropped, 2u);
}

TEST(Protocol, EndsThatRegisteredDifferentComponentsDoNotConnect) {
  NetMatchSetup s;
  s.server = [](app::App& a) { a.add_plugins(ToyProtocolPlugin{}); };
  s.client = [](app::App& a, std::size_t) {
    a.add_plugins(ToyProtocolPlugin{});
    struct Extra {
      std::uint8_t v = 0;
    };
    replicate_component<Extra>(a, {[](const Extra& e, Writer& w) { w.u8(e.v); },
                                   [](Reader& r) -> std::optional<Extra> { return Extra{r.u8()}; }});
  };
  NetMatch m(s);
  m.add_client(5);
  m.steps(60);
  EXPECT_FALSE(m.all_connected());
  EXPECT_GT(m.server().world().resource<NetServer>().server->drops()[Drop::FingerprintMismatch], 0u);
}
