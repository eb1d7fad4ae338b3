#include <gtest/gtest.h>

#include "harness.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;

TEST(TestServer, EchoesHandlesAndPlaysScriptsOnTheVirtualClock) {
  Harness h;
  const ChannelId reliable = echo_protocol().channel_of<ReliableChannel>();
  h.server->echo<Blob>(reliable);
  std::vector<std::string> hellos;
  h.server->on<Hello>([&](ClientIndex, Link& link, const Hello& m) {
    hellos.push_back(m.name);
    link.send(reliable, Text{"welcome " + m.name});
  });
  h.server->on_connect([&](ClientIndex, Link& link) { link.send(reliable, Numbered{1}); });
  h.server->schedule(seconds(2.0), [&](ClientIndex, Link& link) { link.send(reliable, Numbered{2}); });

  Client& c = h.add_client();
  ASSERT_TRUE(h.connect(c));
  const Nanos connected_at = h.clock.now();
  ASSERT_EQ(c.link().send<UpChannel>(Hello{"Ann"}), SendResult::Ok);
  Blob big;
  big.bytes.assign(20'000, 0x5A);
  ASSERT_EQ(c.link().send<ReliableChannel>(big), SendResult::Ok);

  ASSERT_TRUE(h.step_until([&] { return c.link().pending<Blob>() && c.link().pending<Text>(); }));
  EXPECT_EQ(c.link().receive<Blob>(), big);
  EXPECT_EQ(c.link().receive<Text>(), Text{"welcome Ann"});
  EXPECT_EQ(hellos, std::vector<std::string>{"Ann"});
  EXPECT_EQ(c.link().receive<Numbered>(), Numbered{1});

  ASSERT_TRUE(h.step_until([&] { return c.link().pending<Numbered>() > 0; }));
  EXPECT_GE(h.clock.now() - connected_at, seconds(2.0) - kFrame * 2);
  EXPECT_EQ(c.link().receive<Numbered>(), Numbered{2});
  for (int i = 0; i < 300; ++i) h.step();
  EXPECT_EQ(c.link().pending<Numbered>(), 0u) << "a script runs once per client";
}
