#include "core/text_num.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kInfD = std::numeric_limits<double>::infinity();

TEST(Utf8, ValidityAndWhiteSpaceTrim) {
  struct Case {
    std::string text;
    std::optional<std::string> trimmed;  // nullopt: not UTF-8
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"  42\t\n", "42"},
      {"\r\n\v\f 7 \x0b", "7"},
      {" \xC2\xA0 x\xE3\x80\x80", "x"},         // U+00A0, U+3000 (ideographic space)
      {"\xE2\x80\x82y z\xE2\x80\xA8", "y z"},   // U+2002, U+2028; inner space kept
      {"\xC2\x85\xE1\x9A\x80q\xE2\x80\xAF\xE2\x81\x9F", "q"},  // U+0085, U+1680, U+202F, U+205F
      {"\xE2\x80\x8Bq", "\xE2\x80\x8Bq"},        // U+200B zero width space is not White_Space
      {" \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82"},  // 4-byte sequence
      {"   ", ""},
      {"\xFF", std::nullopt},
      {" 5\x80", std::nullopt},                 // stray continuation byte
      {"\xC0\xB5", std::nullopt},               // overlong
      {"\xE0\x80\xAF", std::nullopt},           // overlong 3-byte
      {"\xED\xA0\x80", std::nullopt},           // surrogate U+D800
      {"\xF4\x90\x80\x80", std::nullopt},       // above U+10FFFF
      {"\xE2\x82", std::nullopt},               // truncated
      {std::string("1\0", 2), std::string("1\0", 2)},  // NUL is not white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::is_valid_utf8(c.text), c.trimmed.has_value()) << c.text;
    const auto t = core::trim_white_space(c.text);
    EXPECT_EQ(t.has_value(), c.trimmed.has_value()) << c.text;
    if (t && c.trimmed) {
      EXPECT_EQ(*t, *c.trimmed) << c.text;
    }
  }
}

TEST(ParseFloat, StrictUntrimmedGrammar) {
  struct Case {
    std::string_view text;
    std::optional<double> value;  // nullopt: refused; compared as f32 and f64
  };
  const Case cases[] = {
      {"5", 5.0},         {"5.", 5.0},          {".5", 0.5},         {"1e3", 1000.0},
      {"+2.5", 2.5},      {"-2.5E-1", -0.25},   {"1E+2", 100.0},     {"007", 7.0},
      {"0", 0.0},         {"-0", -0.0},         {"inf", kInfD},      {"Infinity", kInfD},
      {"-INF", -kInfD},   {"+iNfInItY", kInfD}, {"", std::nullopt},  {" 5", std::nullopt},
      {"5 ", std::nullopt}, {"5s", std::nullopt}, {"0x10", std::nullopt}, {"0x1p3", std::nullopt},
      {".", std::nullopt},  {"+", std::nullopt},  {"-", std::nullopt}, {"e3", std::nullopt},
      {"1e", std::nullopt}, {"1e+", std::nullopt}, {"1.2.3", std::nullopt}, {"++1", std::nullopt},
      {"+-1", std::nullopt}, {"infin", std::nullopt}, {"infinityy", std::nullopt},
      {"nan(1)", std::nullopt}, {"1,5", std::nullopt}, {"\xC2\xA0" "5", std::nullopt},
      {"5\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto f = core::parse_f32(c.text);
    const auto d = core::parse_f64(c.text);
    ASSERT_EQ(f.has_value(), c.value.has_value()) << c.text;
    ASSERT_EQ(d.has_value(), c.value.has_value()) << c.text;
    if (!c.value) continue;
    EXPECT_EQ(*d, *c.value) << c.text;
    EXPECT_EQ(std::signbit(*d), std::signbit(*c.value)) << c.text;
    EXPECT_EQ(*f, static_cast<float>(*c.value)) << c.text;
    EXPECT_EQ(std::signbit(*f), std::signbit(*c.value)) << c.text;
  }
  for (const std::string_view nan : {"nan", "NaN", "-nan", "+NAN"}) {
    ASSERT_TRUE(core::parse_f32(nan)) << nan;
    EXPECT_TRUE(std::isnan(*core::parse_f32(nan))) << nan;
    EXPECT_TRUE(std::isnan(*core::parse_f64(nan))) << nan;
  }
}

TEST(ParseFloat, RangeAndRounding) {
  struct Case {
    std::string_view text;
    float f32;
    double f64;
  };
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const Case cases[] = {
      {"1e39", kInf, 1e39},
      {"-1e39", -kInf, -1e39},
      {"1e-50", 0.0f, 1e-50},
      {"-1e-50", -0.0f, -1e-50},
      {"1e400", kInf, kInfD},
      {"-1e400", -kInf, -kInfD},
      {"1e-400", 0.0f, 0.0},
      {"0e999999999999999999999", 0.0f, 0.0},
      {"1e-99999999999999999999", 0.0f, 0.0},
      {"1e99999999999999999999", kInf, kInfD},
      {tiny, 0.0f, 0.0},
      {"3.4028235e38", 3.4028235e38f, 3.4028235e38},
      {"1e-45", 1e-45f, 1e-45},  // smallest f32 subnormal
      // Read directly as f32, not through double: this one differs from the double-then-f32 route.
      {"1.00000005960464477550", 1.0000001f, 1.00000005960464477550},
      {"0.1", 0.1f, 0.1},
  };
  for (const auto& c : cases) {
    const auto f = core::parse_f32(c.text);
    const auto d = core::parse_f64(c.text);
    ASSERT_TRUE(f && d) << c.text;
    EXPECT_EQ(*f, c.f32) << c.text;
    EXPECT_EQ(std::signbit(*f), std::signbit(c.f32)) << c.text;
    EXPECT_EQ(*d, c.f64) << c.text;
    EXPECT_EQ(std::signbit(*d), std::signbit(c.f64)) << c.text;
  }
  EXPECT_EQ(static_cast<float>(*core::parse_f64("1.00000005960464477550")), 1.0f);
}

TEST(ParseUint, OptionalPlusDigitsAndRange) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint8_t> u8;
  };
  const auto none = std::nullopt;
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"+7", 7, 7, 7},
      {"+8", 8, 8, 8},
      {"007", 7, 7, 7},
      {"255", 255, 255, 255},
      {"256", 256, 256, none},
      {"60", 60, 60, 60},
      {"4294967295", 4294967295u, 4294967295u, none},
      {"4294967296", 4294967296u, none, none},
      {"18446744073709551615", 18446744073709551615u, none, none},
      {"18446744073709551616", none, none, none},
      {"1578217939", 1578217939u, 1578217939u, none},
      {"", none, none, none},
      {"+", none, none, none},
      {"-", none, none, none},
      {"-0", none, none, none},
      {"-5", none, none, none},
      {"++1", none, none, none},
      {" 8", none, none, none},
      {"8 ", none, none, none},
      {"1e3", none, none, none},
      {"1.0", none, none, none},
      {"0x10", none, none, none},
      {"12a", none, none, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::parse_uint<std::uint64_t>(c.text), c.u64) << c.text;
    EXPECT_EQ(core::parse_uint<std::uint32_t>(c.text), c.u32) << c.text;
    EXPECT_EQ(core::parse_uint<std::uint8_t>(c.text), c.u8) << c.text;
  }
  // The seed knob: trim first, then the strict grammar.
  const auto seed = core::trim_white_space("  +1578217939\n");
  ASSERT_TRUE(seed);
  EXPECT_EQ(core::parse_uint<std::uint64_t>(*seed), 1578217939u);
}

TEST(ParseSwitch, OnlyExactZeroOrOne) {
  struct Case {
    std::string_view text;
    std::optional<bool> value;
  };
  const Case cases[] = {{"0", false},        {"1", true},         {"00", std::nullopt},
                        {" 0", std::nullopt}, {"1 ", std::nullopt}, {"false", std::nullopt},
                        {"true", std::nullopt}, {"", std::nullopt}, {"+1", std::nullopt},
                        {"01", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(core::parse_switch(c.text), c.value) << c.text;
}

}  // namespace
