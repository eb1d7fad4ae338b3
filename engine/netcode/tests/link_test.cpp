#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "cmake/test_support/log_capture.hpp"
#include "engine/netcode/link.hpp"
#include "engine/netcode/packets.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"
#include "engine/netcode/transport.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;
using engine::ecs::Entity;

namespace {

constexpr Nanos kFrame{16'666'667};

// Two links joined by conditioned in-memory datagrams; no encryption, just the link payloads.
struct LinkPair {
  explicit LinkPair(ConditionerSettings wire = {}, LinkConfig config = {})
      : client(echo_protocol(), Side::Client, config), server(echo_protocol(), Side::Server, config) {
    client_raw = net.open(Address::ipv4_loopback(1));
    server_raw = net.open(Address::ipv4_loopback(2));
    wire.seed = 11;
    up = std::make_unique<LinkConditioner>(*client_raw, clock, wire);
    wire.seed = 22;
    down = std::make_unique<LinkConditioner>(*server_raw, clock, wire);
    client.set_open(true);
    server.set_open(true);
  }

  void step() {
    clock.advance(kFrame);
    pump(*up, client);
    pump(*down, server);
    for (auto [from, to, dst] : {std::tuple{&client, up.get(), server_raw->local_address()},
                                 std::tuple{&server, down.get(), client_raw->local_address()}}) {
      from->send_pings(clock.now());
      from->build_packets(clock.now(), [&](ByteSpan p) { to->send(dst, p); });
    }
  }
  void pump(Transport& t, Link& into) {
    std::array<std::uint8_t, 2048> buf{};
    Address from;
    while (const auto n = t.receive(from, buf)) into.receive_packet(ByteSpan(buf.data(), *n), clock.now());
  }
  void set_wire(const ConditionerSettings& s) {
    up->set_settings(s);
    down->set_settings(s);
  }

  VirtualClock clock;
  MemoryNetwork net;
  std::unique_ptr<Transport> client_raw, server_raw;
  std::unique_ptr<LinkConditioner> up, down;
  Link client, server;
};

ChannelId reliable() { return echo_protocol().channel_of<ReliableChannel>(); }
ChannelId unreliable() { return echo_protocol().channel_of<UnreliableChannel>(); }

}  // namespace

TEST(Link, ReliableMessagesArriveOnceAndInOrderUnderLossAndReordering) {
  ConditionerSettings wire;
  wire.loss = 0.2;
  wire.reorder = 0.1;
  wire.duplicate = 0.05;
  wire.latency = seconds(0.03);
  wire.jitter = seconds(0.02);
  LinkPair pair(wire);
  constexpr std::uint32_t kCount = 10'000;
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(pair.client.send(reliable(), Numbered{i}), SendResult::Ok);

  std::vector<std::uint32_t> got;
  for (int frame = 0; frame < 20'000 && got.size() < kCount; ++frame) {
    pair.step();
    pair.server.drain<Numbered>([&](const Numbered& m) { got.push_back(m.n); });
  }
  ASSERT_EQ(got.size(), kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i);
  // A few more frames let stray copies arrive; none of them is delivered again.
  for (int frame = 0; frame < 120; ++frame) pair.step();
  EXPECT_EQ(pair.server.pending<Numbered>(), 0u);
  EXPECT_EQ(pair.client.unacked_messages(), 0u);
  EXPECT_GT(pair.up->stats().dropped, 0u);
  EXPECT_GT(pair.up->stats().reordered, 0u);
  EXPECT_GT(pair.client.stats().resends, 0u);
  for (int d = 0; d < static_cast<int>(Drop::Count); ++d)
    EXPECT_EQ(pair.server.stats().drops[static_cast<Drop>(d)], 0u) << to_string(static_cast<Drop>(d));
}

TEST(Link, OnlyReliableChannelsResendWhatWasLost) {
  struct Case {
    ChannelId channel;
    bool delivered_after_heal;
  };
  for (const Case& c : {Case{reliable(), true}, Case{unreliable(), false}}) {
    LinkPair pair;
    ConditionerSettings cut;
    cut.loss = 1.0;
    pair.set_wire(cut);
    ASSERT_EQ(pair.client.send(c.channel, Text{"once"}), SendResult::Ok);
    for (int i = 0; i < 30; ++i) pair.step();
    pair.set_wire({});
    for (int i = 0; i < 60; ++i) pair.step();
    EXPECT_EQ(pair.server.receive<Text>().has_value(), c.delivered_after_heal) << c.channel;
    if (!c.delivered_after_heal) {
      EXPECT_EQ(pair.client.stats().resends, 0u);
    }
  }
}

TEST(Link, LargeMessagesTravelAsFragmentsAndReassemble) {
  ConditionerSettings wire;
  wire.loss = 0.2;
  wire.reorder = 0.2;
  wire.latency = seconds(0.02);
  LinkPair pair(wire);
  std::vector<Blob> sent;
  for (std::size_t size : {std::size_t{1100}, std::size_t{1146}, std::size_t{1147}, std::size_t{5000},
                           std::size_t{200'000}}) {
    Blob b;
    for (std::size_t i = 0; i < size; ++i) b.bytes.push_back(static_cast<std::uint8_t>(i * 7 + size));
    ASSERT_EQ(pair.server.send(reliable(), b), SendResult::Ok);
    sent.push_back(std::move(b));
  }
  std::vector<Blob> got;
  for (int i = 0; i < 2000 && got.size() < sent.size(); ++i) {
    pair.step();
    pair.client.drain<Blob>([&](const Blob& b) { got.push_back(b); });
  }
  EXPECT_EQ(got, sent);

  Blob huge;
  huge.bytes.resize(300'000);
  EXPECT_EQ(pair.server.send(reliable(), huge), SendResult::TooLarge);
  Blob over_one_packet;
  over_one_packet.bytes.resize(1200);
  EXPECT_EQ(pair.server.send(unreliable(), over_one_packet), SendResult::TooLarge);
}

TEST(Link, HigherPriorityGoesFirstWhenNotEverythingFits) {
  LinkConfig one_packet;
  one_packet.max_packets_per_build = 1;
  LinkPair pair({}, one_packet);
  const ChannelId up = echo_protocol().channel_of<UpChannel>();  // priority 10 against 5
  for (std::uint32_t i = 0; i < 300; ++i) {
    ASSERT_EQ(pair.client.send(reliable(), Text{"low"}), SendResult::Ok);
    ASSERT_EQ(pair.client.send(up, Numbered{i}), SendResult::Ok);
  }
  pair.step();
  pair.step();
  const std::size_t high = pair.server.pending<Numbered>();
  const std::size_t low = pair.server.pending<Text>();
  EXPECT_GT(high, 0u);
  EXPECT_GT(high, 2 * low);
  // Waiting messages gain priority, so the low channel is not starved.
  for (int i = 0; i < 200; ++i) pair.step();
  EXPECT_EQ(pair.server.pending<Numbered>(), 300u);
  EXPECT_EQ(pair.server.pending<Text>(), 300u);
}

TEST(Link, RoundTripTimeAndJitterComeFromPings) {
  struct Case {
    Nanos latency, jitter;
    bool expect_jitter;
  };
  for (const Case& c : {Case{seconds(0.05), Nanos{0}, false}, Case{seconds(0.05), seconds(0.02), true}}) {
    ConditionerSettings wire;
    wire.latency = c.latency;
    wire.jitter = c.jitter;
    LinkPair pair(wire);
    EXPECT_FALSE(pair.client.has_rtt_sample());
    for (int i = 0; i < 300; ++i) pair.step();
    ASSERT_TRUE(pair.client.has_rtt_sample());
    // Two one-way latencies, give or take the frame the packets wait for.
    EXPECT_NEAR(to_seconds(pair.client.rtt()), 2 * to_seconds(c.latency), 0.035);
    if (c.expect_jitter) EXPECT_GT(pair.client.jitter(), Nanos{0});
    else EXPECT_LT(pair.client.jitter(), seconds(0.02));
  }
}

TEST(Link, PacketLossIsTheShareOfItsPacketsThePeerNeverAcknowledged) {
  struct Case {
    double up, down;  // loss of the client's datagrams, of the server's
    double measured;  // the client's measure of its own
  };
  for (const Case& c : {Case{0.0, 0.0, 0.0}, Case{0.1, 0.0, 0.1}, Case{0.3, 0.0, 0.3}, Case{0.0, 0.3, 0.0}}) {
    SCOPED_TRACE(::testing::Message() << "up " << c.up << " down " << c.down);
    LinkPair pair;
    ConditionerSettings up, down;
    up.latency = down.latency = seconds(0.05);
    up.loss = c.up;
    down.loss = c.down;
    pair.up->set_settings(up);
    pair.down->set_settings(down);
    // Both ends send a packet a frame; the server's carry the acks.
    const auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        pair.client.send(unreliable(), Text{"c"});
        pair.server.send(unreliable(), Text{"s"});
        pair.step();
      }
    };
    frames(kLossJudgeDelay + kLossWindow - 2);
    EXPECT_FALSE(pair.client.packet_loss()) << "too few packets judged yet";
    frames(1500);
    ASSERT_TRUE(pair.client.packet_loss());
    EXPECT_NEAR(*pair.client.packet_loss(), c.measured, 0.06);
    pair.client.reset();
    EXPECT_FALSE(pair.client.packet_loss());
  }
}

namespace {

Bytes header(std::uint16_t seq) {
  Bytes b;
  Writer w(b);
  w.u16_le(seq);
  w.u16_le(0);
  w.u32_le(0);
  return b;
}

void frame(Writer& w, MessageKind kind, const Bytes& payload) {
  w.quic_varint(kind);
  w.quic_varint(payload.size());
  w.bytes(payload);
}

// An entry's first byte: its tag, and the channel above the tag's three bits (31 and up escaped).
void head(Writer& w, std::uint8_t tag, std::uint64_t channel) {
  w.u8(static_cast<std::uint8_t>(tag | std::min<std::uint64_t>(channel, 31) << 3));
  if (channel >= 31) w.quic_varint(channel);
}

}  // namespace

TEST(Link, MalformedPayloadsAreDroppedAndCounted) {
  const Protocol& p = echo_protocol();
  const MessageKind numbered = p.kind_of<Numbered>();
  const MessageKind hello = p.kind_of<Hello>();
  struct Case {
    const char* what;
    std::function<void(Writer&)> body;
    Drop drop;
  };
  const Case cases[] = {
      {"unknown entry tag", [](Writer& w) { w.u8(6); }, Drop::MalformedPayload},
      {"a ping with channel bits", [](Writer& w) { w.u8(1 | 1 << 3); w.u16_le(0); }, Drop::MalformedPayload},
      {"a small channel escaped", [](Writer& w) { w.u8(3 | 31 << 3); w.quic_varint(1); }, Drop::MalformedPayload},
      {"unknown channel", [](Writer& w) { head(w, 3, 40); }, Drop::UnknownChannel},
      {"reliable entry on the unreliable channel",
       [&](Writer& w) { head(w, 4, unreliable()); w.u16_le(0); frame(w, numbered, {1}); },
       Drop::MalformedPayload},
      {"frame longer than the packet",
       [&](Writer& w) { head(w, 3, unreliable()); w.quic_varint(numbered); w.quic_varint(500); w.u8(1); },
       Drop::MalformedPayload},
      {"fragment count of one",
       [&](Writer& w) { head(w, 5, reliable()); w.u16_le(0); w.u16_le(0); w.u16_le(1); w.quic_varint(1); w.u8(0); },
       Drop::MalformedPayload},
      {"fragment index past the count",
       [&](Writer& w) { head(w, 5, reliable()); w.u16_le(0); w.u16_le(3); w.u16_le(3); w.quic_varint(1); w.u8(0); },
       Drop::MalformedPayload},
      {"fragment count claiming gigabytes",
       [&](Writer& w) { head(w, 5, reliable()); w.u16_le(0); w.u16_le(0); w.u16_le(60000); w.quic_varint(1150); w.zeros(1150); },
       Drop::MalformedPayload},
      {"message kind nobody registered",
       [&](Writer& w) { head(w, 3, unreliable()); frame(w, 999, {1}); }, Drop::UnknownKind},
      {"client-only message received by the client",
       [&](Writer& w) { head(w, 3, unreliable()); frame(w, hello, {0}); }, Drop::WrongDirection},
      {"32-bit field with a 64-bit marker",
       [&](Writer& w) { head(w, 3, unreliable()); frame(w, numbered, {0xFD, 1, 0, 0, 0, 0, 0, 0, 0}); },
       Drop::MalformedMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link link(p, Side::Client);
    link.set_open(true);
    Bytes packet = header(1);
    Writer w(packet);
    c.body(w);
    link.receive_packet(packet, Nanos{0});
    EXPECT_EQ(link.stats().drops[c.drop], 1u) << to_string(c.drop);
    EXPECT_EQ(link.stats().drops.total(), 1u);
  }
  Link link(p, Side::Client);
  link.receive_packet(Bytes{1, 2, 3}, Nanos{0});
  EXPECT_EQ(link.stats().drops[Drop::MalformedPayload], 1u);
}

TEST(Link, OneBadMessageLeavesTheRestOfThePacket) {
  const Protocol& p = echo_protocol();
  Link link(p, Side::Server);
  Bytes packet = header(0);
  Writer w(packet);
  for (const Bytes& payload : {Bytes{7}, Bytes{0xFE}, Bytes{1, 'x'}, Bytes{9, 9, 9}}) {
    head(w, 3, unreliable());
    frame(w, payload.size() == 2 ? p.kind_of<Text>() : p.kind_of<Numbered>(), payload);
  }
  link.receive_packet(packet, Nanos{0});
  EXPECT_EQ(link.receive<Numbered>(), Numbered{7});
  // 9 followed by two ignored bytes: extra bytes inside a payload are skipped.
  EXPECT_EQ(link.receive<Numbered>(), Numbered{9});
  EXPECT_EQ(link.receive<Text>(), Text{"x"});
  EXPECT_EQ(link.stats().drops[Drop::MalformedMessage], 1u);
}

TEST(Link, EntityReferencesGoThroughTheMap) {
  LinkPair pair;
  const Entity remote_known{4, 1}, remote_unknown{9, 0}, local{77, 3};
  pair.client.entity_map().insert(remote_known, local);
  for (Entity e : {remote_known, remote_unknown, Entity::PLACEHOLDER})
    ASSERT_EQ(pair.server.send(reliable(), EntityRef{e}), SendResult::Ok);
  for (int i = 0; i < 5; ++i) pair.step();
  EXPECT_EQ(pair.client.receive<EntityRef>(), EntityRef{local});
  EXPECT_EQ(pair.client.receive<EntityRef>(), EntityRef{Entity::PLACEHOLDER});
  EXPECT_EQ(pair.client.receive<EntityRef>(), EntityRef{Entity::PLACEHOLDER});
  EXPECT_EQ(pair.client.entity_map().unmapped(), 1u);  // the no-entity value is not a miss
}

TEST(Link, SendsOnlyWhatItsSideMaySend) {
  LinkPair pair;
  const ChannelId up = echo_protocol().channel_of<UpChannel>();
  struct Case {
    Link* link;
    std::function<SendResult(Link&)> send;
    SendResult result;
  };
  const Case cases[] = {
      {&pair.client, [](Link& l) { return l.send(reliable(), EntityRef{}); }, SendResult::WrongDirection},
      {&pair.server, [](Link& l) { return l.send(reliable(), Hello{"x"}); }, SendResult::WrongDirection},
      {&pair.server, [&](Link& l) { return l.send(up, Text{"x"}); }, SendResult::WrongDirection},
      {&pair.client, [&](Link& l) { return l.send(up, Text{"x"}); }, SendResult::Ok},
      {&pair.client, [](Link& l) { return l.send(ChannelId{99}, Text{"x"}); }, SendResult::UnknownChannel},
      {&pair.client, [](Link& l) { return l.send(reliable(), 5); }, SendResult::UnknownMessage},
  };
  for (const Case& c : cases) EXPECT_EQ(c.send(*c.link), c.result);
  pair.client.set_open(false);
  EXPECT_EQ(pair.client.send(reliable(), Text{"x"}), SendResult::NotConnected);

  // A peer that never acknowledges cannot make a reliable queue grow without bound.
  LinkConfig small;
  small.max_queued_reliable = 3;
  Link capped(echo_protocol(), Side::Client, small);
  capped.set_open(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(capped.send(reliable(), Text{"x"}), SendResult::Ok);
  EXPECT_EQ(capped.send(reliable(), Text{"x"}), SendResult::QueueFull);
  EXPECT_EQ(capped.send(unreliable(), Text{"x"}), SendResult::Ok);
}

// The receiver keeps one slot per id modulo the window, so an id a whole window ahead would land in
// the slot of the next expected one.
TEST(Link, ReliableIdsAWholeWindowAheadAreRefused) {
  const Protocol& p = echo_protocol();
  struct Case {
    std::uint16_t id;
    std::uint64_t outside_window;
  };
  for (const Case& c : {Case{kReliableWindow - 1, 0}, Case{kReliableWindow, 1}, Case{kReliableWindow + 1, 1}}) {
    SCOPED_TRACE(c.id);
    Link link(p, Side::Client);
    link.set_open(true);
    std::uint16_t seq = 0;
    auto deliver = [&](std::uint16_t id, std::uint8_t n) {
      Bytes packet = header(seq++);
      Writer w(packet);
      head(w, 4, reliable());
      w.u16_le(id);
      frame(w, p.kind_of<Numbered>(), {n});
      link.receive_packet(packet, Nanos{0});
    };
    deliver(c.id, 9);
    EXPECT_EQ(link.stats().drops[Drop::OutsideWindow], c.outside_window);
    deliver(0, 5);
    EXPECT_EQ(link.receive<Numbered>(), Numbered{5});
    EXPECT_FALSE(link.receive<Numbered>().has_value());
    deliver(1, 6);
    EXPECT_EQ(link.receive<Numbered>(), Numbered{6});
  }
}

// A peer that pings faster than we answer: what we owe it must still fit the packets we build, or
// the program stops where the packet is written. The newest pings get their pongs; the older ones
// beyond what a link keeps owing are dropped and counted, with one warning a session.
TEST(Link, PongsOwedToAPingFloodFitThePacketBudget) {
  struct Case {
    const char* what;
    Side side;
    int packets;
    int pings_per_packet;
    int reset_after = -1;  // the link is reset after this packet, as for a new session
    int warnings = 1;
  };
  const Case cases[] = {
      {"four packets of 100 pings to a server's link, back to back", Side::Server, 4, 100},
      {"three packets of 100 pings", Side::Server, 3, 100},
      {"one packet of 397 pings to a client's link", Side::Client, 1, 397},
      {"as many pings as a link keeps owing pongs for", Side::Server, 1, static_cast<int>(kMaxPongsOwed), -1, 0},
      {"two floods of 200 pings with a reset between them", Side::Server, 4, 100, 1, 2},
  };
  const Key key = Key::random();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::LogCapture log;
    Link link(echo_protocol(), c.side);
    // Its own ping and a message that nearly fills a packet are due too.
    const auto open = [&] {
      link.set_open(true);
      link.send_pings(Nanos{0});
      ASSERT_EQ(link.send(reliable(), Text{std::string(1100, 't')}), SendResult::Ok);
    };
    open();
    std::vector<std::uint16_t> pinged;
    std::size_t dropped_before_reset = 0;
    for (int k = 0; k < c.packets; ++k) {
      Bytes packet = header(static_cast<std::uint16_t>(k));
      Writer w(packet);
      for (int i = 0; i < c.pings_per_packet; ++i) {
        pinged.push_back(static_cast<std::uint16_t>(pinged.size()));
        w.u8(1);
        w.u16_le(pinged.back());
      }
      ASSERT_LE(packet.size(), kLinkPayloadBytes);
      link.receive_packet(packet, Nanos{0});
      if (k == c.reset_after) {
        dropped_before_reset = pinged.size() - std::min(pinged.size(), kMaxPongsOwed);
        pinged.clear();
        link.reset();
        open();
      }
    }
    int warnings = 0;
    for (const std::string& line : log.lines())
      warnings += line.find("pings faster than we answer") != std::string::npos;
    EXPECT_EQ(warnings, c.warnings);
    std::vector<std::uint16_t> answered;
    std::uint64_t sequence = 0;
    std::array<std::uint8_t, kMaxPacketBytes> encrypted{};
    const auto build = [&] {
      link.build_packets(Nanos{1}, [&](ByteSpan payload) {
        EXPECT_LE(payload.size(), kMaxPayloadBytes);
        Packet packet;
        packet.type = PacketType::Payload;
        packet.payload = payload;
        write_packet(packet, sequence++, kProtocolId, key, encrypted);
        // Pongs lead a packet.
        Reader r(payload.subspan(kLinkHeaderBytes));
        while (!r.at_end() && r.u8() == 2) answered.push_back(r.u16_le());
      });
    };
    build();
    const std::size_t kept = std::min(pinged.size(), kMaxPongsOwed);
    EXPECT_EQ(answered, std::vector<std::uint16_t>(pinged.end() - static_cast<std::ptrdiff_t>(kept), pinged.end()));
    EXPECT_EQ(link.stats().drops[Drop::PongOverflow], dropped_before_reset + pinged.size() - kept);
    answered.clear();
    build();
    EXPECT_TRUE(answered.empty()) << "nothing is owed twice";
  }
}

// Fragments that disagree on their message's count: the message is dropped and counted, its
// reassembly budget freed, and the channel goes on with the messages after it instead of waiting
// for it for ever.
TEST(Link, AFragmentCountThatChangesMidMessageDropsTheMessage) {
  const Protocol& p = echo_protocol();
  struct Case {
    const char* what;
    std::uint16_t first_count, later_count;
  };
  const Case cases[] = {{"fewer fragments claimed", 3, 2}, {"more fragments claimed", 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkConfig config;
    config.max_reassembly_bytes = 5 * kFragmentBytes;
    Link link(p, Side::Client, config);
    link.set_open(true);
    std::uint16_t seq = 0;
    const auto fragment = [&](std::uint16_t id, std::uint16_t index, std::uint16_t count, ByteSpan piece) {
      Bytes packet = header(seq++);
      Writer w(packet);
      head(w, 5, reliable());
      w.u16_le(id);
      w.u16_le(index);
      w.u16_le(count);
      w.quic_varint(piece.size());
      w.bytes(piece);
      link.receive_packet(packet, Nanos{0});
    };
    const Bytes filler(kFragmentBytes, 0);
    fragment(0, 0, c.first_count, filler);
    fragment(0, 1, c.later_count, filler);
    EXPECT_EQ(link.stats().drops[Drop::FragmentCountChanged], 1u);
    fragment(0, 1, c.first_count, filler);

    // Message 2, in five fragments, needs the whole budget: the dropped message must have freed its share.
    const Blob blob{std::vector<std::uint8_t>(4 * kFragmentBytes + 90, 0x42)};
    Bytes body;
    Writer b(body);
    b.compact_varint(blob.bytes.size());
    b.bytes(blob.bytes);
    Bytes whole;
    Writer f(whole);
    frame(f, p.kind_of<Blob>(), body);
    ASSERT_EQ((whole.size() + kFragmentBytes - 1) / kFragmentBytes, 5u);
    for (std::uint16_t i = 0; i < 5; ++i)
      fragment(2, i, 5, ByteSpan(whole).subspan(i * kFragmentBytes, std::min(kFragmentBytes, whole.size() - i * kFragmentBytes)));
    Bytes packet = header(seq++);
    Writer w(packet);
    head(w, 4, reliable());
    w.u16_le(1);
    frame(w, p.kind_of<Text>(), {5, 'a', 'f', 't', 'e', 'r'});
    link.receive_packet(packet, Nanos{0});

    EXPECT_EQ(link.receive<Text>(), Text{"after"});
    EXPECT_EQ(link.receive<Blob>(), blob);
    EXPECT_FALSE(link.receive<Blob>().has_value());
    EXPECT_EQ(link.stats().drops[Drop::FragmentCountChanged], 1u);
    EXPECT_EQ(link.stats().drops[Drop::ReassemblyLimit], 0u);
  }
}

// A fragment the receiver cannot keep must not be acknowledged, or the sender never sends it again
// and everything after it on the channel waits for ever; and the next expected message always gets
// room, or later messages holding the budget would wait for it for ever.
TEST(Link, TheReassemblyLimitNeverStallsAReliableChannel) {
  LinkConfig small;
  small.max_reassembly_bytes = 8 * kFragmentBytes;
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
    bool refusals;  // some fragments found no room and came again
  };
  constexpr std::size_t k = kFragmentBytes;
  const Case cases[] = {
      {"one message over the limit", {12 * k}, false},
      {"messages just under the limit, several in flight", {7 * k, 7 * k, 7 * k}, true},
      {"over and under mixed with small ones", {10, 7 * k, 20 * k, 10, 8 * k - 40}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConditionerSettings wire;
    wire.loss = 0.2;
    wire.reorder = 0.2;
    wire.latency = seconds(0.02);
    LinkPair pair(wire, small);
    std::vector<Blob> sent;
    for (std::size_t size : c.sizes) {
      Blob b;
      for (std::size_t i = 0; i < size; ++i) b.bytes.push_back(static_cast<std::uint8_t>(i * 13 + size));
      ASSERT_EQ(pair.server.send(reliable(), b), SendResult::Ok);
      sent.push_back(std::move(b));
    }
    std::vector<Blob> got;
    for (int i = 0; i < 3000 && got.size() < sent.size(); ++i) {
      pair.step();
      pair.client.drain<Blob>([&](const Blob& b) { got.push_back(b); });
    }
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    for (int i = 0; i < 120; ++i) pair.step();
    EXPECT_EQ(pair.server.unacked_messages(), 0u);
    EXPECT_EQ(pair.client.stats().drops[Drop::ReassemblyLimit] > 0, c.refusals);
  }
}

// A full unreliable queue holds exactly its cap: the send that finds it full drops the oldest and
// counts one overflow; below the cap nothing is dropped.
TEST(Link, AFullUnreliableQueueDropsItsOldestMessage) {
  LinkConfig config;
  config.max_queued_unreliable = 4;
  struct Case {
    std::uint32_t sent;
    std::uint32_t first_delivered;  // the later ones all arrive
    std::uint64_t overflows;
  };
  const Case cases[] = {{3, 0, 0}, {4, 0, 0}, {5, 1, 1}, {7, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    LinkPair pair({}, config);
    for (std::uint32_t i = 0; i < c.sent; ++i) ASSERT_EQ(pair.client.send(unreliable(), Numbered{i}), SendResult::Ok);
    EXPECT_EQ(pair.client.stats().drops[Drop::QueueOverflow], c.overflows);
    pair.step();
    pair.step();
    std::vector<std::uint32_t> got;
    pair.server.drain<Numbered>([&](const Numbered& m) { got.push_back(m.n); });
    std::vector<std::uint32_t> want;
    for (std::uint32_t i = c.first_delivered; i < c.sent; ++i) want.push_back(i);
    EXPECT_EQ(got, want);
  }
}

// What arrives is kept per kind up to a count and a byte cap, counted in wire bytes; a kind this end
// does not read is dropped as it arrives.
TEST(Link, ReceivedMessagesStayWithinTheirCapsAndUnreadKindsAreDropped) {
  // A Blob of 40 bytes is 41 on the wire: its length, then the bytes.
  const Blob forty{std::vector<std::uint8_t>(40, 7)};
  struct Case {
    const char* what;
    std::size_t max_bytes;
    bool blobs_unread;
    std::size_t blobs_kept;
    std::uint64_t overflows, unread;
  };
  const Case cases[] = {
      {"room for all three", 123, false, 3, 0, 0},
      {"one byte short of the third", 122, false, 2, 1, 0},
      {"room for two exactly", 82, false, 2, 1, 0},
      {"unread", 123, true, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkConfig config;
    config.max_received_bytes_per_type = c.max_bytes;
    if (c.blobs_unread) config.unread_kinds = {echo_protocol().kind_of<Blob>()};
    LinkPair pair({}, config);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pair.client.send(reliable(), forty), SendResult::Ok);
    ASSERT_EQ(pair.client.send(reliable(), Text{"still read"}), SendResult::Ok);
    for (int i = 0; i < 4; ++i) pair.step();
    EXPECT_EQ(pair.server.pending<Blob>(), c.blobs_kept);
    EXPECT_EQ(pair.server.stats().drops[Drop::QueueOverflow], c.overflows);
    EXPECT_EQ(pair.server.stats().drops[Drop::Unread], c.unread);
    EXPECT_EQ(pair.server.receive<Text>(), Text{"still read"});
    // Reading makes room again.
    pair.server.drain<Blob>([](const Blob&) {});
    ASSERT_EQ(pair.client.send(reliable(), forty), SendResult::Ok);
    for (int i = 0; i < 4; ++i) pair.step();
    EXPECT_EQ(pair.server.pending<Blob>(), c.blobs_unread ? 0u : 1u);
  }
}
