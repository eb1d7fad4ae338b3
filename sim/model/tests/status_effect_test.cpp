#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

#include "sim/model/status_effect.hpp"

using namespace brindlemar::sim;
using SE = StatusEffect;

TEST(StatusEffectForms, WrittenForms) {
  struct Case {
    StatusEffect effect;
    const char* debug;
    const char* json;
    std::vector<std::uint8_t> wire;
  };
  const Case cases[] = {
      {SE::Stun{}, "Stun", R"("Stun")", {6}},
      {SE::Dot{6.0f}, "Dot { dps: 6.0 }", R"({"Dot":{"dps":6.0}})", {0, 0x00, 0x00, 0xC0, 0x40}},
      {SE::Speed{0.2f}, "Speed { percent: 0.2 }", R"({"Speed":{"percent":0.20000000298023224}})",
       {2, 0xCD, 0xCC, 0x4C, 0x3E}},
      {SE::Resistance{1, 25.0f}, "Resistance { element: 1, percent: 25.0 }",
       R"({"Resistance":{"element":1,"percent":25.0}})", {8, 1, 0x00, 0x00, 0xC8, 0x41}},
      {SE::TunnelVision{2}, "TunnelVision { level: 2 }", R"({"TunnelVision":{"level":2}})", {12, 2}},
      {SE::HeadingTwist{120}, "HeadingTwist { degrees: 120 }", R"({"HeadingTwist":{"degrees":120}})", {13, 120}},
      {SE::HeadingTwist{360}, "HeadingTwist { degrees: 360 }", R"({"HeadingTwist":{"degrees":360}})",
       {13, 0xE8, 0x02}},
      {SE::HeadingTwist{65535}, "HeadingTwist { degrees: 65535 }", R"({"HeadingTwist":{"degrees":65535}})",
       {13, 0xFF, 0xFF, 0x03}},
      {SE::Shadow{200}, "Shadow { level: 200 }", R"({"Shadow":{"level":200}})", {16, 200}},
      {SE::Bleeding{std::numeric_limits<float>::quiet_NaN()}, "Bleeding { damage: NaN }",
       R"({"Bleeding":{"damage":null}})", {15, 0x00, 0x00, 0xC0, 0x7F}},
      {SE::Jump{-1.5f}, "Jump { percent: -1.5 }", R"({"Jump":{"percent":-1.5}})", {17, 0x00, 0x00, 0xC0, 0xBF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(debug_string(c.effect), c.debug);
    EXPECT_EQ(nlohmann::json(c.effect).dump(), c.json);
    std::vector<std::uint8_t> out;
    encode(out, c.effect);
    EXPECT_EQ(out, c.wire);
    WireReader in(out);
    const auto back = decode_status_effect(in);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->kind(), c.effect.kind());
    EXPECT_EQ(debug_string(*back), c.debug);  // NaN payloads compare unequal, their text does not
    EXPECT_TRUE(in.at_end());
  }
}

TEST(StatusEffectForms, EveryKindRoundTripsThroughTheWire) {
  for (std::size_t k = 0; k < kStatusEffectKindCount; ++k) {
    const auto kind = static_cast<StatusEffectKind>(k);
    const StatusEffect effect = StatusEffect::zero_of(kind);
    EXPECT_EQ(effect.kind(), kind);
    EXPECT_EQ(status_effect_kind_from_name(name_of(kind)), kind);
    std::vector<std::uint8_t> out;
    encode(out, effect);
    WireReader in(out);
    EXPECT_EQ(decode_status_effect(in), effect) << name_of(kind);
  }
  EXPECT_EQ(status_effect_kind_from_name("stun"), std::nullopt);
}

TEST(StatusEffectForms, WireRejects) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    WireError error;
  };
  const Case cases[] = {
      {{18}, WireError::InvalidTag},
      {{}, WireError::Truncated},
      {{2, 0x00, 0x00, 0x80}, WireError::Truncated},          // float cut short
      {{8, 1}, WireError::Truncated},                         // resistance without its percent
      {{13, 0x80, 0x80, 0x80, 0x01}, WireError::Overflow},    // degrees longer than three bytes
      {{13, 0x80, 0x80, 0x04}, WireError::Overflow},          // 65536
  };
  for (const auto& c : cases) {
    WireReader in(c.bytes);
    EXPECT_EQ(decode_status_effect(in), std::nullopt);
    EXPECT_EQ(in.error(), c.error);
  }
}

TEST(StatusEffectForms, EqualityComparesKindAndThatKindsPayload) {
  EXPECT_EQ(StatusEffect(SE::Stun{}), StatusEffect(SE::Stun{}));
  EXPECT_NE(StatusEffect(SE::Resistance{1, 25}), StatusEffect(SE::Resistance{2, 25}));
  EXPECT_NE(StatusEffect(SE::Resistance{1, 25}), StatusEffect(SE::Resistance{1, 30}));
  EXPECT_NE(StatusEffect(SE::Speed{20}), StatusEffect(SE::Jump{20}));
  EXPECT_EQ(StatusEffect(SE::HeadingTwist{120}), StatusEffect(SE::HeadingTwist{120}));
}
