#include <gtest/gtest.h>

#include "engine/netcode/crypto.hpp"
#include "engine/netcode/token.hpp"

using namespace engine::netcode;

namespace {

TokenParams params() {
  TokenParams p;
  p.servers = {Address::ipv4_loopback(40000), Address::ipv6_loopback(40001)};
  p.client_id = 0x1122334455667788ull;
  p.protocol_id = 0x4252494E444C4D52ull;
  p.user_data[0] = 0xAB;
  p.user_data[255] = 0xCD;
  return p;
}

}  // namespace

TEST(ConnectToken, RoundTripsAndOnlyTheKeyOpensIt) {
  const Key key = Key::random();
  const ConnectToken t = generate_connect_token(params(), key, 1'000);
  EXPECT_EQ(t.expire_timestamp, 1'030u);
  EXPECT_EQ(t.timeout_seconds, 10);

  const auto parsed = ConnectToken::parse(t.serialize());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->servers, params().servers);
  EXPECT_EQ(parsed->client_to_server_key, t.client_to_server_key);
  EXPECT_EQ(parsed->private_data, t.private_data);

  const auto opened = PrivateConnectToken::open(t.private_data, t.protocol_id, t.expire_timestamp, t.nonce, key);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->client_id, params().client_id);
  EXPECT_EQ(opened->servers, params().servers);
  EXPECT_EQ(opened->user_data, params().user_data);
  EXPECT_EQ(opened->server_to_client_key, t.server_to_client_key);

  // The associated data binds protocol id and expiry; the key is the server's.
  struct Case {
    const char* what;
    std::uint64_t protocol_id, expire;
    Key key;
  };
  const Case wrong[] = {
      {"other key", t.protocol_id, t.expire_timestamp, Key::random()},
      {"other protocol id", t.protocol_id + 1, t.expire_timestamp, key},
      {"extended expiry", t.protocol_id, t.expire_timestamp + 60, key},
  };
  for (const Case& c : wrong)
    EXPECT_FALSE(PrivateConnectToken::open(t.private_data, c.protocol_id, c.expire, t.nonce, c.key)) << c.what;
}

TEST(ConnectToken, ParseRefusesIllFormedTokens) {
  const ConnectToken t = generate_connect_token(params(), Key::random(), 1'000);
  auto bytes = t.serialize();
  EXPECT_FALSE(ConnectToken::parse(ByteSpan(bytes).first(100)));
  auto bad_version = bytes;
  bad_version[8] = '9';
  EXPECT_FALSE(ConnectToken::parse(bad_version));
  // Address count sits after the fixed part: 13 + 3*8 + 24 + 1024 + 4.
  auto no_servers = bytes;
  for (int i = 0; i < 4; ++i) no_servers[13 + 24 + 24 + 1024 + 4 + i] = 0;
  EXPECT_FALSE(ConnectToken::parse(no_servers));
  auto many = bytes;
  many[13 + 24 + 24 + 1024 + 4] = 33;
  EXPECT_FALSE(ConnectToken::parse(many));
}

TEST(ChallengeToken, SealedUnderTheServerKeyAndSequence) {
  const Key key = Key::random();
  ChallengeToken c{42, {}};
  c.user_data[3] = 9;
  const auto sealed = c.seal(7, key);
  const auto opened = ChallengeToken::open(sealed, 7, key);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->client_id, 42u);
  EXPECT_EQ(opened->user_data, c.user_data);
  EXPECT_FALSE(ChallengeToken::open(sealed, 8, key));
  EXPECT_FALSE(ChallengeToken::open(sealed, 7, Key::random()));
}
