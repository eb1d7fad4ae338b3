#include <gtest/gtest.h>

#include <limits>

#include "engine/netcode/packets.hpp"

using namespace engine::netcode;

namespace {

constexpr std::uint64_t kId = 0x4252494E444C4D52ull;

std::vector<std::uint8_t> encrypt(const Packet& p, std::uint64_t seq, const Key& key) {
  std::vector<std::uint8_t> out(kMaxPacketBytes);
  out.resize(write_packet(p, seq, kId, key, out));
  return out;
}

}  // namespace

TEST(Packets, EachEncryptedTypeRoundTrips) {
  const Key key = Key::random();
  const std::uint8_t payload[] = {1, 2, 3, 4, 5};
  Packet challenge;
  challenge.type = PacketType::ConnectionChallenge;
  challenge.challenge_sequence = 99;
  challenge.challenge_token[0] = 7;
  Packet keep;
  keep.type = PacketType::KeepAlive;
  keep.client_index = 3;
  keep.max_clients = 64;
  Packet data;
  data.type = PacketType::Payload;
  data.payload = payload;
  Packet denied;
  denied.type = PacketType::ConnectionDenied;
  Packet bye;
  bye.type = PacketType::Disconnect;

  for (const Packet& p : {challenge, keep, data, denied, bye}) {
    for (std::uint64_t seq : {0ull, 1000ull, 0x0102030405060708ull}) {
      auto bytes = encrypt(p, seq, key);
      EXPECT_EQ(peek_type(bytes), p.type);
      const PacketRead r = read_packet(bytes, kId, key, 0x7F, nullptr);
      ASSERT_TRUE(r.packet) << to_string(r.drop);
      EXPECT_EQ(r.packet->type, p.type);
      EXPECT_EQ(r.packet->sequence, seq);
      EXPECT_EQ(r.packet->challenge_sequence, p.challenge_sequence);
      EXPECT_EQ(r.packet->challenge_token, p.challenge_token);
      EXPECT_EQ(r.packet->client_index, p.client_index);
      EXPECT_EQ(r.packet->max_clients, p.max_clients);
      EXPECT_TRUE(std::equal(r.packet->payload.begin(), r.packet->payload.end(), p.payload.begin(), p.payload.end()));
    }
  }
  // Sequence 1000 takes two bytes, written low byte first after the prefix.
  const auto b = encrypt(keep, 1000, key);
  EXPECT_EQ(b[0], 0x24);
  EXPECT_EQ(b[1], 0xE8);
  EXPECT_EQ(b[2], 0x03);
}

TEST(Packets, MalformedPacketsAreDroppedWithAReason) {
  const Key key = Key::random();
  const std::uint8_t payload[] = {9};
  Packet p;
  p.type = PacketType::Payload;
  p.payload = payload;
  const auto good = encrypt(p, 5, key);
  Packet keep;
  keep.type = PacketType::KeepAlive;

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint8_t allowed;
    Key key;
    std::uint64_t protocol;
    Drop drop;
  };
  auto tampered = good;
  tampered.at(10) ^= 1;
  auto type7 = good;
  type7[0] = 0x17;
  auto no_seq = good;
  no_seq[0] = 0x05;
  auto nine_seq = good;
  nine_seq[0] = 0x95;
  auto keep_short = encrypt(keep, 1, key);
  keep_short.pop_back();
  const Case cases[] = {
      {"too small", {0x15, 0, 0}, 0x7F, key, kId, Drop::TooSmall},
      {"type 7", type7, 0x7F, key, kId, Drop::BadPrefix},
      {"no sequence bytes", no_seq, 0x7F, key, kId, Drop::BadPrefix},
      {"nine sequence bytes", nine_seq, 0x7F, key, kId, Drop::BadPrefix},
      {"type not accepted here", good, kServerAccepts & ~type_bit(PacketType::Payload), key, kId,
       Drop::UnexpectedType},
      {"keep-alive of 7 bytes", keep_short, 0x7F, key, kId, Drop::BadSize},
      {"tampered", tampered, 0x7F, key, kId, Drop::DecryptFailed},
      {"other key", good, 0x7F, Key::random(), kId, Drop::DecryptFailed},
      {"other protocol id", good, 0x7F, key, kId + 1, Drop::DecryptFailed},
  };
  for (const Case& c : cases) {
    auto bytes = c.bytes;
    const PacketRead r = read_packet(bytes, c.protocol, c.key, c.allowed, nullptr);
    EXPECT_FALSE(r.packet) << c.what;
    EXPECT_EQ(r.drop, c.drop) << c.what << ": " << to_string(r.drop);
  }
}

TEST(ReplayProtection, RefusesRepeatsAndPacketsOlderThanTheWindow) {
  ReplayProtection rp;
  struct Step {
    std::uint64_t seq;
    bool fresh;
  };
  const Step steps[] = {
      {0, true},   {0, false},   {5, true},    {3, true},    {3, false},
      {300, true}, {45, true},   {44, false},  // 300 - 256 = 44 is already too old
      {299, true}, {300, false}, {1000, true}, {999, true},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(!rp.already_received(s.seq), s.fresh) << s.seq;
    if (!rp.already_received(s.seq)) rp.advance(s.seq);
  }
}

TEST(ReplayProtection, TheWindowHoldsAtTheLastSequenceNumbers) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  ReplayProtection rp;
  struct Step {
    std::uint64_t seq;
    bool fresh;
  };
  const Step steps[] = {
      {kTop - 300, true}, {kTop - 10, true},  {kTop - 5, true},   {kTop - 5, false},
      {kTop - 260, true}, {kTop - 261, false},  // kTop - 5 - 256 is the first too old
      {kTop - 1, true},   {kTop - 1, false},
      {kTop, false},  // marks an empty slot: never taken
  };
  for (const Step& s : steps) {
    EXPECT_EQ(!rp.already_received(s.seq), s.fresh) << "top - " << kTop - s.seq;
    if (!rp.already_received(s.seq)) rp.advance(s.seq);
  }
}

TEST(RequestPacket, ServerChecksInOrder) {
  const Key key = Key::random();
  TokenParams tp;
  tp.servers = {Address::ipv4_loopback(1)};
  tp.client_id = 5;
  tp.protocol_id = kId;
  const ConnectToken t = generate_connect_token(tp, key, 1'000);
  std::vector<std::uint8_t> bytes(kRequestPacketBytes);
  ASSERT_EQ(write_request_packet(t, bytes), 1078u);

  const RequestRead ok = read_request_packet(bytes, kId, 1'000, key);
  ASSERT_TRUE(ok.token);
  EXPECT_EQ(ok.token->client_id, 5u);

  auto version = bytes;
  version[12] = '3';
  auto torn = bytes;
  torn[200] ^= 1;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint64_t protocol, now;
    Key key;
    Drop drop;
  };
  const Case cases[] = {
      {"short", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), kId, 1'000, key, Drop::BadSize},
      {"version", version, kId, 1'000, key, Drop::WrongVersion},
      {"protocol id", bytes, kId ^ 1, 1'000, key, Drop::WrongProtocolId},
      {"expired at 30 s", bytes, kId, 1'030, key, Drop::TokenExpired},
      {"wrong key", bytes, kId, 1'000, Key::random(), Drop::TokenInvalid},
      {"tampered", torn, kId, 1'000, key, Drop::TokenInvalid},
  };
  for (const Case& c : cases) {
    const RequestRead r = read_request_packet(c.bytes, c.protocol, c.now, c.key);
    EXPECT_FALSE(r.token) << c.what;
    EXPECT_EQ(r.drop, c.drop) << c.what << ": " << to_string(r.drop);
  }
}
