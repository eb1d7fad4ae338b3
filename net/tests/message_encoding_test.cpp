// The message encoding and its length prefix, on small records of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/message_encoding.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar::net;
using namespace brindlemar::net::testing;

namespace {

// Fifteen bytes of fixed width, the shape of the match state message.
struct Fixed15 {
  // One byte each for a, b and f and four for each float make 15. Fields are written one by one,
  // so padding in the struct does not reach the wire.
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  float c = 0, d = 0, e = 0;
  std::uint8_t f = 0;
  friend bool operator==(const Fixed15&, const Fixed15&) = default;
};
// One integer of each width, to show which markers each width accepts.
struct Wide {
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  friend bool operator==(const Wide&, const Wide&) = default;
};
// Covers the optional text and the counted byte sequence. An empty Named takes two bytes, the
// option tag 0 and the count 0.
struct Named {
  std::optional<std::string> name;
  std::vector<std::uint8_t> blob;
  friend bool operator==(const Named&, const Named&) = default;
};

}  // namespace

// A specialisation has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before these and opened again after them.
template <>
struct brindlemar::net::WireFields<Fixed15> {
  // The order of this list is the order on the wire, for writing and reading alike.
  static constexpr std::tuple members{&Fixed15::a, &Fixed15::b, &Fixed15::c, &Fixed15::d, &Fixed15::e, &Fixed15::f};
};
template <>
struct brindlemar::net::WireFields<Wide> {
  static constexpr std::tuple members{&Wide::u16, &Wide::u32, &Wide::u64};
};
template <>
struct brindlemar::net::WireFields<Named> {
  static constexpr std::tuple members{&Named::name, &Named::blob};
};

namespace {

// Reads a body without its length prefix. Bytes left over go unnoticed, as the reader is
// discarded.
template <class M>
std::optional<M> body(const Bytes& bytes) {
  Reader r(bytes);
  return read_body<M>(r);
}

}  // namespace

TEST(MessageEncoding, IntegersTakeOneByteOrAMarkerAndTheValue) {
  struct Case {
    std::uint64_t value;
    Bytes bytes;
  };
  // 250 is the largest value that is its own byte. From 251 on a marker gives the width, 251 for
  // two bytes, 252 for four and 253 for eight, with the lowest byte first. So 251 becomes 251,
  // 251, 0 and 65536 becomes 252, 0, 0, 1, 0.
  const Case cases[] = {
      {250, {250}},
      {251, {251, 251, 0}},
      {65535, {251, 0xFF, 0xFF}},
      {65536, {252, 0, 0, 1, 0}},
      {0x100000000, {253, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The value goes into the 64-bit field, which accepts all three markers. The two zero fields
    // before it add one byte each.
    const Wide w{0, 0, c.value};
    const Bytes all = cat({{0, 0}, c.bytes});
    // The largest body here is 2 + 9 = 11 bytes, so the length prefix fits in a single byte.
    EXPECT_EQ(message_bytes(w), cat({{static_cast<std::uint8_t>(all.size())}, all}));
    EXPECT_EQ(body<Wide>(all), w);
  }
  // A longer form than needed reads back; a marker the field's width does not allow does not.
  EXPECT_EQ(body<Wide>({251, 5, 0, 0, 0}), (Wide{5, 0, 0}));
  // Marker 252 is too wide for the 16-bit field, and 253 on the next line is too wide for the
  // 32-bit one, though the value is 5 both times. 254 and 255 are refused even by the 64-bit
  // field.
  EXPECT_FALSE(body<Wide>({252, 5, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(body<Wide>({0, 253, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(body<Wide>({0, 0, 254}));
  EXPECT_FALSE(body<Wide>({0, 0, 255}));
}

TEST(MessageEncoding, TextsOptionsAndSequences) {
  const std::string t250(250, 'a'), t251(251, 'a');
  // The body is 1 option byte, 1 length byte, 250 letters and 1 count byte: 253, or 0xFD, behind a
  // two-byte prefix. With one letter more the text length itself needs three bytes, so the body
  // grows by 3 to 256.
  EXPECT_EQ(message_bytes(Named{t250, {}}), cat({{0x40, 0xFD, 0x01, 0xFA}, text(t250), {0x00}}));
  EXPECT_EQ(message_bytes(Named{t251, {}}), cat({{0x41, 0x00, 0x01, 0xFB, 0xFB, 0x00}, text(t251), {0x00}}));
  EXPECT_EQ(message_bytes(Named{std::nullopt, {1, 2}}), (Bytes{0x04, 0x00, 0x02, 0x01, 0x02}));
  EXPECT_EQ(body<Named>({0x01, 0x02, 'h', 'i', 0x01, 0x07}), (Named{"hi", {7}}));

  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Lengths and counts from the input must be checked before they are used: the sequence case
  // claims 0x10000000 bytes with one present. FF does not occur in valid UTF-8, and in the last
  // case the count of the blob is missing.
  const Case refused[] = {
      {"option tag 2", {0x02, 0x00}},
      {"text with a lone FF", {0x01, 0x01, 0xFF, 0x00}},
      {"text longer than the body", {0x01, 0x05, 'a', 'b', 0x00}},
      {"text length near 2^64", {0x01, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"sequence count beyond the body", {0x00, 0xFC, 0x00, 0x00, 0x00, 0x10, 0x01}},
      {"body cut short", {0x00}},
  };
  for (const Case& c : refused) EXPECT_FALSE(body<Named>(c.bytes)) << c.what;
}

TEST(MessageEncoding, LengthPrefixDelimitsTheBody) {
  const Fixed15 m{1, 2, 0.5f, 1.0f, 2.0f, 3};
  const Bytes fifteen = cat({{1, 2}, f32(0.5f), f32(1.0f), f32(2.0f), {3}});
  ASSERT_EQ(message_bytes(m), cat({{15}, fifteen}));

  // A prefix of 15 followed by 20 bytes: the message is the first 15, the reader stops on the 16th.
  {
    const Bytes input = cat({{15}, fifteen, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}});
    Reader r(input);
    const auto got = from_bytes<Fixed15>(r);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, m);
    EXPECT_EQ(r.u8(), 0xAA);
  }
  // Bytes after the last field inside the prefix are skipped; the next message starts after them.
  {
    const Bytes input = cat({{17}, fifteen, {0x01, 0x02}, {15}, fifteen});
    Reader r(input);
    EXPECT_TRUE(from_bytes<Fixed15>(r).ok());
    EXPECT_TRUE(from_bytes<Fixed15>(r).ok());
    EXPECT_TRUE(r.at_end());
  }
  struct Case {
    const char* what;
    Bytes input;
    DecodeError error;
    // Tells whether a caller could go on to the next message after a failure.
    std::size_t position;  // where the reader stands afterwards
  };
  // A prefix that cannot be read leaves the reader at 0, and one that promises too much leaves it
  // just behind the prefix. A body that is all there but too short for its fields counts as an
  // invalid value rather than an early end, and is consumed whole: 1 + 14 = 15.
  const Case failures[] = {
      {"prefix of 16 with 10 bytes left", cat({{16}, zeros(10)}), DecodeError::UnexpectedEnd, 1},
      {"prefix cut short", {0x40}, DecodeError::UnexpectedEnd, 0},
      {"body of 14 bytes", cat({{14}, Bytes(fifteen.begin(), fifteen.end() - 1)}), DecodeError::InvalidValue, 15},
      {"nothing at all", {}, DecodeError::UnexpectedEnd, 0},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    Reader r(c.input);
    const auto got = from_bytes<Fixed15>(r);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(r.position(), c.position);
  }
}

TEST(MessageEncoding, LengthPrefixIsTheShortestQuicForm) {
  // Option tag, length and count add 3 bytes to the 60 letters, and 63 is the most a one-byte
  // prefix holds. At 64 the top bits 01 announce two bytes and the other 14 bits hold the length,
  // giving 0x40, 0x40.
  EXPECT_EQ(message_bytes(Named{std::string(60, 'x'), {}}).front(), 0x3F);  // 63 bytes of body
  const Bytes sixty_four = message_bytes(Named{std::string(61, 'x'), {}});
  EXPECT_EQ(sixty_four[0], 0x40);
  EXPECT_EQ(sixty_four[1], 0x40);
}
