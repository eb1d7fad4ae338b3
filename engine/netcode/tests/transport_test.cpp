#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "cmake/test_support/log_capture.hpp"
#include "engine/netcode/buffer_pool.hpp"
#include "engine/netcode/transport.hpp"

using namespace engine::netcode;

TEST(Address, ParsesAndPrintsNumericForms) {
  struct Case {
    const char* text;
    std::optional<std::string> printed;  // nullopt: refused
    AddressFamily family;
  };
  const Case cases[] = {
      {"127.0.0.1:7000", "127.0.0.1:7000", AddressFamily::IPv4},
      {"[::1]:10601", "[::1]:10601", AddressFamily::IPv6},
      {"[2001:db8::5]:1", "[2001:db8::5]:1", AddressFamily::IPv6},
      {"127.0.0.1", std::nullopt, AddressFamily::None},
      {"[::1]", std::nullopt, AddressFamily::None},
      {"::1:80", std::nullopt, AddressFamily::None},
      {"1.2.3.4:65536", std::nullopt, AddressFamily::None},
      {"1.2.3.4:", std::nullopt, AddressFamily::None},
      {"example.invalid:80", std::nullopt, AddressFamily::None},
  };
  for (const Case& c : cases) {
    const auto a = Address::parse(c.text);
    ASSERT_EQ(a.has_value(), c.printed.has_value()) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->to_string(), *c.printed);
    EXPECT_EQ(a->family, c.family);
    EXPECT_EQ(fmt::format("{}", *a), *c.printed);
  }
}

TEST(UdpTransport, CarriesDatagramsOverBothFamiliesAndDualStack) {
  struct Case {
    const char* what;
    Address server_bind, client_bind;
    std::function<Address(std::uint16_t)> target;
  };
  const Case cases[] = {
      {"IPv4", Address::ipv4_loopback(0), Address::any(AddressFamily::IPv4), Address::ipv4_loopback},
      {"IPv6", Address::ipv6_loopback(0), Address::any(AddressFamily::IPv6), Address::ipv6_loopback},
      {"IPv4 peer of a dual-stack socket", Address::any(AddressFamily::IPv6), Address::any(AddressFamily::IPv4),
       Address::ipv4_loopback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = UdpTransport::open(c.server_bind);
    auto client = UdpTransport::open(c.client_bind);
    ASSERT_TRUE(server.ok() && client.ok());
    const Address to = c.target(server.value()->local_address().port);
    const std::uint8_t msg[] = {1, 2, 3};
    ASSERT_TRUE(client.value()->send(to, msg));
    std::array<std::uint8_t, 64> buf{};
    Address from;
    std::optional<std::size_t> n;
    for (int spin = 0; spin < 100000 && !n; ++spin) n = server.value()->receive(from, buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(buf[2], 3);
    // IPv4 peers of a dual-stack socket read as plain IPv4, the form tokens name.
    EXPECT_EQ(from.family, to.family);
    EXPECT_EQ(from.port, client.value()->local_address().port);
    EXPECT_FALSE(server.value()->receive(from, buf));
  }
  // An IPv4-only socket cannot reach an IPv6 peer; the send says so instead of vanishing.
  auto v4 = UdpTransport::open(Address::any(AddressFamily::IPv4));
  const std::uint8_t b[] = {0};
  EXPECT_FALSE(v4.value()->send(Address::ipv6_loopback(9), b));
  auto peer6 = UdpTransport::open_for_peer(Address::ipv6_loopback(9));
  EXPECT_EQ(peer6.value()->local_address().family, AddressFamily::IPv6);
}

TEST(UdpTransport, AsksTheKernelForTheBufferSizesItIsGiven) {
  // The kernel may cap a request (net.core.rmem_max) and reports about twice what it keeps; a small
  // request shows whether the option reached the socket at all.
  const auto limit = [](const char* file) {
    int v = 0;
    std::ifstream(file) >> v;
    return v;
  };
  const int rmem_max = limit("/proc/sys/net/core/rmem_max");
  const int wmem_max = limit("/proc/sys/net/core/wmem_max");
  struct Case {
    int requested;
    int at_least_receive, at_least_send, at_most;
  };
  const int big = UdpOptions{}.receive_buffer_bytes;
  const Case cases[] = {
      {8192, 8192, 8192, 2 * 8192 + 4096},
      {big, std::min(big, rmem_max), std::min(big, wmem_max), std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    UdpOptions o;
    o.receive_buffer_bytes = c.requested;
    o.send_buffer_bytes = c.requested;
    auto t = UdpTransport::open(Address::ipv4_loopback(0), o);
    ASSERT_TRUE(t.ok());
    EXPECT_GE(t.value()->receive_buffer_bytes(), c.at_least_receive);
    EXPECT_LE(t.value()->receive_buffer_bytes(), c.at_most);
    EXPECT_GE(t.value()->send_buffer_bytes(), c.at_least_send);
    EXPECT_LE(t.value()->send_buffer_bytes(), c.at_most);
  }
}

// A server says what the kernel granted its socket, and warns when the host's cap left it short of
// what it asked, since that decides how large a burst of datagrams survives.
TEST(UdpTransport, TheGrantedReceiveBufferIsLoggedAndAShortOneWarned) {
  struct Case {
    int requested;
    int asked;  // what the report compares with
    bool short_of_it;
  };
  const Case cases[] = {{8192, 8192, false}, {8192, 1 << 30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    UdpOptions o;
    o.receive_buffer_bytes = c.requested;
    auto t = UdpTransport::open(Address::ipv4_loopback(0), o);
    ASSERT_TRUE(t.ok());
    ::test_support::LogCapture log;
    UdpOptions asked;
    asked.receive_buffer_bytes = c.asked;
    report_receive_buffer(*t.value(), asked);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.short_of_it ? "|warning|" : "|info|"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::to_string(t.value()->receive_buffer_bytes() / 2) + " bytes"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("net.core.rmem_max") != std::string::npos, c.short_of_it) << lines[0];
  }
}

TEST(LinkConditioner, SameSeedSameDisturbanceAndDelaysFollowTheClock) {
  auto run = [](std::uint64_t seed) {
    VirtualClock clock;
    MemoryNetwork net;
    auto a = net.open(Address::ipv4_loopback(1));
    auto b = net.open(Address::ipv4_loopback(2));
    ConditionerSettings s;
    s.loss = 0.3;
    s.duplicate = 0.2;
    s.latency = seconds(0.05);
    s.jitter = seconds(0.01);
    s.seed = seed;
    LinkConditioner cond(*a, clock, s);
    for (std::uint8_t i = 0; i < 100; ++i) {
      const std::uint8_t d[] = {i};
      cond.send(b->local_address(), d);
    }
    std::vector<std::uint8_t> order;
    std::array<std::uint8_t, 8> buf{};
    Address from;
    clock.advance_seconds(0.039);
    cond.release_due();
    EXPECT_FALSE(b->receive(from, buf)) << "nothing before latency minus jitter";
    clock.advance_seconds(0.03);
    cond.release_due();
    while (b->receive(from, buf)) order.push_back(buf[0]);
    return std::pair{order, cond.stats()};
  };
  const auto [first, stats] = run(7);
  const auto [again, _] = run(7);
  const auto [other, __] = run(8);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(first.size(), 100 - stats.dropped + stats.duplicated);
  EXPECT_GT(stats.dropped, 10u);
  EXPECT_GT(stats.duplicated, 5u);
}

TEST(BufferPool, KeepsAtMostItsLimitAndStartsWithOne) {
  BufferPool pool;  // 1472-byte buffers, 64 kept, 1 up front
  EXPECT_EQ(pool.allocations(), 1u);
  EXPECT_EQ(pool.kept(), 1u);
  {
    std::vector<PooledBuffer> held;
    for (int i = 0; i < 100; ++i) held.push_back(pool.acquire());
    EXPECT_EQ(pool.allocations(), 100u);
    EXPECT_EQ(held[0]->data.size(), 1472u);
  }
  EXPECT_EQ(pool.kept(), 64u);
  { auto again = pool.acquire(); }
  EXPECT_EQ(pool.allocations(), 100u);
}
