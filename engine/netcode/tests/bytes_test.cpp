#include <gtest/gtest.h>

#include <limits>

#include "engine/netcode/bytes.hpp"

using namespace engine::netcode;

namespace {

Bytes write(auto&& f) {
  Bytes b;
  Writer w(b);
  f(w);
  return b;
}

}  // namespace

TEST(Varint, EncodingsUseTheShortestForm) {
  struct Case {
    std::uint64_t value;
    Bytes quic, compact, leb;
  };
  const Case cases[] = {
      {0, {0x00}, {0x00}, {0x00}},
      {63, {0x3F}, {0x3F}, {0x3F}},
      {64, {0x40, 0x40}, {0x40}, {0x40}},
      {127, {0x40, 0x7F}, {0x7F}, {0x7F}},
      {128, {0x40, 0x80}, {0x80}, {0x80, 0x01}},
      {250, {0x40, 0xFA}, {0xFA}, {0xFA, 0x01}},
      {251, {0x40, 0xFB}, {0xFB, 0xFB, 0x00}, {0xFB, 0x01}},
      {300, {0x41, 0x2C}, {0xFB, 0x2C, 0x01}, {0xAC, 0x02}},
      {16383, {0x7F, 0xFF}, {0xFB, 0xFF, 0x3F}, {0xFF, 0x7F}},
      {16384, {0x80, 0x00, 0x40, 0x00}, {0xFB, 0x00, 0x40}, {0x80, 0x80, 0x01}},
      {65536, {0x80, 0x01, 0x00, 0x00}, {0xFC, 0x00, 0x00, 0x01, 0x00}, {0x80, 0x80, 0x04}},
      {0x100000000ull,
       {0xC0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
       {0xFD, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
       {0x80, 0x80, 0x80, 0x80, 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(write([&](Writer& w) { w.quic_varint(c.value); }), c.quic);
    EXPECT_EQ(write([&](Writer& w) { w.compact_varint(c.value); }), c.compact);
    EXPECT_EQ(write([&](Writer& w) { w.leb128(c.value); }), c.leb);
    EXPECT_EQ(quic_varint_size(c.value), c.quic.size());
    EXPECT_EQ(compact_varint_size(c.value), c.compact.size());
    EXPECT_EQ(leb128_size(c.value), c.leb.size());

    Reader q(c.quic), k(c.compact), l(c.leb);
    EXPECT_EQ(q.quic_varint(), c.value);
    EXPECT_EQ(k.compact_varint(VarWidth::U64), c.value);
    EXPECT_EQ(l.leb128(), c.value);
    EXPECT_TRUE(q.ok() && q.at_end() && k.ok() && k.at_end() && l.ok() && l.at_end());
  }
}

TEST(Varint, DecodersKeepToTheFieldWidth) {
  enum Form { Compact, Leb128 };
  struct Case {
    Form form;
    Bytes bytes;
    VarWidth width;
    std::optional<std::uint64_t> value;  // nullopt: invalid value
  };
  const Case cases[] = {
      // Compact: the marker decides how many bytes follow; a longer form than needed is accepted.
      {Compact, {0xFB, 0x05, 0x00}, VarWidth::U16, 5},
      {Compact, {0xFC, 0x05, 0x00, 0x00, 0x00}, VarWidth::U16, std::nullopt},
      {Compact, {0xFC, 0x05, 0x00, 0x00, 0x00}, VarWidth::U32, 5},
      {Compact, {0xFD, 1, 0, 0, 0, 0, 0, 0, 0}, VarWidth::U32, std::nullopt},
      {Compact, {0xFD, 1, 0, 0, 0, 0, 0, 0, 0}, VarWidth::U64, 1},
      {Compact, {0xFE}, VarWidth::U64, std::nullopt},
      {Compact, {0xFF}, VarWidth::U64, std::nullopt},
      // LEB128: at most 3, 5 or 10 bytes, the last carrying only the bits left.
      {Leb128, {0xFF, 0xFF, 0x03}, VarWidth::U16, 0xFFFF},
      {Leb128, {0x80, 0x80, 0x04}, VarWidth::U16, std::nullopt},
      {Leb128, {0x80, 0x80, 0x80, 0x00}, VarWidth::U16, std::nullopt},
      {Leb128, {0x80, 0x00}, VarWidth::U16, 0},
      {Leb128, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, VarWidth::U32, 0xFFFFFFFF},
      {Leb128, {0x80, 0x80, 0x80, 0x80, 0x10}, VarWidth::U32, std::nullopt},
      {Leb128, {0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x00}, VarWidth::U32, std::nullopt},
      {Leb128, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, VarWidth::U64, 0xFFFFFFFFFFFFFFFF},
      {Leb128, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, VarWidth::U64, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_hex(c.bytes));
    Reader r(c.bytes);
    const auto v = c.form == Compact ? r.compact_varint(c.width) : r.leb128(c.width);
    if (c.value) {
      EXPECT_TRUE(r.ok());
      EXPECT_TRUE(r.at_end());
      EXPECT_EQ(v, *c.value);
    } else {
      EXPECT_EQ(r.error(), DecodeError::InvalidValue);
    }
  }
}

TEST(Reader, NeverReadsPastItsInput) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::function<void(Reader&)> read;
    DecodeError error;
  };
  const Case cases[] = {
      {"u32 of three bytes", {1, 2, 3}, [](Reader& r) { r.u32_le(); }, DecodeError::UnexpectedEnd},
      {"quic varint cut short", {0x80, 0x01}, [](Reader& r) { r.quic_varint(); }, DecodeError::UnexpectedEnd},
      {"compact marker without value", {0xFB, 0x01}, [](Reader& r) { r.compact_varint(VarWidth::U64); },
       DecodeError::UnexpectedEnd},
      {"leb128 without end", {0x80, 0x80}, [](Reader& r) { r.leb128(); }, DecodeError::UnexpectedEnd},
      {"leb128 past 64 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       [](Reader& r) { r.leb128(); }, DecodeError::InvalidValue},
      {"boolean 2", {2}, [](Reader& r) { r.boolean(); }, DecodeError::InvalidValue},
      {"text longer than the input", {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},
       [](Reader& r) { r.text_compact(); }, DecodeError::InvalidValue},
      {"text with a lone FF", {1, 0xFF}, [](Reader& r) { r.text_compact(); }, DecodeError::InvalidValue},
      {"count beyond the bytes left", {0xFC, 0x00, 0x00, 0x00, 0x10, 1, 2, 3},
       [](Reader& r) { r.count_compact(1); }, DecodeError::InvalidValue},
      {"count of 4-byte elements", {3, 1, 2, 3, 4, 5, 6, 7, 8}, [](Reader& r) { r.count_compact(4); },
       DecodeError::InvalidValue},
      {"sub reader longer than the input", {1, 2}, [](Reader& r) { r.sub(3); }, DecodeError::UnexpectedEnd},
      // The bytes hold all three; the reader keeps two.
      {"count past the limit", {3, 1, 2, 3}, [](Reader& r) {
         r.limit_counts(2);
         r.count_leb128(1);
       }, DecodeError::OverBudget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.bytes);
    c.read(r);
    EXPECT_EQ(r.error(), c.error);
    // The failure sticks and later reads yield zeros.
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(Utf8, Validation) {
  struct Case {
    Bytes bytes;
    bool valid;
  };
  const Case cases[] = {
      {{'A', 'n', 'n'}, true},
      {{0xC3, 0xA9}, true},              // é
      {{0xE2, 0x80, 0xA6}, true},        // …
      {{0xF0, 0x9F, 0x98, 0x80}, true},  // an emoji
      {{0xFF}, false},
      {{0xC0, 0x80}, false},        // overlong NUL
      {{0xED, 0xA0, 0x80}, false},  // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, false},  // past U+10FFFF
      {{0xE2, 0x80}, false},              // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << to_hex(c.bytes);
}

// A hello-shaped payload written with the primitives, framed by its quic length: the exact bytes the
// game server reads.
TEST(Writer, HelloPayloadBytes) {
  Bytes payload;
  Writer w(payload);
  w.compact_varint(47);
  w.text_compact("1.0.8-alpha");
  w.u8(2);
  w.u8(30);
  w.option_tag(false);
  w.text_compact("Ann");
  w.option_tag(false);
  w.option_tag(false);
  w.boolean(true);
  Bytes framed;
  Writer f(framed);
  f.quic_varint(payload.size());
  f.bytes(payload);
  EXPECT_EQ(to_hex(framed), "172f0b312e302e382d616c706861021e0003416e6e000001");

  Reader r(framed);
  Reader body = r.sub(r.quic_varint());
  EXPECT_EQ(body.compact_varint(VarWidth::U64), 47u);
  EXPECT_EQ(body.text_compact(), "1.0.8-alpha");
  EXPECT_EQ(body.u8(), 2);
  EXPECT_EQ(body.u8(), 30);
  EXPECT_FALSE(body.option_tag());
  EXPECT_EQ(body.text_compact(), "Ann");
  EXPECT_TRUE(body.ok());
  EXPECT_TRUE(r.at_end());
}

TEST(Writer, TextLengthPrefixes) {
  const std::string t250(250, 'x'), t251(251, 'x');
  EXPECT_EQ(write([&](Writer& w) { w.text_compact(t250); })[0], 0xFA);
  const Bytes b = write([&](Writer& w) { w.text_compact(t251); });
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{0xFB, 0xFB, 0x00}));
  Reader r(b);
  EXPECT_EQ(r.text_compact(), t251);
}

TEST(Writer, FloatsAreLittleEndianIeee) {
  const Bytes b = write([](Writer& w) { w.f32_le(1.0f); });
  EXPECT_EQ(b, (Bytes{0x00, 0x00, 0x80, 0x3F}));
  Reader r(b);
  EXPECT_EQ(r.f32_le(), 1.0f);
}
