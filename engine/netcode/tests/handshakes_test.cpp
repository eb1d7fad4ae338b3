// Which handshake makes room when the table is full: the oldest of the host holding the most.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/netcode/handshakes.hpp"

using namespace engine::netcode;

namespace {

Address at(std::uint8_t host, std::uint16_t port) { return Address::ipv4(10, 0, 0, host, port); }
Address at6(std::uint16_t group, std::uint16_t port) { return Address::ipv6({0x2001, 0xdb8, 0, group, 0, 0, 0, 1}, port); }

}  // namespace

TEST(PendingHandshakes, AFullTableEvictsTheOldestOfTheHostHoldingTheMost) {
  struct Step {
    Address from;
    std::optional<Address> evicts;  // none: there was room
  };
  struct Case {
    const char* what;
    std::size_t limit;
    std::vector<Step> steps;
    std::vector<Address> kept;
  };
  const Case cases[] = {
      {"below the limit nothing goes", 3, {{at(1, 1), {}}, {at(2, 1), {}}, {at(1, 2), {}}}, {at(1, 1), at(2, 1), at(1, 2)}},
      {"hosts holding alike lose their oldest first",
       3,
       {{at(1, 1), {}}, {at(2, 1), {}}, {at(3, 1), {}}, {at(4, 1), at(1, 1)}, {at(5, 1), at(2, 1)}},
       {at(3, 1), at(4, 1), at(5, 1)}},
      {"the host holding the most loses its oldest, also to one of its own",
       4,
       {{at(1, 1), {}}, {at(2, 1), {}}, {at(2, 2), {}}, {at(2, 3), {}}, {at(3, 1), at(2, 1)}, {at(2, 4), at(2, 2)}},
       {at(1, 1), at(2, 3), at(3, 1), at(2, 4)}},
      {"a flood from one host pushes out only its own",
       3,
       {{at(1, 1), {}}, {at(9, 1), {}}, {at(9, 2), {}}, {at(9, 3), at(9, 1)}, {at(9, 4), at(9, 2)}, {at(9, 5), at(9, 3)}},
       {at(1, 1), at(9, 4), at(9, 5)}},
      {"a restarted handshake is its host's youngest",
       3,
       {{at(1, 1), {}}, {at(1, 2), {}}, {at(1, 3), {}}, {at(1, 1), {}}, {at(2, 1), at(1, 2)}},
       {at(1, 3), at(1, 1), at(2, 1)}},
      {"an IPv6 /64 is one host", 3,
       {{at6(1, 1), {}}, {at6(2, 1), {}}, {at6(2, 2), {}}, {at6(3, 1), at6(2, 1)}},
       {at6(1, 1), at6(2, 2), at6(3, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PendingHandshakes table(c.limit);
    for (const Step& s : c.steps) {
      const auto started = table.start(s.from);
      EXPECT_EQ(started.evicted, s.evicts.has_value()) << s.from.to_string();
      if (s.evicts) EXPECT_FALSE(table.find(*s.evicts)) << s.evicts->to_string();
      EXPECT_LE(table.size(), c.limit);
    }
    std::size_t found = 0;
    for (const Address& a : c.kept) found += table.find(a) ? 1 : 0;
    EXPECT_EQ(found, c.kept.size());
    EXPECT_EQ(table.size(), c.kept.size());
  }
}

TEST(PendingHandshakes, ErasingKeepsTheRankingTrue) {
  PendingHandshakes table(3);
  table.start(at(2, 1));
  table.start(at(2, 2));
  table.start(at(1, 1));
  table.erase(at(2, 1));
  table.erase_if([](const PendingHandshake& p) { return p.denied; });  // none
  table.start(at(1, 2));  // room: the erase freed it
  EXPECT_EQ(table.size(), 3u);
  // Host 1 now holds two, host 2 one: host 1's oldest goes.
  EXPECT_TRUE(table.start(at(3, 1)).evicted);
  EXPECT_FALSE(table.find(at(1, 1)));
  EXPECT_TRUE(table.find(at(2, 2)));
  table.find(at(2, 2))->denied = true;
  table.erase_if([](const PendingHandshake& p) { return p.denied; });
  EXPECT_EQ(table.size(), 2u);
}
