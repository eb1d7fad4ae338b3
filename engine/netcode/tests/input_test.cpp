// The per-tick input: its buffer, its message on the wire, and who may drive what.
#include <gtest/gtest.h>

#include "engine/netcode/testing/net_match.hpp"
#include "engine/netcode/testing/toy_game.hpp"

using namespace engine;
using namespace engine::netcode;
using namespace engine::netcode::testing;
using ecs::Entity;

namespace {

using Message = InputMessage<ToyInput>;

Bytes encode(const Message& m) {
  Bytes out;
  Writer w(out);
  encode_input_message(m, w, toy_input_codec());
  return out;
}

std::optional<Message> decode(const Bytes& bytes) {
  Reader r(bytes);
  return decode_input_message(r, toy_input_codec());
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const ToyInput kInput{1, -1, true};
const Bytes kInputBytes{0x01, 0xFF, 0x01};

}  // namespace

TEST(InputBuffer, HoldsTheLastTicksAndFallsBackToTheNearestEarlierOne) {
  InputBuffer<ToyInput> b;
  EXPECT_EQ(b.get(5), nullptr);
  EXPECT_EQ(b.at_or_before(5), nullptr);
  b.set(10, ToyInput{1, 0, false});
  b.set(12, ToyInput{0, 1, false});
  EXPECT_EQ(b.get(11), nullptr);
  EXPECT_EQ(*b.at_or_before(11), (ToyInput{1, 0, false}));
  EXPECT_EQ(*b.at_or_before(20), (ToyInput{0, 1, false}));
  b.set(10 + InputBuffer<ToyInput>::kCapacity, ToyInput{});
  EXPECT_EQ(b.get(10), nullptr);  // its slot was taken by a newer tick
}

TEST(InputMessage, WireForm) {
  Message empty;
  empty.end_tick = 300;
  EXPECT_EQ(encode(empty), (Bytes{0x00, 0xAC, 0x02, 0x00, 0x00}));
  empty.end_tick = 127;
  empty.interpolation_delay = 5;
  empty.rebroadcast = true;
  EXPECT_EQ(encode(empty), (Bytes{0x01, 0x05, 0x7F, 0x00, 0x01}));

  // No input, then the same input twice: the repeat is the one-byte "same" state.
  Message m;
  m.end_tick = 9;
  m.targets.push_back({Message::TargetKind::Entity, Entity{0, 0}.to_bits(), {std::nullopt, kInput, kInput}});
  const Bytes bytes = encode(m);
  EXPECT_EQ(bytes, concat({{0x00, 0x09, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x03, 0x00, 0x02}, kInputBytes,
                           {0x01, 0x00}}));
  const auto back = decode(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->targets.size(), 1u);
  EXPECT_EQ(back->targets[0].states, (std::vector<std::optional<ToyInput>>{std::nullopt, kInput, kInput}));

  // "Same" after a tick without input means no input either.
  const auto same_after_none = decode(concat({{0x00, 0x09, 0x01, 0x00, 0x01, 0x03, 0x00, 0x01, 0x02}, kInputBytes, {0x00}}));
  ASSERT_TRUE(same_after_none);
  EXPECT_EQ(same_after_none->targets[0].states, (std::vector<std::optional<ToyInput>>{std::nullopt, std::nullopt, kInput}));
}

TEST(InputMessage, RefusesAnythingMalformedAsAWhole) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"optional tag 2", {0x02, 0x01, 0x00, 0x00}},
      {"end tick wider than 32 bits", {0x00, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00}},
      {"target kind 2", {0x00, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00}},
      {"an entity target with a zero low half", {0x00, 0x01, 0x01, 0x00, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00}},
      {"state kind 3", {0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x03, 0x00}},
      {"a boolean byte 2 inside the input", {0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x02, 0x01, 0xFF, 0x02, 0x00}},
      {"rebroadcast 2", {0x00, 0x01, 0x00, 0x02}},
      {"more targets than bytes", {0x00, 0x01, 0xFF, 0xFF, 0x03, 0x00}},
      {"more states than bytes", {0x00, 0x01, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0x03, 0x00}},
      {"ends early", {0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x02, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode(c.bytes).has_value());
  }
  // A pre-spawned target carries any 64-bit value.
  EXPECT_TRUE(decode({0x00, 0x01, 0x01, 0x01, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00}).has_value());
}

TEST(Input, CopiesOfEachTickFollowTheMeasuredLoss) {
  const InputSettings settings{5, 3, 1e-5};
  struct Case {
    std::optional<double> loss;
    std::uint32_t copies;
  };
  const Case cases[] = {
      {std::nullopt, 5},  // not measured yet
      {0.0, 3},           {0.001, 3}, {0.02, 3},  // 0.02^3 = 8e-6
      {0.03, 4},          {0.05, 4},  {0.06, 5}, {0.1, 5}, {0.5, 5}, {1.0, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(input_copies(c.loss, settings), c.copies) << c.loss.value_or(-1.0);
  // Bounds that cross, or a least of 0, keep within 1 and the most.
  EXPECT_EQ(input_copies(0.0, InputSettings{2, 9, 1e-5}), 2u);
  EXPECT_EQ(input_copies(0.0, InputSettings{4, 0, 1e-5}), 1u);
}

TEST(Input, TheServerTakesInputOnlyForTheEntityTheClientOwns) {
  NetMatchSetup s;
  s.server = [](app::App& a) { a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyServerPlugin{}); };
  s.client = [](app::App& a, std::size_t i) { a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyClientPlugin{i + 1}); };
  NetMatch m(s);
  m.add_client(1);
  app::App& intruder = m.add_client(2);
  auto player_on = [](app::App& a, std::uint64_t client) -> std::optional<Entity> {
    for (auto [e, p] : ecs::query<Entity, const ToyPlayer&>(a.world()))
      if (p.client == client) return e;
    return std::nullopt;
  };
  ASSERT_TRUE(m.step_until([&] { return player_on(intruder, 1).has_value() && m.all_connected(); }));
  // The second client claims the first one's player as its own.
  intruder.world().insert(*player_on(intruder, 1), LocalInput<ToyInput>{});
  m.steps(60);
  const Entity victim = *player_on(m.server(), 1);
  const auto& inputs = *m.server().world().get<InputBuffer<ToyInput>>(victim);
  const NetTick now = m.server().world().resource<LocalTimeline>().tick;
  int checked = 0;
  for (NetTick t = now - 30; t != now; ++t) {
    if (const ToyInput* in = inputs.get(t)) {
      EXPECT_EQ(*in, scripted_toy_input(t, 1)) << t;
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

TEST(Input, TheServerRepeatsTheLastInputOverAGap) {
  app::App a;
  a.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  a.add_plugins(NetServerPlugin{}, ToyProtocolPlugin{});
  struct Applied {
    std::vector<ToyInput> inputs;
  };
  a.init_resource<Applied>();
  a.add_systems(app::FixedUpdate, [](ecs::ResMut<Applied> applied, ecs::Query<const InputState<ToyInput>&> q) {
    for (const auto& s : q) applied->inputs.push_back(s.value);
  });
  const Entity player = a.world().spawn(InputState<ToyInput>{});
  const ToyInput left{-1, 0, false}, right{1, 0, true};
  auto buffer = a.world().get_mut<InputBuffer<ToyInput>>(player);
  buffer->set(1, left);
  buffer->set(4, right);
  for (int frame = 0; frame < 6; ++frame) a.update();  // the first frame runs no step
  EXPECT_EQ(a.world().resource<Applied>().inputs, (std::vector<ToyInput>{left, left, left, right, right}));
}

TEST(Input, TheServerTakesOnlyTicksWithinSixtyFourOfItsOwn) {
  NetMatchSetup s;
  s.server = [](app::App& a) { a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyServerPlugin{}); };
  s.client = [](app::App& a, std::size_t i) { a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyClientPlugin{i + 1}); };
  NetMatch m(s);
  app::App& client = m.add_client(1);
  const auto player_on = [](app::App& a) -> std::optional<Entity> {
    for (auto [e, p] : ecs::query<Entity, const ToyPlayer&>(a.world()))
      if (p.client == 1) return e;
    return std::nullopt;
  };
  ASSERT_TRUE(m.step_until([&] { return player_on(client).has_value() && m.all_connected(); }));
  m.steps(150);  // the server's buffer holds a whole window of scripted inputs
  const Entity on_server = *player_on(m.server());
  const Entity link_entity = *ecs::query<Entity, ecs::With<ClientEndpoint>>(client.world()).single();
  Link* link = link_of(client.world(), link_entity);
  ASSERT_NE(link, nullptr);
  const auto remote = link->entity_map().find_remote(*player_on(client));
  ASSERT_TRUE(remote);

  const ToyInput forged{99, -99, true};
  struct Case {
    std::int32_t offset;  // from the server's tick
    bool taken;
  };
  for (const Case c : {Case{100, false}, Case{-100, false}, Case{40, true}, Case{-40, true}}) {
    SCOPED_TRACE(c.offset);
    const NetTick now = m.server().world().resource<LocalTimeline>().tick;
    const NetTick tick = now + static_cast<NetTick>(c.offset);
    Message forged_message;
    forged_message.end_tick = tick;
    forged_message.targets.push_back({Message::TargetKind::Entity, remote->to_bits(), {forged}});
    link->send<TickChannel>(forged_message);
    m.steps(3);
    const auto& inputs = *m.server().world().get<InputBuffer<ToyInput>>(on_server);
    const ToyInput* held = inputs.get(tick);
    EXPECT_EQ(held && *held == forged, c.taken);
    // A far tick would have taken the slot of a recent one.
    if (c.offset == 100) {
      EXPECT_NE(inputs.get(now - 28), nullptr);
    }
  }
}
