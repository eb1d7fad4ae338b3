// Replicated component payloads: golden bytes, sizes, refusals, entity references and round trips
// of generated values for every component.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "net/component_payloads.hpp"
#include "net/tests/generate.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using namespace brindlemar::net::testing;
using engine::ecs::Entity;
using engine::netcode::EntityMap;
using SE = sim::StatusEffect;

namespace {

// Runs the component's codec over the whole of `bytes` and gives nullopt where the codec refuses
// them. The codec takes exactly one payload, so bytes left over after a good value are a refusal
// too.
template <class C>
std::optional<C> decode(const Bytes& bytes) {
  Reader r(bytes);
  return payload_codec<C>().decode(r);
}

const Entity kOwner{0, 0};  // bits 0x00000000FFFFFFFF
// The same bits as a variable-length integer: seven bits a byte, lowest first, with the top bit
// set while more follow. Four bytes of 0xFF carry 28 bits and 0x0F carries the last four.
const Bytes kOwnerBytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
// No target, no team, three zero floats and a zero time: 1 + 1 + 12 + 1 = 15 bytes. A change to
// the channel's field order or tags has to be made here as well as in the golden cases written out
// by hand.
const Bytes kIdleChannel = cat({{0x00, 0x00}, zeros(12), {0x00}});

}  // namespace

// Pins the wire form byte by byte, which a round trip can't do: an encoder and a decoder that
// changed together would still agree with each other. Wide integers are variable-length, so 300 =
// 2 * 128 + 44 goes as 0xAC 0x02. An option is a tag byte 0 or 1, then its value. A signed pool
// strength interleaves the signs, so -1 goes as 1 and 1 as 2. Pose fields have fixed widths, low
// byte first: 2048 is 0x00 0x08 0x00.
TEST(ComponentPayloads, GoldenBytes) {
  sim::Attributes tens;
  tens.scores.fill(10);
  sim::Attributes strong = tens;
  // 200 is past 127, the most one byte can carry, so this score alone grows to two bytes: 200 -
  // 128 = 72, sent as 0xC8, then 0x01. The other six scores stay at one byte each, and the
  // expected bytes show Strength travelling last.
  strong.scores[sim::Attributes::Strength] = 200;
  // The wire order is not the order of this initializer: after the option tag come the map 0x01,
  // the class 0x03 and the team 0x02, and then 1000 as 0xE8 0x07.
  const sim::PowerRegenSource source{1000, sim::MapId::VezuviroKeep, sim::ClassKind::Healer, sim::Team::Yellow, 0};
  // Variants and sequences nest the same rules. The status effects entry reads: count 1, kind 6
  // for the stun, its float, 0, then 500,000,000 in five bytes, tag 1 for a present source, and
  // within that tag 0 for its empty option before 5, 2 and 3. Reordering the alternatives of a
  // variant therefore changes the bytes, even when no field does.
  expect_golden({
      golden("transform", engine::scene::Transform::from_xyz(1, 2, 3),
             cat({f32(1), f32(2), f32(3), zeros(12), f32(1), f32(1), f32(1), f32(1)})),
      golden("pose", NetPose{-1, 0, 2048, 16384, -2},
             {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x40, 0xFE, 0xFF}),
      golden("player marker", sim::Player{}, {}),
      golden("team", sim::Team::Blue, {0x01}),
      golden("class", sim::ClassKind::Healer, {0x03}),
      golden("attributes all 10", tens, Bytes(7, 0x0A)),
      golden("attributes with a 200", strong, cat({Bytes(6, 0x0A), {0xC8, 0x01}})),
      golden("level", sim::Level{30}, {0x1E}),
      golden("xp 127", sim::Xp{127}, {0x7F}),
      golden("xp 128", sim::Xp{128}, {0x80, 0x01}),
      golden("xp 300", sim::Xp{300}, {0xAC, 0x02}),
      golden("xp at its maximum", sim::Xp{0xFFFFFFFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
      golden("health", sim::Health{100, 120}, cat({f32(100), f32(120)})),
      golden("power", sim::Power{1, 2, 0.5f}, cat({f32(1), f32(2), f32(0.5f)})),
      golden("empty carry", sim::PowerRegenCarry{300, std::nullopt, 5}, {0xAC, 0x02, 0x00, 0x05}),
      golden("carry with its source", sim::PowerRegenCarry{0, source, 0},
             {0x00, 0x01, 0x01, 0x03, 0x02, 0xE8, 0x07, 0x00}),
      golden("fatigue", sim::Fatigue{100}, f32(100)),
      golden("velocity", sim::Velocity{{0, -1, 0}}, cat({f32(0), f32(-1), f32(0)})),
      golden("readied spell", sim::ReadiedSpell{7}, {0x07}),
      golden("cast cooldown", sim::CastCooldown{2}, f32(2)),
      golden("casting", sim::Casting{sim::EquippedSpell{}, 1.0f, 2},
             cat({f32(1), {0x02, 0x00, 0x00}, zeros(16), {0, 0, 0, 0, 0, 0, 0, 0x0B, 0}, zeros(16)})),
      golden("idle capture channel, 15 bytes", sim::BiasChannel{}, kIdleChannel),
      golden("channel on the blue Nexus 2",
             sim::BiasChannel{sim::BiasTarget::Nexus{2, sim::Team::Blue}, sim::Team::Blue, {0, 0, 0}, 3'000'000'000},
             cat({{0x01, 0x00, 0x02, 0x01, 0x01, 0x01}, zeros(12), {0x80, 0xBC, 0xC1, 0x96, 0x0B}})),
      golden("channel on pool 5", sim::BiasChannel{sim::BiasTarget::Earthnode{5}, std::nullopt, {0, 0, 1}, 0},
             cat({{0x01, 0x01, 0x05, 0x00}, zeros(8), f32(1), {0x00}})),
      golden("posture", sim::Posture{true}, {0x01}),
      golden("wall", sim::ConjuredWall{kOwner.to_bits(), 1, 2, 4, 2, 0.5f, true},
             cat({kOwnerBytes, {0x01, 0x02}, f32(4), f32(2), f32(0.5f), {0x01}})),
      golden("rune", sim::PlacedRune{Entity{1, 0}, 10.0f, sim::RuneEffect::Halt{2.0f}, 291, 3, 4},
             cat({{0x01, 0xA3, 0x02, 0x01, 0x02}, f32(2), {0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x03, 0x04}, f32(10)})),
      golden("status effects",
             sim::StatusEffects{{{SE::Stun{}, 1.5f, 0, 500'000'000, sim::EffectSource{std::nullopt, 5, 2, 3}}}},
             cat({{0x01, 0x06}, f32(1.5f), {0x00, 0x80, 0xCA, 0xB5, 0xEE, 0x01, 0x01, 0x00, 0x05, 0x02, 0x03}})),
      golden("no status effects", sim::StatusEffects{}, {0x00}),
      golden("charge without team", sim::RunemageCharge{7500.0, std::nullopt},
             {0x00, 0x00, 0x00, 0x00, 0x00, 0x4C, 0xBD, 0x40, 0x00}),
      golden("charge for red", sim::RunemageCharge{0.0, sim::Team::Red}, cat({zeros(8), {0x01, 0x00}})),
      golden("cast start", CastStart{4, 291, 65535}, {0x04, 0xA3, 0x02, 0xFF, 0xFF, 0x03}),
      golden("nothing captured", BiasView{}, {0x00, 0x00}),
      golden("capturing pool 5 for red", BiasView{sim::BiasTarget::Earthnode{5}, sim::Team::Red},
             {0x01, 0x01, 0x05, 0x01, 0x00}),
      golden("status view", StatusView{{{SE::Shield{25}, std::nullopt, std::uint16_t{4}}}},
             cat({{0x01, 0x07}, f32(25), {0x00, 0x01, 0x04}})),
      golden("node", sim::BiasNode{sim::Team::Yellow, 2, 100}, {0x02, 0x02, 0x64}),
      golden("pool of strength -1", sim::Pool{-1, 3, 50, sim::Team::Blue}, {0x01, 0x03, 0x32, 0x01, 0x01}),
      golden("pool of strength 1, unheld", sim::Pool{1, 3, 0, std::nullopt}, {0x02, 0x03, 0x00, 0x00}),
  });
}

// A pose coordinate travels as three bytes in two's complement, so it holds -8,388,608 to
// 8,388,607. The test covers both ends of that range and the first value past it.
TEST(ComponentPayloads, PoseCoordinatesKeepTwentyFourBits) {
  // Three bytes of 0xFF must be sign-extended to 32 bits on reading; without that, x would come
  // back as 16,777,215.
  const Bytes minus_one = Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(decode<NetPose>(minus_one)->x, -1);
  // 8,388,608 does not survive the wire: it comes back as -8,388,608.
  Bytes out;
  Writer w(out);
  // The encoder drops the high bits without refusing the value. 8,388,608 is 0x800000, and in 24
  // bits its highest set bit is the sign bit, so x and z leave here as the same three bytes.
  payload_codec<NetPose>().encode(NetPose{8'388'608, 8'388'607, -8'388'608, 0, 0}, w);
  const auto back = decode<NetPose>(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, -8'388'608);
  EXPECT_EQ(back->y, 8'388'607);
  EXPECT_EQ(back->z, -8'388'608);
}

// Covers the ways a payload can be wrong: a tag, flag or enum past its last value, too few or too
// many bytes, an integer too wide or too long for its type, and floats that make no sense for
// their field, such as NaN damage or an infinite time left.
TEST(ComponentPayloads, RefusesMalformedPayloads) {
  // Integers are held to both value and length. The xp bytes end in 0x10, which adds 16 * 2^28 =
  // 2^32, one past the largest xp. The spell 0x80 0x80 0x04 is 4 * 2^14 = 65,536, one past 16
  // bits. The attribute 0x80 0x80 0x80 0x00 is worth 0, yet is refused because a 16-bit value
  // takes three bytes at most. The effect count of nine 0xFF and a 0x01 is 2^64 - 1, which must
  // fail with no elements behind it.
  expect_refused({
      refuse<sim::Posture>("posture byte 2", {0x02}),
      refuse<sim::Team>("team 3", {0x03}),
      refuse<sim::ClassKind>("class 4", {0x04}),
      refuse<sim::Level>("level missing", {}),
      refuse<sim::Player>("player marker with a byte", {0x00}),
      refuse<sim::Health>("health with a ninth byte", cat({f32(1), f32(2), {0x00}})),
      refuse<sim::Health>("health cut short", cat({f32(1), {0x00, 0x00}})),
      refuse<NetPose>("pose of twelve bytes", zeros(12)),
      refuse<sim::Xp>("xp past 32 bits", {0x80, 0x80, 0x80, 0x80, 0x10}),
      refuse<sim::Attributes>("attribute in four bytes", cat({{0x80, 0x80, 0x80, 0x00}, Bytes(6, 0x0A)})),
      refuse<sim::PowerRegenCarry>("carry of an arena past the last", {0x00, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00}),
      refuse<sim::BiasChannel>("channel target tag 2", cat({{0x02, 0x01, 0x05, 0x00}, zeros(12), {0x00}})),
      refuse<sim::BiasChannel>("channel target kind 2", cat({{0x01, 0x02, 0x05, 0x00}, zeros(12), {0x00}})),
      refuse<sim::BiasChannel>("channel of a fourth team", cat({{0x01, 0x00, 0x02, 0x03, 0x00}, zeros(12), {0x00}})),
      refuse<sim::BiasChannel>("channel time in eleven bytes", cat({{0x00, 0x00}, zeros(12), Bytes(10, 0x80), {0x00}})),
      refuse<sim::ConjuredWall>("wall weakened byte 2", cat({kOwnerBytes, {0x01, 0x02}, zeros(12), {0x02}})),
      refuse<sim::PlacedRune>("rune effect 3", cat({{0x00, 0x01, 0x03}, f32(2), kOwnerBytes, {0x03, 0x04}, f32(10)})),
      refuse<sim::StatusEffects>("status effect 18", cat({{0x01, 0x12}, f32(1), {0x00, 0x00, 0x00}})),
      refuse<sim::StatusEffects>("two effects, bytes for one", cat({{0x02, 0x06}, f32(1), {0x00, 0x00, 0x00}})),
      refuse<sim::StatusEffects>("effect count near 2^64", cat({Bytes(9, 0xFF), {0x01}})),
      refuse<sim::StatusEffects>("effect with NaN damage", cat({{0x01, 0x00}, f32(kNaN), f32(1), {0x00, 0x00, 0x00}})),
      refuse<sim::StatusEffects>("effect with no end", cat({{0x01, 0x06}, f32(kInf), {0x00, 0x00, 0x00}})),
      refuse<sim::StatusEffects>("effect with negative time left", cat({{0x01, 0x06}, f32(-1), {0x00, 0x00, 0x00}})),
      refuse<sim::RunemageCharge>("charge team tag 2", cat({zeros(8), {0x02, 0x00}})),
      refuse<CastStart>("cast start spell past 16 bits", {0x04, 0x80, 0x80, 0x04, 0x00}),
      refuse<StatusView>("view expiry tag 2", cat({{0x01, 0x06, 0x00, 0x02, 0x04}})),
      refuse<StatusView>("view of a negative shield", cat({{0x01, 0x07}, f32(-25), {0x00, 0x00}})),
      refuse<sim::BiasNode>("node of a fourth team", {0x03, 0x02, 0x64}),
      refuse<sim::Pool>("pool strength in four bytes", {0x80, 0x80, 0x80, 0x00, 0x03, 0x32, 0x00}),
  });
  // The payload codec takes exactly one payload.
  EXPECT_FALSE(decode<sim::Health>(cat({f32(1), f32(2), {0x00}})));
}

// A server's entity means nothing in the receiver's world, so after decoding each reference is
// swapped in place through the map. The cases cover a paired owner, an unpaired one, an absent
// source and a source with no owner.
TEST(ComponentPayloads, EntityReferencesArePairedWithTheReceiversEntities) {
  EntityMap map;
  const Entity server_owner{7, 2};
  const Entity our_owner{1, 0};
  map.insert(server_owner, our_owner);
  const Entity stranger{9, 9};

  // The wall keeps its owner as raw bits and the rune keeps an Entity, so the pairing has to
  // handle both forms.
  sim::ConjuredWall wall{server_owner.to_bits(), 1, 2, 4, 2, 1, false};
  EntityRefs<sim::ConjuredWall>::map(wall, map);
  EXPECT_EQ(wall.owner, our_owner.to_bits());

  sim::PlacedRune rune;
  rune.owner = stranger;
  EntityRefs<sim::PlacedRune>::map(rune, map);
  EXPECT_TRUE(rune.owner.is_placeholder());  // unpaired: no entity, never the server's bits

  // Three effects in one list show that the pairing visits each element on its own: a known owner,
  // no source at all, and a source whose owner bits are 0.
  sim::StatusEffects effects{{{SE::Stun{}, 1, 0, 0, sim::EffectSource{std::nullopt, server_owner.to_bits(), 0, 0}},
                              {SE::Stun{}, 1, 0, 0, std::nullopt},
                              {SE::Stun{}, 1, 0, 0, sim::EffectSource{std::nullopt, 0, 0, 0}}}};
  EntityRefs<sim::StatusEffects>::map(effects, map);
  EXPECT_EQ(effects.active[0].source->owner, our_owner.to_bits());
  EXPECT_FALSE(effects.active[1].source.has_value());
  // Index 0 has the low half 0xFFFFFFFF and index 1 has 0xFFFFFFFE, so a low half of 0 is not
  // taken by any ordinary index and can mark a missing owner. The high half is left unchecked.
  EXPECT_EQ(effects.active[2].source->owner & 0xFFFFFFFF, 0u);  // no owner stays no owner

  StatusView view{{{SE::Stun{}, sim::EffectSource{std::nullopt, server_owner.to_bits(), 0, 0}, std::nullopt}}};
  EntityRefs<StatusView>::map(view, map);
  EXPECT_EQ(view.entries[0].source->owner, our_owner.to_bits());

  // The codecs of exactly these four components pair references.
  EXPECT_TRUE(payload_codec<sim::ConjuredWall>().map_entities);
  EXPECT_TRUE(payload_codec<sim::PlacedRune>().map_entities);
  EXPECT_TRUE(payload_codec<sim::StatusEffects>().map_entities);
  EXPECT_TRUE(payload_codec<StatusView>().map_entities);
  // A component without entity references leaves this hook empty. One that gains a reference needs
  // an EntityRefs mapping, or the server's bits would reach the receiver's world unchanged.
  EXPECT_FALSE(payload_codec<sim::Casting>().map_entities);
}

namespace {

// Fewest and most bytes of each payload, in registration order; 0 as the most: no bound.
struct SizeRange {
  std::size_t least, most;
};
// Rows follow the order of ReplicatedComponents, since round_trip_generated reads both with the
// same index. The bounds come from adding up the fields: attributes are seven 16-bit integers of
// one to three bytes, hence 7 to 21. The capture channel at its longest has a 4-byte target, a
// 2-byte team, 12 bytes of floats and a 10-byte time, which makes 28.
constexpr SizeRange kSizes[] = {
    {40, 40}, {13, 13}, {0, 0},  {1, 1}, {1, 1},   {7, 21},  {1, 1},  {1, 5},  {8, 8},
    {12, 12}, {3, 17},  {4, 4},  {12, 12}, {1, 1}, {4, 4},   {48, 0}, {15, 28}, {1, 1},
    {16, 25}, {9, 0},   {1, 0},  {9, 10}, {3, 7},  {2, 6},   {1, 0},  {3, 3},  {4, 7},
};
// Catches a component added without a row. It can't catch a row in the wrong place, so insert the
// new one at the component's own position.
static_assert(std::size(kSizes) == kReplicatedComponentCount);

// Encodes and decodes 300 generated values of component I, checking the size of each encoding
// against the table and the decoded value against the one that went in.
template <std::size_t I>
void round_trip_generated(Generator& gen) {
  using C = std::tuple_element_t<I, ReplicatedComponents>;
  // Names the component in failure messages, because the same lines run for every index.
  SCOPED_TRACE(std::string(engine::type_name<C>()));
  const auto codec = payload_codec<C>();
  EXPECT_EQ(Compact<C>::kMinSize, kSizes[I].least);
  for (int n = 0; n < 300; ++n) {
    const C value = gen.make<C>();
    Bytes bytes;
    Writer w(bytes);
    codec.encode(value, w);
    EXPECT_GE(bytes.size(), kSizes[I].least);
    // A most of 0 skips this check, for the player marker too; that its payload is empty is held
    // by its golden case and by the refusal of a single byte.
    if (kSizes[I].most) {
      EXPECT_LE(bytes.size(), kSizes[I].most);
    }
    Reader r(bytes);
    const std::optional<C> back = codec.decode(r);
    // A failed ASSERT returns from this function only, so the components after this one are still
    // tested. The printed bytes are enough to turn the failing value into a golden case.
    ASSERT_TRUE(back.has_value()) << hex(bytes);
    EXPECT_TRUE(*back == value) << hex(bytes);
  }
}

}  // namespace

// The fixed seed makes a failure repeatable. One generator serves all the components in turn, so a
// new field or component shifts the values drawn for those after it.
TEST(ComponentPayloads, GeneratedValuesOfEveryComponentRoundTrip) {
  Generator gen(20261218);
  // Expands the index sequence into one call per component. The comma fold runs the calls from
  // left to right, which keeps the order of draws fixed.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (round_trip_generated<I>(gen), ...);
  }(std::make_index_sequence<kReplicatedComponentCount>{});
}
