// The records that describe spells and status effects: golden bytes and refusals.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "net/spell_payloads.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using namespace brindlemar::net::testing;
using SE = sim::StatusEffect;

namespace {

// The smallest spell: nothing optional, delivered by no means.
const Bytes kUnavailableSpell = cat({{0x00, 0x00}, zeros(16), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00},
                                     zeros(16)});

}  // namespace

// Variant values are spelled with their variant type because golden takes T from its argument, and
// T picks the encoder and the decoder. An optional adds a tag byte in front, so Halt 2.0 is 01 for
// the tag and 02 for its index, while in FatigueStrike, passed as a plain RuneEffect, the leading
// 01 is the index itself.
TEST(SpellPayloads, GoldenBytes) {
  sim::EquippedSpell full;
  // Too large for seven bits, so the index takes two LEB128 bytes: 291 is 2 * 128 + 35, giving A3
  // (35 with the continuation bit) and then 02.
  full.reference_spell = 291;
  full.rune_effect = sim::RuneEffect::Status{{SE::Stun{}, 2.0f}};
  full.splash_radius = 1.0f;
  full.on_hit = sim::ProjectileEffect{SE::Slow{0.5f}, 4.0f};
  full.fatigue = sim::FatigueCost{300, 10, 5};
  // 255 shows that this count travels as a raw byte: in LEB128 it would be FF 01, but the golden
  // bytes end in a single FF.
  full.bounce = sim::ProjectileBounce{0.5f, 255};
  full.damage_dice = sim::DamageDice{6, 2, 1};
  // Not an option, so no tag byte precedes the 03, unlike the dice before it and the volley after
  // it.
  full.max_targets = 3;
  full.volley = sim::ProjectileVolley{3, 0.25f, sim::VolleyLayout::TwoRows, 1.0f, 0.5f};
  full.death_bounce = true;
  full.delivery = sim::SpellDelivery::AllyBuff{10.0f, SE::Speed{25.0f}, 3.5f};
  full.element = 4;
  full.cost = 10.0f;
  full.cast_time = 0.5f;
  expect_golden({
      golden("Stun", SE{SE::Stun{}}, {0x06}),
      golden("Resistance 3, 0.5", SE{SE::Resistance{3, 0.5f}}, {0x08, 0x03, 0x00, 0x00, 0x00, 0x3F}),
      golden("HeadingTwist 180", SE{SE::HeadingTwist{180}}, {0x0D, 0xB4, 0x01}),
      golden("TunnelVision 2", SE{SE::TunnelVision{2}}, {0x0C, 0x02}),
      golden("Jump 25", SE{SE::Jump{25.0f}}, cat({{0x11}, f32(25.0f)})),
      golden("source without rune reference", std::optional{sim::EffectSource{std::nullopt, 5, 7, 1}}, {0x01, 0x00, 0x05, 0x07, 0x01}),
      golden("source with rune reference", std::optional{sim::EffectSource{291, 5, 7, 1}}, {0x01, 0x01, 0xA3, 0x02, 0x05, 0x07, 0x01}),
      golden("no source", std::optional<sim::EffectSource>{}, {0x00}),
      golden("rune effect Halt 2.0", std::optional<sim::RuneEffect>{sim::RuneEffect::Halt{2.0f}},
             {0x01, 0x02, 0x00, 0x00, 0x00, 0x40}),
      golden("rune effect FatigueStrike", sim::RuneEffect{sim::RuneEffect::FatigueStrike{0.25f}}, cat({{0x01}, f32(0.25f)})),
      golden("rune effect Status", sim::RuneEffect{sim::RuneEffect::Status{{SE::Stun{}, 2.0f}}}, cat({{0x00, 0x06}, f32(2.0f)})),
      golden("fatigue cost", sim::FatigueCost{300, 10, 5}, {0xAC, 0x02, 0x0A, 0x05}),
      golden("bounce", sim::ProjectileBounce{0.5f, 255}, cat({f32(0.5f), {0xFF}})),
      golden("dice", sim::DamageDice{6, 2, 1}, {0x06, 0x02, 0x01}),
      golden("volley of 14 bytes", sim::ProjectileVolley{3, 0.25f, sim::VolleyLayout::TwoRows, 1.0f, 0.5f},
             cat({{0x03}, f32(0.25f), {0x02}, f32(1.0f), f32(0.5f)})),
      golden("wall spec", sim::WallSpec{4.0f, 2.0f, 0.5f, 3.5f, 100.0f, 10.0f},
             cat({f32(4.0f), f32(2.0f), f32(0.5f), f32(3.5f), f32(100.0f), f32(10.0f)})),
      golden("delivery Projectile", sim::SpellDelivery{sim::SpellDelivery::Projectile{25.0f, 4.0f}},
             cat({{0x00}, f32(25.0f), f32(4.0f)})),
      golden("delivery SelfBuff", sim::SpellDelivery{sim::SpellDelivery::SelfBuff{SE::Stun{}, 1.0f}},
             cat({{0x02, 0x06}, f32(1.0f)})),
      golden("delivery ConjureWall", sim::SpellDelivery{sim::SpellDelivery::ConjureWall{{1, 2, 3, 4, 5, 6}}},
             cat({{0x06}, f32(1), f32(2), f32(3), f32(4), f32(5), f32(6)})),
      golden("delivery Unavailable", sim::SpellDelivery{}, {0x0B}),
      golden("the smallest spell, 43 bytes", sim::EquippedSpell{}, kUnavailableSpell),
      golden("a spell with every optional part", full,
             cat({{0x01, 0xA3, 0x02},                                          // reference spell
                  {0x01, 0x00, 0x06}, f32(2.0f),                               // rune effect
                  f32(1.0f), zeros(12),                                        // splash, gravity, drag, ground step
                  {0x01, 0x01}, f32(0.5f), f32(4.0f),                          // on hit
                  {0x01, 0xAC, 0x02, 0x0A, 0x05},                              // fatigue
                  {0x01}, f32(0.5f), {0xFF},                                   // bounce
                  {0x01, 0x06, 0x02, 0x01},                                    // dice
                  {0x03},                                                      // max targets
                  {0x01, 0x03}, f32(0.25f), {0x02}, f32(1.0f), f32(0.5f),      // volley
                  {0x01},                                                      // death bounce
                  {0x03}, f32(10.0f), {0x02}, f32(25.0f), f32(3.5f),           // delivery
                  {0x04}, f32(10.0f), zeros(8), f32(0.5f)})),                  // element, cost, damage, cooldown, cast time
  });
  // The parts add up as 2 + 16 + 9 + 16. The refusal test below patches this constant at offsets
  // 24 and 25, so a field added or removed ahead of them means those offsets must move too.
  EXPECT_EQ(kUnavailableSpell.size(), 43u);
}

// A refusal row passes whenever decode_all yields nothing, whether the reader failed or bytes were
// left over, and it does not tell which. Each input should therefore be wrong in one way only:
// rune effect 3 is followed by four bytes so that it is not merely too short.
TEST(SpellPayloads, RefusesBadIndexesTagsIntegersAndEnds) {
  // Offset 25 is the delivery index: 2 option tags, 16 bytes of floats and the 7 single bytes from
  // on hit to death bounce come before it. 0B is the last valid index, so 0C is the first one past
  // the end.
  Bytes delivery_12 = kUnavailableSpell;
  delivery_12[25] = 0x0C;
  // The flag sits in the byte just before the delivery index. 00 and 01 are its two golden values,
  // and 02 must not be read as true.
  Bytes death_bounce_2 = kUnavailableSpell;
  death_bounce_2[24] = 0x02;
  // The heading bytes 80 80 04 are 4 * 128 * 128 = 65536, one more than 16 bits hold. The fatigue
  // base 80 80 80 00 spells zero, so it is refused for its length: a 16-bit LEB128 number needs at
  // most three bytes.
  expect_refused({
      refuse<SE>("status effect 18", {0x12}),
      refuse<SE>("status effect cut short", {0x00, 0x00, 0x00}),
      refuse<SE>("heading twist past 16 bits", {0x0D, 0x80, 0x80, 0x04}),
      refuse<sim::RuneEffect>("rune effect 3", {0x03, 0x00, 0x00, 0x00, 0x00}),
      refuse<sim::ProjectileVolley>("volley layout 3", cat({{0x03}, f32(0.25f), {0x03}, f32(1.0f), f32(0.5f)})),
      refuse<sim::SpellDelivery>("delivery 12", {0x0C}),
      refuse<sim::EquippedSpell>("spell with delivery 12", delivery_12),
      refuse<sim::EquippedSpell>("spell with a death bounce of 2", death_bounce_2),
      refuse<sim::EquippedSpell>("spell one byte short", Bytes(kUnavailableSpell.begin(), kUnavailableSpell.end() - 1)),
      refuse<std::optional<sim::EffectSource>>("source option tag 2", {0x02, 0x00, 0x05, 0x07, 0x01}),
      refuse<sim::FatigueCost>("fatigue base in four bytes", {0x80, 0x80, 0x80, 0x00, 0x0A, 0x05}),
  });
}

// The tags here are valid, so the refusal has to come from the check on the decoded numbers. In
// the rows with 06 the effect is Stun, which carries no payload, and the float after it is the
// duration.
TEST(SpellPayloads, RefusesEffectsTheRulesWouldNotAdmit) {
  expect_refused({
      refuse<SE>("damage over time of NaN", cat({{0x00}, f32(kNaN)})),
      refuse<SE>("negative shield", cat({{0x07}, f32(-1.0f)})),
      refuse<SE>("infinite slow", cat({{0x01}, f32(kInf)})),
      refuse<SE>("negative resistance", cat({{0x08, 0x01}, f32(-0.5f)})),
      refuse<sim::ProjectileEffect>("on-hit effect lasting forever", cat({{0x06}, f32(kInf)})),
      refuse<sim::ProjectileEffect>("on-hit effect of negative duration", cat({{0x06}, f32(-1.0f)})),
      refuse<sim::SpellDelivery>("self buff lasting NaN seconds", cat({{0x02, 0x06}, f32(kNaN)})),
  });
  // Zero is a sound payload and a sound duration.
  EXPECT_TRUE(decode_all<sim::ProjectileEffect>(cat({{0x07}, f32(0.0f), f32(0.0f)})).has_value());
}
