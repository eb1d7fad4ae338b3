#include "telemetry/event.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <regex>

namespace brindlemar::telemetry {
namespace {

using namespace std::chrono;
namespace json = core::json;

TEST(Rfc3339, FractionDigitsFollowThePrecision) {
  const SysNanos second = sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{58};
  struct Case {
    SysNanos t;
    std::string_view text;
  };
  const Case cases[] = {
      {second, "2024-02-29T23:59:58+00:00"},
      {second + milliseconds{12}, "2024-02-29T23:59:58.012+00:00"},
      {second + microseconds{12'500}, "2024-02-29T23:59:58.012500+00:00"},
      {second + nanoseconds{12'500'001}, "2024-02-29T23:59:58.012500001+00:00"},
      {second + nanoseconds{1}, "2024-02-29T23:59:58.000000001+00:00"},
      {SysNanos{}, "1970-01-01T00:00:00+00:00"},
      {SysNanos{} - milliseconds{1}, "1969-12-31T23:59:59.999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339(c.t), c.text);
}

TEST(BuildEvent, PrecedenceAndNumbers) {
  const json::Object context{{"map", "keep"}, {"protocol_version", 47.0}, {"role", "client"}};
  struct Case {
    json::Value fields;
    std::string_view text;
  };
  const Case cases[] = {
      {json::Object{{"count", 3}, {"nested", json::Array{1, -2, json::Object{{"x", 4}}}}},
       R"({"count":3.0,"kind":"kill","map":"keep","nested":[1.0,-2.0,{"x":4.0}],)"
       R"("protocol_version":47.0,"role":"client","ts":"T"})"},
      // The caller's fields win over kind, ts and the context.
      {json::Object{{"kind", "mine"}, {"ts", "then"}, {"map", "ruins"}},
       R"({"kind":"mine","map":"ruins","protocol_version":47.0,"role":"client","ts":"then"})"},
      // Fields that are not an object add nothing.
      {json::Array{1, 2},
       R"({"kind":"kill","map":"keep","protocol_version":47.0,"role":"client","ts":"T"})"},
      {json::Value("text"),
       R"({"kind":"kill","map":"keep","protocol_version":47.0,"role":"client","ts":"T"})"},
      {json::Object{{"big", std::uint64_t{1} << 60}, {"half", 0.5}, {"none", nullptr}},
       R"({"big":1.152921504606847e18,"half":0.5,"kind":"kill","map":"keep","none":null,)"
       R"("protocol_version":47.0,"role":"client","ts":"T"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::write(build_event(context, "T", "kill", c.fields)), c.text);
}

std::array<std::byte, 64> counting_bytes() {
  std::array<std::byte, 64> in{};
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::byte>(i);
  return in;
}
constexpr std::uint64_t kKey0 = 0x0706050403020100ull;
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ull;

TEST(SipHash, TwoFourAgreesWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  const auto in = counting_bytes();
  std::array<unsigned char, 16> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  for (std::size_t n = 0; n <= in.size(); ++n) {
    unsigned char out[8];
    crypto_shorthash_siphash24(out, reinterpret_cast<const unsigned char*>(in.data()), n,
                               key.data());
    std::uint64_t expected = 0;
    for (int i = 7; i >= 0; --i) expected = expected << 8 | out[i];
    EXPECT_EQ(siphash24(kKey0, kKey1, std::span(in).first(n)), expected) << n;
  }
}

TEST(SipHash, OneThreeKnownVectors) {
  // Low 32 bits of SipHash-1-3 with the key 00..0f over the bytes 0..n-1 (published vectors).
  const std::pair<std::size_t, std::uint32_t> vectors[] = {
      {0, 0x050fc4dcU},  {1, 0x7d57ca93U},  {7, 0x9bb11140U},  {8, 0x8d299a8eU},
      {15, 0x2a519956U}, {16, 0x7d908b66U}, {63, 0xb7bbb3a8U},
  };
  const auto in = counting_bytes();
  for (auto [n, low] : vectors)
    EXPECT_EQ(static_cast<std::uint32_t>(siphash13(kKey0, kKey1, std::span(in).first(n))), low)
        << n;
  EXPECT_EQ(siphash13(0, 0, {}), 0xd1fba762150c532cull);
}

TEST(SessionId, SixteenHexDigitsThatDependOnTheKey) {
  const unsigned __int128 t = static_cast<unsigned __int128>(1'700'000'000'123'456'789ull);
  const std::string a = session_id(1, 2, t, 4242);
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{16}"))) << a;
  EXPECT_EQ(session_id(1, 2, t, 4242), a);
  EXPECT_NE(session_id(1, 3, t, 4242), a);
  EXPECT_NE(session_id(1, 2, t, 4243), a);
  EXPECT_NE(session_id(1, 2, t + 1, 4242), a);
  EXPECT_NE(new_session_id(), new_session_id());
}

TEST(InitialContext, KeysAndValues) {
  const auto text = json::write(json::Value(initial_context("client", 47, "nightly", "00ff")));
  const std::string expected = std::string(R"({"arch":")") + std::string(build_arch()) +
                               R"(","build":")" + std::string(build_id()) +
                               R"(","class":"","map":"","os":")" + std::string(build_os()) +
                               R"(","protocol_version":47.0,"role":"client","run_label":"nightly",)"
                               R"("session_id":"00ff"})";
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(std::regex_match(std::string(build_id()), std::regex("[0-9a-f]{10}")));
}

}  // namespace
}  // namespace brindlemar::telemetry
