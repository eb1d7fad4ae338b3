#include <gtest/gtest.h>

#include "engine/netcode/protocol.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;

namespace {

struct A {};
struct B {};
struct M1 {
  int v = 0;
};
struct M2 {
  int v = 0;
};

template <typename T>
MessageCodec<T> codec() {
  return {[](const T& m, Writer& w) { w.compact_varint(static_cast<std::uint64_t>(m.v)); },
          [](Reader& r) -> std::optional<T> { return T{static_cast<int>(r.compact_varint(VarWidth::U32))}; }};
}

Fingerprint build(const std::function<void(Protocol&)>& f) {
  Protocol p;
  f(p);
  p.finish();
  return p.fingerprint();
}

}  // namespace

TEST(Protocol, KindsFollowRegistrationOrder) {
  Protocol p;
  EXPECT_EQ(p.add_channel<A>({}), 0);
  EXPECT_EQ(p.add_channel<B>({}), 1);
  EXPECT_EQ(p.add_message<M2>(Direction::ClientToServer, codec<M2>()), 0);
  EXPECT_EQ(p.add_message<M1>(Direction::ServerToClient, codec<M1>()), 1);
  p.finish();
  EXPECT_EQ(p.kind_of<M1>(), 1);
  EXPECT_EQ(p.channel_of<B>(), 1);
  EXPECT_FALSE(p.find_kind<int>());
  // Names default to the full type name.
  EXPECT_NE(p.message(1).name.find("M1"), std::string::npos);
}

TEST(Protocol, FingerprintChangesWithAnythingTheOtherEndReads) {
  const auto base = [](Protocol& p) {
    p.add_channel<A>({ChannelMode::OrderedReliable, Direction::ClientToServer});
    p.add_message<M1>(Direction::ClientToServer, codec<M1>(), "game::M1");
    p.add_message<M2>(Direction::ServerToClient, codec<M2>(), "game::M2");
  };
  const Fingerprint reference = build(base);
  EXPECT_EQ(build(base), reference);
  // Priority is local scheduling only; the peer reads the same bytes either way.
  EXPECT_EQ(build([](Protocol& p) {
              p.add_channel<A>({ChannelMode::OrderedReliable, Direction::ClientToServer, 9.0f});
              p.add_message<M1>(Direction::ClientToServer, codec<M1>(), "game::M1");
              p.add_message<M2>(Direction::ServerToClient, codec<M2>(), "game::M2");
            }),
            reference);

  const std::pair<const char*, std::function<void(Protocol&)>> variants[] = {
      {"messages swapped",
       [](Protocol& p) {
         p.add_channel<A>({ChannelMode::OrderedReliable, Direction::ClientToServer});
         p.add_message<M2>(Direction::ServerToClient, codec<M2>(), "game::M2");
         p.add_message<M1>(Direction::ClientToServer, codec<M1>(), "game::M1");
       }},
      {"renamed",
       [](Protocol& p) {
         p.add_channel<A>({ChannelMode::OrderedReliable, Direction::ClientToServer});
         p.add_message<M1>(Direction::ClientToServer, codec<M1>(), "game::M1b");
         p.add_message<M2>(Direction::ServerToClient, codec<M2>(), "game::M2");
       }},
      {"unreliable channel",
       [](Protocol& p) {
         p.add_channel<A>({ChannelMode::UnorderedUnreliable, Direction::ClientToServer});
         p.add_message<M1>(Direction::ClientToServer, codec<M1>(), "game::M1");
         p.add_message<M2>(Direction::ServerToClient, codec<M2>(), "game::M2");
       }},
      {"other direction",
       [](Protocol& p) {
         p.add_channel<A>({ChannelMode::OrderedReliable, Direction::ClientToServer});
         p.add_message<M1>(Direction::Bidirectional, codec<M1>(), "game::M1");
         p.add_message<M2>(Direction::ServerToClient, codec<M2>(), "game::M2");
       }},
      {"one more message",
       [&](Protocol& p) {
         base(p);
         p.add_message<B>(Direction::ServerToClient,
                          {[](const B&, Writer&) {}, [](Reader&) -> std::optional<B> { return B{}; }}, "game::B");
       }},
  };
  for (const auto& [what, f] : variants) EXPECT_NE(build(f), reference) << what;
}

TEST(ProtocolDeathTest, RegistrationMistakesStopTheProgram) {
  EXPECT_DEATH(
      {
        Protocol p;
        p.add_message<M1>(Direction::Bidirectional, codec<M1>());
        p.add_message<M1>(Direction::Bidirectional, codec<M1>());
      },
      "registered twice");
  EXPECT_DEATH(
      {
        Protocol p;
        p.finish();
        p.add_channel<A>({});
      },
      "after the protocol was finished");
}

TEST(Direction, WhoMaySendAndReceive) {
  struct Case {
    Direction d;
    bool client_sends, server_sends;
  };
  const Case cases[] = {{Direction::ClientToServer, true, false},
                        {Direction::ServerToClient, false, true},
                        {Direction::Bidirectional, true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(may_send(c.d, Side::Client), c.client_sends);
    EXPECT_EQ(may_send(c.d, Side::Server), c.server_sends);
    EXPECT_EQ(may_receive(c.d, Side::Server), c.client_sends);
    EXPECT_EQ(may_receive(c.d, Side::Client), c.server_sends);
  }
}
