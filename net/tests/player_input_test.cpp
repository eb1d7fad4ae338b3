// The per-tick input on the wire: its 38 bytes, the input plugin's records of it, and InputFrame.
#include <gtest/gtest.h>

#include "net/player_input.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar::net;
using namespace brindlemar::net::testing;
using engine::ecs::Entity;

namespace {

// Encodes one input through the shared codec and returns the bare bytes, with no tick, target or
// record kind around them. The Writer appends to `out`, so `out` must be complete before it is
// returned.
Bytes input_bytes(const PlayerInput& input) {
  Bytes out;
  Writer w(out);
  player_input_codec().encode(input, w);
  return out;
}

// An input the codec refuses comes back as nullopt. Bytes left over after a good decode are not
// looked at here, so a case that cares about length must pass exactly that many bytes.
std::optional<PlayerInput> decode_input(const Bytes& bytes) {
  Reader r(bytes);
  return player_input_codec().decode(r);
}

// Encodes the full record message; each new input inside it goes through the same codec as
// input_bytes, which is why kSampleBytes can be pasted into the expected messages.
Bytes message_of(const PlayerInputMessage& m) {
  Bytes out;
  Writer w(out);
  engine::netcode::encode_input_message(m, w, player_input_codec());
  return out;
}

std::optional<PlayerInputMessage> decode_message(const Bytes& bytes) {
  Reader r(bytes);
  return engine::netcode::decode_input_message(r, player_input_codec());
}

// Leaves `run` and `bias` unset, so their bytes are 0 between and after bytes that are not; two
// swapped booleans would show.
PlayerInput sample() {
  PlayerInput in;
  in.wish_dir = {1.0f, 0.0f, -1.0f};
  in.aim = {0.0f, 0.5f, 0.0f};
  in.yaw = 3.5f;
  in.pitch = -0.25f;
  in.jump = true;
  in.descend = true;
  in.fire = true;
  in.spell = 255;
  return in;
}

// Eight floats fill bytes 0 to 31. Then come jump at 32, run at 33, descend at 34, fire at 35, the
// spell at 36 and bias at 37. Tests below poke single bytes by these offsets.
const Bytes kSampleBytes = cat({f32(1), f32(0), f32(-1), f32(0), f32(0.5f), f32(0), f32(3.5f), f32(-0.25f),
                                {0x01, 0x00, 0x01, 0x01, 0xFF, 0x00}});

// Entity 0v0 as the server's bits: FF FF FF FF 0F.
const Bytes kTarget{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};

}  // namespace

TEST(PlayerInput, ThirtyEightBytesInDeclaredOrder) {
  PlayerInput bias_only;
  bias_only.bias = true;
  PlayerInput slot_three = bias_only;
  slot_three.spell = 3;
  struct Case {
    const char* what;
    PlayerInput input;
    Bytes bytes;
  };
  // Offsets are checked from the back: bias alone sets the last byte, so 37 zeros precede it. Slot
  // 3 puts 0x03 just before it, after 32 float bytes and four zero booleans.
  const Case cases[] = {
      {"all zero", PlayerInput{}, zeros(38)},
      {"only bias", bias_only, cat({zeros(37), {0x01}})},
      {"slot 3 and bias", slot_three, cat({zeros(32), {0x00, 0x00, 0x00, 0x00, 0x03, 0x01}})},
      {"every field", sample(), kSampleBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(input_bytes(c.input)), hex(c.bytes));
    // Compares an optional with a value, so a refused decode fails here as well.
    EXPECT_EQ(decode_input(c.bytes), c.input);
  }
}

TEST(PlayerInput, RefusesBooleansOtherThanZeroOrOneAndShortInput) {
  // Byte 36 is left out because it is the spell, where 2 is a valid number.
  for (const std::size_t offset : {32u, 33u, 34u, 35u, 37u}) {
    Bytes bytes = zeros(38);
    bytes[offset] = 2;
    EXPECT_FALSE(decode_input(bytes)) << "boolean at " << offset;
  }
  EXPECT_FALSE(decode_input(zeros(37)));
}

TEST(PlayerInputMessage, RecordsOfNoInputSameInputAndNewInput) {
  PlayerInputMessage m;
  m.end_tick = 300;
  // The third state equals the second, so it is sent as the one byte 0x01, while the second
  // carries a kind byte of 0x02 and 38 bytes of input.
  m.targets.push_back({PlayerInputMessage::TargetKind::Entity, Entity{0, 0}.to_bits(), {std::nullopt, sample(), sample()}});
  // Reads as delay tag 0, end tick AC 02 (44 + 2 * 128 = 300), one target, its entity, three
  // states and a closing rebroadcast byte of 0.
  const Bytes bytes = cat({{0x00, 0xAC, 0x02, 0x01}, kTarget, {0x03, 0x00, 0x02}, kSampleBytes, {0x01, 0x00}});
  EXPECT_EQ(hex(message_of(m)), hex(bytes));
  const auto back = decode_message(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->targets[0].states, m.targets[0].states);

  // No input, the same input as the tick before, then a new input: 03 00 01 02 and the input.
  const auto three = decode_message(cat({{0x00, 0x7F, 0x01}, kTarget, {0x03, 0x00, 0x01, 0x02}, kSampleBytes, {0x00}}));
  ASSERT_TRUE(three);
  // 127 is the largest tick that fits one byte of seven value bits; 300 above needed two.
  EXPECT_EQ(three->end_tick, 127u);
  // Stops the test on a wrong count, since the next line indexes the third state.
  ASSERT_EQ(three->targets[0].states.size(), 3u);
  EXPECT_EQ(three->targets[0].states[2], sample());
}

TEST(PlayerInputMessage, RefusesTheWholeMessageForOneBadPart) {
  Bytes run_2 = kSampleBytes;
  run_2[33] = 2;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Each row spoils one part of a message. The entity 80 80 80 80 10 is 2^32, so its upper half is
  // 1 and its lower half 0. The six-byte tick still equals 0xFFFFFFFF, because its last byte adds
  // nothing; its length is what gets it refused.
  const Case cases[] = {
      {"an input whose run byte is 2", cat({{0x00, 0x09, 0x01}, kTarget, {0x01, 0x02}, run_2, {0x00}})},
      {"a state kind of 3", cat({{0x00, 0x09, 0x01}, kTarget, {0x01, 0x03}, {0x00}})},
      {"a target kind of 2", {0x00, 0x09, 0x01, 0x02, 0x05, 0x00, 0x00}},
      {"an entity whose low half is zero", {0x00, 0x09, 0x01, 0x00, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00}},
      {"an end tick in six bytes", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x00, 0x00, 0x00}},
      {"a rebroadcast byte of 2", {0x00, 0x09, 0x00, 0x02}},
      {"an input cut short", cat({{0x00, 0x09, 0x01}, kTarget, {0x01, 0x02}, zeros(37)})},
      {"a delay tag of 2", {0x02, 0x01, 0x09, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode_message(c.bytes)) << c.what;
}

TEST(InputFrame, PayloadGrowsWithTheTick) {
  struct Case {
    std::uint32_t tick;
    Bytes tick_bytes;
  };
  // Up to 250 the tick is one byte. From 251 a marker FB leads two little-endian bytes, and from
  // 65536 a marker FC leads four, so the payloads are 38, 40, 40 and 42 bytes long.
  const Case cases[] = {
      {250, {0xFA}},
      {251, {0xFB, 0xFB, 0x00}},
      {65535, {0xFB, 0xFF, 0xFF}},
      {65536, {0xFC, 0x00, 0x00, 0x01, 0x00}},
  };
  const PlayerInput in = sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    // Takes the input's fields one by one; the frame has no place for bias.
    const InputFrame frame{c.tick, in.wish_dir, in.aim, in.yaw, in.pitch, in.jump, in.run, in.descend, in.fire, in.spell};
    // The input's bytes without the trailing bias.
    const Bytes payload = cat({c.tick_bytes, Bytes(kSampleBytes.begin(), kSampleBytes.end() - 1)});
    // The length goes in front as one byte, which is enough for the largest payload here, 42.
    EXPECT_EQ(hex(message_bytes(frame)), hex(cat({{static_cast<std::uint8_t>(payload.size())}, payload})));
    EXPECT_EQ(payload.size(), 37 + c.tick_bytes.size());
    Reader r(payload);
    EXPECT_EQ(read_body<InputFrame>(r), frame);
  }
}

TEST(InputFrame, RefusesShortPayloadsAndBadBooleansButSkipsExtraBytes) {
  // Tick 5 in one byte, then the 37 input bytes without bias.
  const Bytes full = cat({{0x05}, zeros(37)});
  auto decode = [](const Bytes& payload) {
    Reader r(payload);
    return read_body<InputFrame>(r);
  };
  EXPECT_TRUE(decode(full));
  EXPECT_FALSE(decode(Bytes(full.begin(), full.end() - 1)));
  Bytes fire_2 = full;
  // The tick shifts the input by one, so fire moves from offset 35 to 36.
  fire_2[36] = 2;
  EXPECT_FALSE(decode(fire_2));
  // Bytes after the last field are skipped, which lets a longer payload still decode; the
  // ProjectileState decoder refuses them instead.
  EXPECT_TRUE(decode(cat({full, {0x01, 0x02}})));
}
