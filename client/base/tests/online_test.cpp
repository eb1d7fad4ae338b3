// The lobby server address, the resolution of --connect and the client id.
#include <gtest/gtest.h>

#include "client/base/connect_request.hpp"
#include "client/base/online_server.hpp"
#include "client/testing/support.hpp"

namespace brindlemar::client {
namespace {

using engine::netcode::Address;

// A blank override still counts as given. " " skips the variable other:1 and gives the default, so
// only an absent option lets the variable speak.
TEST(OnlineServer, TheOptionThenTheVariableThenTheDefaultTrimmed) {
  struct Case {
    std::optional<std::string_view> override_text;
    test_support::Vars env;
    std::string address;
  };
  const Case cases[] = {
      {std::nullopt, {}, std::string(kDefaultServer)},
      {std::nullopt, {{"BRINDLEMAR_SERVER", " play.example:7000 "}}, "play.example:7000"},
      {std::nullopt, {{"BRINDLEMAR_SERVER", "   "}}, std::string(kDefaultServer)},
      {std::nullopt, {{"BRINDLEMAR_SERVER", "bad\xff"}}, std::string(kDefaultServer)},
      {"127.0.0.1:9", {{"BRINDLEMAR_SERVER", "other:1"}}, "127.0.0.1:9"},
      {" ", {{"BRINDLEMAR_SERVER", "other:1"}}, std::string(kDefaultServer)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OnlineServer::from_sources(c.override_text, Env(c.env)).address, c.address)
        << (c.override_text ? *c.override_text : "none");
  // The same port that parse_server_addr adds to a text without one.
  EXPECT_TRUE(kDefaultServer.ends_with(":10601"));
}

TEST(ServerAddress, TheTextAsItIsThenWithTheDefaultPort) {
  struct Case {
    std::string_view text;
    std::optional<Address> address;
  };
  // An IPv6 address stands in brackets, so its own colons cannot be taken for the one before the
  // port.
  const Case cases[] = {
      {"127.0.0.1", Address::ipv4(127, 0, 0, 1, 10601)},
      {"127.0.0.1:7000", Address::ipv4(127, 0, 0, 1, 7000)},
      {"[::1]", Address::ipv6_loopback(10601)},
      {"[::1]:7000", Address::ipv6_loopback(7000)},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_server_addr(c.text);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, *c.address) << c.text;
  }
  // The name may resolve to an IPv4 or an IPv6 loopback, so just the port is compared.
  const auto local = parse_server_addr("localhost");
  ASSERT_TRUE(local.ok()) << local.error();
  EXPECT_EQ(local->port, 10601);
  // The .invalid domain is reserved and has no hosts, so this lookup fails on any network.
  const auto refused = parse_server_addr("no-such-host.invalid");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cannot resolve server address 'no-such-host.invalid' (tried 'no-such-host.invalid:10601')");
  EXPECT_FALSE(parse_server_addr("").ok());
}

TEST(ClientId, NanosecondsSinceTheEpochMixedWithTheProcessId) {
  using namespace std::chrono;
  const system_clock::time_point at(seconds(2) + nanoseconds(5));
  // Process id 0 leaves the time unchanged under XOR: 2 s + 5 ns = 2,000,000,005.
  EXPECT_EQ(client_id(at, 0), 2'000'000'005ull);
  EXPECT_EQ(client_id(at, 0xff), 2'000'000'005ull ^ 0xffull);
  // A clock before the epoch counts as 1 rather than wrapping to a huge number, so the id here is
  // 1 ^ 6 = 7.
  EXPECT_EQ(client_id(system_clock::time_point(seconds(-1)), 6), 1ull ^ 6ull);
}

}  // namespace
}  // namespace brindlemar::client
