#include <gtest/gtest.h>

#include <limits>

#include "harness.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;

class OverEveryWire : public ::testing::TestWithParam<Wire> {};

TEST_P(OverEveryWire, ConnectsEchoesAndDisconnects) {
  Harness h({GetParam()});
  h.server->echo<Text>(echo_protocol().channel_of<ReliableChannel>());
  h.server->echo<Numbered>(echo_protocol().channel_of<UnreliableChannel>());
  Client& c = h.add_client();
  ASSERT_TRUE(h.connect(c, 77)) << to_string(c.state());
  EXPECT_EQ(c.client_index(), 0u);
  EXPECT_EQ(c.max_clients(), 64u);

  const auto events = h.server->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].connected);
  EXPECT_EQ(events[0].client_id, 77u);
  EXPECT_EQ(h.server->server().user_data(0)[0], echo_protocol().fingerprint()[0]);

  ASSERT_EQ(c.link().send<ReliableChannel>(Text{"hello"}), SendResult::Ok);
  ASSERT_EQ(c.link().send<UnreliableChannel>(Numbered{5}), SendResult::Ok);
  ASSERT_TRUE(h.step_until([&] { return c.link().pending<Text>() && c.link().pending<Numbered>(); }));
  EXPECT_EQ(c.link().receive<Text>(), Text{"hello"});
  EXPECT_EQ(c.link().receive<Numbered>(), Numbered{5});
  EXPECT_GT(c.link().stats().bytes_sent, 0u);
  EXPECT_GT(c.link().stats().bytes_received, 0u);

  c.disconnect();
  EXPECT_EQ(c.state(), ClientState::Disconnected);
  EXPECT_EQ(c.disconnect_reason(), DisconnectReason::DisconnectedLocally);
  h.step();
  ASSERT_EQ(h.server->events().size(), 2u);
  EXPECT_FALSE(h.server->events()[1].connected);
  EXPECT_EQ(h.server->events()[1].reason, DisconnectReason::DisconnectedByPeer);
  EXPECT_EQ(h.server->server().client_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Wires, OverEveryWire,
                         ::testing::Values(Wire::Memory, Wire::UdpV4, Wire::UdpV6, Wire::DualStackV4),
                         [](const auto& info) { return std::string(to_string(info.param)); });

TEST(Connection, SilenceTimesOutAfterTenVirtualSeconds) {
  struct Case {
    const char* what;
    bool server_runs, clients_run;
  };
  const Case cases[] = {{"server goes silent", false, true}, {"client goes silent", true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Harness h;
    Client& c = h.add_client();
    ASSERT_TRUE(h.connect(c));
    // One frame for what is already under way to arrive; from then on one side says nothing.
    h.step(k.server_runs, k.clients_run);
    const Nanos quiet_from = h.clock.now();
    while (h.clock.now() - quiet_from < seconds(9.9)) h.step(k.server_runs, k.clients_run);
    if (k.clients_run) c.update();
    if (k.server_runs) h.server->step();
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(h.server->server().client_count(), 1u);
    while (h.clock.now() - quiet_from < seconds(10.0)) h.step(k.server_runs, k.clients_run);
    if (k.clients_run) {
      c.update();
      EXPECT_EQ(c.state(), ClientState::ConnectionTimedOut);
      EXPECT_EQ(c.disconnect_reason(), DisconnectReason::ConnectionTimedOut);
      EXPECT_EQ(to_string(*c.disconnect_reason()), "connection timed out");
    } else {
      h.server->step();
      EXPECT_EQ(h.server->server().client_count(), 0u);
      EXPECT_EQ(h.server->events().back().reason, DisconnectReason::ConnectionTimedOut);
    }
  }
}

TEST(Connection, KeepAlivesHoldAnIdleLinkUp) {
  Harness h;
  Client& c = h.add_client();
  ASSERT_TRUE(h.connect(c));
  for (int i = 0; i < 60 * 60; ++i) h.step();  // a virtual minute without messages
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(h.server->server().client_count(), 1u);
}

TEST(Connection, NobodyAnsweringEndsInRequestTimeout) {
  Harness h;
  Client& c = h.add_client();
  c.connect(h.server_address, 1, h.key);
  const Nanos start = h.clock.now();
  while (h.clock.now() - start < seconds(9.98)) h.step(false, true);
  EXPECT_EQ(c.state(), ClientState::SendingConnectionRequest);
  while (h.clock.now() - start < seconds(10.0)) h.step(false, true);
  c.update();
  EXPECT_EQ(c.state(), ClientState::ConnectionRequestTimedOut);
  EXPECT_EQ(c.disconnect_reason(), DisconnectReason::ConnectionRequestTimedOut);
  const auto e = c.poll_event();
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->connected);
}

TEST(Connection, TokensExpireThirtySecondsAfterMinting) {
  struct Case {
    double age;
    ClientState outcome;
  };
  for (const Case& k : {Case{29.0, ClientState::Connected}, Case{30.0, ClientState::ConnectTokenExpired}}) {
    SCOPED_TRACE(k.age);
    Harness h;
    Client& c = h.add_client();
    TokenParams p;
    p.servers = {h.server_address};
    p.client_id = 3;
    p.protocol_id = kProtocolId;
    p.user_data = fingerprint_user_data(echo_protocol());
    const ConnectToken token = generate_connect_token(p, h.key, h.clock.unix_seconds());
    h.clock.advance_seconds(k.age);
    c.connect(token);
    h.step_until([&] { return c.state() != ClientState::SendingConnectionRequest &&
                              c.state() != ClientState::SendingConnectionResponse; });
    EXPECT_EQ(c.state(), k.outcome) << to_string(c.state());
  }
}

TEST(Connection, ServerIgnoresATokenThatExpiredOnItsClock) {
  Harness h;
  Client& c = h.add_client();
  TokenParams p;
  p.servers = {h.server_address};
  p.protocol_id = kProtocolId;
  p.user_data = fingerprint_user_data(echo_protocol());
  // Minted by a clock 30 s behind the server's: fresh for its maker, stale on arrival.
  const ConnectToken token = generate_connect_token(p, h.key, h.clock.unix_seconds() - 30);
  Bytes request(kRequestPacketBytes);
  write_request_packet(token, request);
  h.recorder().inner().send(h.server_address, request);
  h.step();
  EXPECT_EQ(h.server->server().drops()[Drop::TokenExpired], 1u);
  EXPECT_FALSE(c.connected());
}

namespace {

const Protocol& other_protocol() {
  static const Protocol* p = [] {
    struct Extra {};
    auto* out = new Protocol;
    register_echo_protocol(*out);
    out->add_message<Extra>(Direction::Bidirectional,
                            {[](const Extra&, Writer&) {}, [](Reader&) -> std::optional<Extra> { return Extra{}; }});
    out->finish();
    return out;
  }();
  return *p;
}

}  // namespace

TEST(Connection, ServerRefusesWhatItCannotTrust) {
  struct Case {
    const char* what;
    std::function<void(Harness&, Client&)> connect;
    Drop drop;
    ClientState outcome;
    const Protocol* client_protocol = &echo_protocol();
    std::uint64_t client_protocol_id = kProtocolId;
    std::vector<Address> server_public = {};
  };
  const auto plain = [](Harness& h, Client& c) { c.connect(h.server_address, 1, h.key); };
  const Case cases[] = {
      {"wrong key", [](Harness& h, Client& c) { c.connect(h.server_address, 1, Key::random()); },
       Drop::TokenInvalid, ClientState::ConnectionRequestTimedOut},
      {"wrong protocol id", plain, Drop::WrongProtocolId, ClientState::ConnectionRequestTimedOut, &echo_protocol(),
       kProtocolId + 1},
      {"wrong fingerprint", plain, Drop::FingerprintMismatch, ClientState::ConnectionDenied, &other_protocol()},
      {"token for another server", plain, Drop::AddressNotInToken, ClientState::ConnectionRequestTimedOut,
       &echo_protocol(), kProtocolId, {Address::ipv4(10, 9, 9, 9, 1)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HarnessSetup s;
    s.server.public_addresses = k.server_public;
    Harness h(s);
    ClientConfig cc;
    cc.protocol_id = k.client_protocol_id;
    Client& c = h.add_client(*k.client_protocol, cc);
    k.connect(h, c);
    h.step_until([&] { return !c.connecting(); }, seconds(11));
    EXPECT_EQ(c.state(), k.outcome) << to_string(c.state());
    EXPECT_GT(h.server->server().drops()[k.drop], 0u) << to_string(k.drop);
    EXPECT_EQ(h.server->server().client_count(), 0u);
  }
}

TEST(Connection, FullServerDeniesTheNextClientWhoGetsInWithAFreshTokenOnceASlotFrees) {
  HarnessSetup s;
  s.server.max_clients = 1;
  Harness h(s);
  Client& first = h.add_client();
  Client& second = h.add_client();
  ASSERT_TRUE(h.connect(first, 1));
  second.connect(h.server_address, 2, h.key);
  h.step_until([&] { return !second.connecting(); });
  EXPECT_EQ(second.state(), ClientState::ConnectionDenied);
  EXPECT_EQ(to_string(*second.disconnect_reason()), "connection denied by the server");
  EXPECT_GT(h.server->server().drops()[Drop::ServerFull], 0u);
  EXPECT_TRUE(first.connected());

  first.disconnect();
  h.step();
  ASSERT_EQ(h.server->server().client_count(), 0u);
  // Same address, new token: the server must take the new token's keys.
  EXPECT_TRUE(h.connect(second, 2)) << to_string(second.state());
}

TEST(Connection, ServerDisconnectReachesTheClientWithTenPackets) {
  Harness h;
  Client& c = h.add_client();
  ASSERT_TRUE(h.connect(c));
  while (c.poll_event()) {
  }
  h.server->server().disconnect(0);
  c.update();
  EXPECT_EQ(c.state(), ClientState::Disconnected);
  EXPECT_EQ(c.disconnect_reason(), DisconnectReason::DisconnectedByPeer);
  const auto e = c.poll_event();
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->connected);
  EXPECT_EQ(e->reason, DisconnectReason::DisconnectedByPeer);

  // The client's own disconnect sends exactly ten disconnect packets.
  Client& d = h.add_client();
  ASSERT_TRUE(h.connect(d, 2));
  const std::size_t before = h.recorder(1).sent.size();
  d.disconnect();
  std::size_t disconnects = 0;
  for (std::size_t i = before; i < h.recorder(1).sent.size(); ++i)
    disconnects += peek_type(h.recorder(1).sent[i]) == PacketType::Disconnect;
  EXPECT_EQ(disconnects, 10u);
}

TEST(Connection, MalformedAndReplayedDatagramsAreDroppedAndCounted) {
  Harness h;
  h.server->echo<Text>(echo_protocol().channel_of<ReliableChannel>());
  Client& c = h.add_client();
  ASSERT_TRUE(h.connect(c));
  ASSERT_EQ(c.link().send<ReliableChannel>(Text{"a"}), SendResult::Ok);
  h.step();
  const Bytes last = h.recorder().sent.back();
  ASSERT_EQ(peek_type(last), PacketType::Payload);

  Transport& from_client = h.recorder().inner();
  const DropCounters before = h.server->server().drops();
  // A later sequence number than any sent so far passes the replay check but not the tag.
  ASSERT_EQ(last[0] >> 4, 1) << "one sequence byte";
  ASSERT_LT(last[1], 0xFF);
  Bytes tampered = last;
  tampered[1] = 0xFF;
  struct Case {
    Bytes datagram;
    Drop drop;
  };
  const Case cases[] = {
      {last, Drop::Replayed},
      {tampered, Drop::DecryptFailed},
      {Bytes{0x15, 1, 2}, Drop::TooSmall},
      {Bytes(30, 0xFF), Drop::BadPrefix},
      {Bytes(100, 0x00), Drop::BadSize},  // a connection request of the wrong size
  };
  for (const Case& k : cases) {
    from_client.send(h.server_address, k.datagram);
    h.server->step();
    EXPECT_EQ(h.server->server().drops()[k.drop], before[k.drop] + 1) << to_string(k.drop);
  }
  EXPECT_TRUE(c.connected());
  ASSERT_TRUE(h.step_until([&] { return c.link().pending<Text>() > 0; }));
  EXPECT_EQ(c.link().receive<Text>(), Text{"a"});
}

TEST(Connection, ByteCountersOnlyGrowAcrossReconnects) {
  Harness h;
  Client& c = h.add_client();
  ASSERT_TRUE(h.connect(c));
  for (int i = 0; i < 30; ++i) h.step();
  const LinkStats first = c.link().stats();
  EXPECT_GT(first.bytes_sent, 0u);
  EXPECT_GT(first.bytes_received, 0u);
  c.disconnect();
  EXPECT_GE(c.link().stats().bytes_sent, first.bytes_sent);
  ASSERT_TRUE(h.connect(c, 2));
  for (int i = 0; i < 30; ++i) h.step();
  EXPECT_GT(c.link().stats().bytes_sent, first.bytes_sent);
  EXPECT_GT(c.link().stats().bytes_received, first.bytes_received);
}

namespace {

ConnectToken echo_token(const Harness& h, std::uint64_t client_id, std::int32_t timeout_seconds = 10) {
  TokenParams p;
  p.servers = {h.server_address};
  p.client_id = client_id;
  p.protocol_id = kProtocolId;
  p.timeout_seconds = timeout_seconds;
  p.user_data = fingerprint_user_data(echo_protocol());
  return generate_connect_token(p, h.key, h.clock.unix_seconds());
}

// A connection request sent straight from client i's socket, bypassing its state machine.
void send_request(Harness& h, std::size_t i, const ConnectToken& token) {
  Bytes request(kRequestPacketBytes);
  write_request_packet(token, request);
  h.recorder(i).inner().send(h.server_address, request);
}

}  // namespace

TEST(Connection, ClientFollowsTheTokenItWasGiven) {
  struct Case {
    const char* what;
    std::uint64_t expire_seconds;  // from now
    std::uint64_t configured_protocol_id;
  };
  const std::uint64_t now = VirtualClock().unix_seconds();
  const Case cases[] = {
      {"token that never expires", std::numeric_limits<std::uint64_t>::max() - now, kProtocolId},
      {"token of another protocol id than configured", 30, kProtocolId + 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Harness h;
    ClientConfig cc;
    cc.protocol_id = k.configured_protocol_id;
    Client& c = h.add_client(echo_protocol(), cc);
    TokenParams p;
    p.servers = {h.server_address};
    p.client_id = 5;
    p.protocol_id = kProtocolId;
    p.expire_seconds = k.expire_seconds;
    p.user_data = fingerprint_user_data(echo_protocol());
    c.connect(generate_connect_token(p, h.key, h.clock.unix_seconds()));
    EXPECT_TRUE(h.step_until([&] { return c.connected(); })) << to_string(c.state());
    for (int i = 0; i < 60; ++i) h.step();
    EXPECT_TRUE(c.connected()) << to_string(c.state());
  }
}

TEST(Connection, ServerCapsTimeOutsTheTokenLeavesOpen) {
  for (const std::int32_t timeout : {0, -1}) {
    SCOPED_TRACE(timeout);
    Harness h;
    const Nanos handshake_cap = ServerConfig{}.max_handshake_timeout;
    const Nanos client_cap = ServerConfig{}.max_client_timeout;

    // A request that is never followed up holds its entry only until the handshake cap.
    h.add_client();
    send_request(h, 0, echo_token(h, 1, timeout));
    h.step();
    EXPECT_EQ(h.server->server().pending_count(), 1u);
    const Nanos sent = h.clock.now();
    while (h.clock.now() - sent < handshake_cap - kFrame) h.step();
    EXPECT_EQ(h.server->server().pending_count(), 1u);
    h.step();
    h.step();
    EXPECT_EQ(h.server->server().pending_count(), 0u);

    // A connected client that falls silent is dropped at the client cap.
    Client& c = h.add_client();
    c.connect(echo_token(h, 2, timeout));
    ASSERT_TRUE(h.step_until([&] { return c.connected(); }));
    h.step();
    const Nanos quiet_from = h.clock.now();
    while (h.clock.now() - quiet_from < client_cap - kFrame) h.step(true, false);
    EXPECT_EQ(h.server->server().client_count(), 1u);
    h.step(true, false);
    h.step(true, false);
    EXPECT_EQ(h.server->server().client_count(), 0u);
    EXPECT_EQ(h.server->events().back().reason, DisconnectReason::ConnectionTimedOut);
  }
}

TEST(Connection, NewHandshakeEvictsTheOldestPendingOne) {
  HarnessSetup s;
  s.server.max_pending_handshakes = 2;
  Harness h(s);
  h.add_client();
  h.add_client();
  Client& late = h.add_client();
  send_request(h, 0, echo_token(h, 1));
  h.step();
  send_request(h, 1, echo_token(h, 2));
  h.step();
  ASSERT_EQ(h.server->server().pending_count(), 2u);

  EXPECT_TRUE(h.connect(late, 3)) << to_string(late.state());
  EXPECT_EQ(h.server->server().drops()[Drop::HandshakeEvicted], 1u);
  EXPECT_EQ(h.server->server().pending_count(), 1u);
}

TEST(Connection, ServerHandlesABoundedNumberOfDatagramsPerUpdate) {
  HarnessSetup s;
  s.server.max_datagrams_per_update = 4;
  Harness h(s);
  h.add_client();
  for (int i = 0; i < 10; ++i) h.recorder().inner().send(h.server_address, Bytes(30, 0x15));
  for (const std::uint64_t handled : {4u, 8u, 10u}) {
    h.server->step();
    EXPECT_EQ(h.server->server().drops()[Drop::UnknownSender], handled);
  }
}

// A flood of valid connection requests leaves room for a client dialling meanwhile: its handshake
// outlives its challenge's round trip whether the flood comes from other hosts or from its own, and
// however many addresses it uses. (With the oldest handshake evicted first, 320 of them, none of
// these clients got in.)
TEST(Connection, AClientConnectsThroughAFloodOfValidRequests) {
  enum class From { OtherHost, OwnHost, ManyHosts };
  struct Case {
    const char* what;
    std::size_t addresses, per_update;
    From from;
  };
  // 1,000 requests an update are 60,000 a second; 4,096 the most a server update handles.
  const Case cases[] = {
      {"1,000 ports of another host, 60,000 a second", 1000, 1000, From::OtherHost},
      {"20,000 ports of another host, every update's whole budget", 20000, 4096, From::OtherHost},
      {"20,000 ports of its own host, 60,000 a second", 20000, 1000, From::OwnHost},
      {"20,000 hosts, 60,000 a second", 20000, 1000, From::ManyHosts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Client& client = h.add_client();  // at 10.0.0.2
    struct Flooder {
      std::unique_ptr<Transport> transport;
      Bytes request;
    };
    std::vector<Flooder> flood(c.addresses);
    for (std::size_t i = 0; i < c.addresses; ++i) {
      const auto port = static_cast<std::uint16_t>(10000 + i % 50000);
      const Address a = c.from == From::OwnHost     ? Address::ipv4(10, 0, 0, 2, port)
                        : c.from == From::OtherHost ? Address::ipv4(10, 1, 0, 1, port)
                                                    : Address::ipv4(10, 1, static_cast<std::uint8_t>(i / 250),
                                                                    static_cast<std::uint8_t>(i % 250), port);
      flood[i].transport = h.open_raw(a);
      flood[i].request.resize(kRequestPacketBytes);
      write_request_packet(echo_token(h, 100'000 + i), flood[i].request);
    }
    std::size_t next = 0;
    const auto send_flood = [&] {
      for (std::size_t k = 0; k < c.per_update; ++k, next = (next + 1) % flood.size())
        flood[next].transport->send(h.server_address, flood[next].request);
    };
    for (int i = 0; i < 10; ++i) {
      send_flood();
      h.step();
    }
    client.connect(h.server_address, 1, h.key);
    bool connected = false;
    for (int i = 0; i < 120 && !connected; ++i) {
      send_flood();
      h.step();
      connected = client.connected();
    }
    EXPECT_TRUE(connected) << to_string(client.state());
    EXPECT_LE(h.server->server().pending_count(), 8192u);
  }
}

// A connected peer that floods us with pings, as a hostile server or client would: the pongs we owe
// fit our packets, so the end that is flooded stays up and its link keeps working.
TEST(Connection, APingFloodFromAConnectedPeerStopsNeitherEnd) {
  struct Case {
    const char* what;
    bool to_server;
    int packets;
    int pings_per_packet;
  };
  const Case cases[] = {
      {"four packets of 100 pings to the server, back to back", true, 4, 100},
      {"a packet of 397 pings to the client", false, 1, 397},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.server->echo<Text>(echo_protocol().channel_of<ReliableChannel>());
    Client& client = h.add_client();
    // A token of our own, so the test holds the keys the peer encrypts with.
    const ConnectToken token = echo_token(h, 1);
    client.connect(token);
    ASSERT_TRUE(h.step_until([&] { return client.connected(); }));

    // Packet numbers a little past those either end has used, so the replay window and the link's
    // window let the flood in.
    const Bytes& last = h.recorder().sent.back();
    ASSERT_EQ(last[0] >> 4, 1) << "the client has sent fewer than 256 packets";
    ASSERT_LT(last[1], 200);
    Transport& from = c.to_server ? h.recorder().inner() : h.server_transport();
    const Address to = c.to_server ? h.server_address : h.recorder().local_address();
    const Key& key = c.to_server ? token.client_to_server_key : token.server_to_client_key;
    std::array<std::uint8_t, kMaxPacketBytes> encrypted{};
    int pings = 0;
    for (int k = 0; k < c.packets; ++k) {
      Bytes payload;
      Writer w(payload);
      w.u16_le(static_cast<std::uint16_t>(500 + k));
      w.u16_le(0);
      w.u32_le(0);
      for (int i = 0; i < c.pings_per_packet; ++i, ++pings) {
        w.u8(1);
        w.u16_le(static_cast<std::uint16_t>(pings));
      }
      Packet p;
      p.type = PacketType::Payload;
      p.payload = payload;
      from.send(to, ByteSpan(encrypted.data(), write_packet(p, 200 + k, kProtocolId, key, encrypted)));
    }
    for (int i = 0; i < 10; ++i) h.step();

    const Link* flooded = c.to_server ? h.server->server().link(0) : &client.link();
    ASSERT_NE(flooded, nullptr);
    // The genuine peer's own pings of that frame are owed pongs too.
    EXPECT_GE(flooded->stats().drops[Drop::PongOverflow], pings - kMaxPongsOwed);
    EXPECT_TRUE(client.connected());
    ASSERT_EQ(client.link().send<ReliableChannel>(Text{"still here"}), SendResult::Ok);
    ASSERT_TRUE(h.step_until([&] { return client.link().pending<Text>() > 0; }));
    EXPECT_EQ(client.link().receive<Text>(), Text{"still here"});
  }
}
