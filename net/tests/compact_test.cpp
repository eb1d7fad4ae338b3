// The compact encoding's rules on plain values and small records of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "net/compact.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar::net;
using namespace brindlemar::net::testing;

namespace {

// Takes five bytes, one for a and four for b; the count checks further down rely on that size.
struct Pair {
  std::uint8_t a = 0;
  float b = 0.0f;
  friend bool operator==(const Pair&, const Pair&) = default;
};
struct Odd {  // only odd values of n are sound
  std::uint16_t n = 1;
  friend bool operator==(const Odd&, const Odd&) = default;
};

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed first. It must also come before the tests that encode the type.
template <>
struct brindlemar::net::WireFields<Pair> {
  static constexpr std::tuple members{&Pair::a, &Pair::b};
};
template <>
struct brindlemar::net::WireFields<Odd> {
  static constexpr std::tuple members{&Odd::n};
  static bool valid(const Odd& v) { return v.n % 2 == 1; }
};

TEST(CompactEncoding, WritesTheShortestFormOfEachValue) {
  EXPECT_EQ(compact_bytes(std::uint32_t{127}), (Bytes{0x7F}));
  EXPECT_EQ(compact_bytes(std::uint32_t{128}), (Bytes{0x80, 0x01}));
  // Seven bits go into each byte, lowest first, with the top bit set while more follow: 300 is 2 *
  // 128 + 44, so 44 with the top bit gives 0xAC, then 0x02.
  EXPECT_EQ(compact_bytes(std::uint32_t{300}), (Bytes{0xAC, 0x02}));
  EXPECT_EQ(compact_bytes(std::uint16_t{0xFFFF}), (Bytes{0xFF, 0xFF, 0x03}));
  // Nine bytes carry 63 bits and the tenth the last one.
  EXPECT_EQ(compact_bytes(std::numeric_limits<std::uint64_t>::max()),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  // A single byte is written as it is; in groups of seven bits, 200 would need two.
  EXPECT_EQ(compact_bytes(std::uint8_t{200}), (Bytes{200}));
  EXPECT_EQ(compact_bytes(true), (Bytes{1}));
  EXPECT_EQ(compact_bytes(0.5f), (Bytes{0x00, 0x00, 0x00, 0x3F}));
  EXPECT_EQ(compact_bytes(7500.0), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x4C, 0xBD, 0x40}));
  EXPECT_EQ(compact_bytes(std::optional<std::uint8_t>{}), (Bytes{0x00}));
  EXPECT_EQ(compact_bytes(std::optional<std::uint8_t>{9}), (Bytes{0x01, 0x09}));
  EXPECT_EQ(compact_bytes(std::vector<std::uint16_t>{1, 300}), (Bytes{0x02, 0x01, 0xAC, 0x02}));
  EXPECT_EQ(compact_bytes(std::variant<Pair, std::uint8_t>{std::uint8_t{4}}), (Bytes{0x01, 0x04}));
  EXPECT_EQ(compact_bytes(Pair{3, 1.0f}), cat({{0x03}, f32(1.0f)}));
  // The bytes hold 0x1FFFFFFFF: the low half is all ones for index 0, the high half is the 1.
  EXPECT_EQ(compact_bytes(engine::ecs::Entity{0, 1}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}));
}

TEST(CompactEncoding, SignedSixteenBitsAreZigZagMapped) {
  struct Case {
    std::int16_t value;
    Bytes bytes;
  };
  // Signs alternate, so small values stay short either way: 63 maps to 126 and -64 to 127, both
  // one byte, while 64 maps to 128 and needs two. The extremes map to 65534 and 65535.
  const Case cases[] = {
      {0, {0x00}},          {-1, {0x01}}, {1, {0x02}}, {-2, {0x03}}, {63, {0x7E}}, {-64, {0x7F}},
      {64, {0x80, 0x01}},   {32767, {0xFE, 0xFF, 0x03}}, {-32768, {0xFF, 0xFF, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(compact_bytes(c.value), c.bytes);
    EXPECT_EQ(decode_all<std::int16_t>(c.bytes), c.value);
  }
}

TEST(CompactEncoding, ReadsBackEveryKindOfValue) {
  EXPECT_EQ(decode_all<std::uint16_t>({0x80, 0x00}), 0);  // a longer form than needed
  EXPECT_EQ(decode_all<Pair>(cat({{0x03}, f32(1.0f)})), (Pair{3, 1.0f}));
  EXPECT_EQ(decode_all<std::vector<std::uint16_t>>({0x02, 0x01, 0xAC, 0x02}), (std::vector<std::uint16_t>{1, 300}));
  EXPECT_EQ((decode_all<std::variant<Pair, std::uint8_t>>({0x01, 0x04})), (std::variant<Pair, std::uint8_t>{std::uint8_t{4}}));
  EXPECT_EQ(decode_all<engine::ecs::Entity>({0xFF, 0xFF, 0xFF, 0xFF, 0x1F}), (engine::ecs::Entity{0, 1}));
  // Bits whose low half is zero name no entity.
  EXPECT_TRUE(decode_all<engine::ecs::Entity>({0x80, 0x80, 0x80, 0x80, 0x10})->is_placeholder());
}

TEST(CompactEncoding, RefusesWhatDoesNotFitItsType) {
  using Variant = std::variant<Pair, std::uint8_t>;
  // Integers are limited in value and in length. 0x80 0x80 0x04 is 65536, one too many for 16
  // bits, while the four-byte form is refused for its length although its value is 0. A variant
  // index may take five bytes at most. Counts are held against the bytes left: two Pair records
  // need 10 bytes and only 9 follow. The last count is 2^64 - 1, which times the record size no
  // longer fits 64 bits.
  expect_refused({
      refuse<std::uint16_t>("16-bit value past 65535", {0x80, 0x80, 0x04}),
      refuse<std::uint16_t>("16-bit value in four bytes", {0x80, 0x80, 0x80, 0x00}),
      refuse<std::uint32_t>("32-bit value with a fifth byte above 15", {0x80, 0x80, 0x80, 0x80, 0x10}),
      refuse<std::uint64_t>("64-bit value in eleven bytes", cat({Bytes(10, 0x80), {0x00}})),
      refuse<std::uint32_t>("integer cut short", {0x80}),
      refuse<bool>("boolean 2", {0x02}),
      refuse<std::optional<std::uint8_t>>("option tag 2", {0x02, 0x09}),
      refuse<Variant>("variant index past the last", {0x02}),
      refuse<Variant>("variant index in six bytes", {0x81, 0x80, 0x80, 0x80, 0x80, 0x00}),
      refuse<float>("float cut short", {0x00, 0x00, 0x80}),
      refuse<Pair>("record cut short", {0x03, 0x00, 0x00}),
      refuse<Odd>("record its list refuses", {0x02}),
      refuse<std::vector<std::uint8_t>>("count beyond the bytes left", {0x03, 0x01, 0x02}),
      refuse<std::vector<Pair>>("count of 5-byte records beyond the bytes left", cat({{0x02}, zeros(9)})),
      refuse<std::vector<Pair>>("count near 2^64", cat({Bytes(9, 0xFF), {0x01}})),
      refuse<std::uint8_t>("trailing byte", {0x05, 0x00}),
  });
  // The counterpart to the refused 2: the same type and length with an odd value passes, so the
  // refusal comes from valid().
  EXPECT_TRUE(decode_all<Odd>({0x03}).has_value());
}
