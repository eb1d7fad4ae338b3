// The spell cue: the bytes of each variant as a server builds it from its local message, what the
// decoder refuses, the local message a client writes for it (identities and teams blanked, entities
// paired), and the pairing of its entity references.
#include <gtest/gtest.h>

#include "net/spell_cue.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using namespace brindlemar::net::testing;
using engine::Vec3;
using engine::ecs::Entity;
using sim::ClassKind;
using sim::ProjectileCastIdentity;
using sim::Team;

namespace {

// The two points differ in each component, so a codec that swaps or repeats a position cannot pass
// the byte checks.
const Vec3 kA{1.0f, 2.0f, 3.0f};
const Vec3 kB{-0.5f, 0.0f, 4.0f};

// The local messages of the rules, one of each kind, with every optional part present somewhere.
const sim::SpellCast kCast{kFive, kA, {0.0f, 0.0f, -1.0f}, 2};
const sim::SpellBounce kBounce{kFive, kA, {1.0f, 0.0f, 0.0f}, 1, ProjectileCastIdentity{ClassKind::Psionic, Team::Blue}};
// The entity missing here is the owner and the struck actor is present, the opposite of kBeam, so
// both forms of an optional entity are covered.
const sim::SpellEnded kEnded{std::nullopt, kOneGen2, kA, kB, std::nullopt, 3, true};
const sim::SpellHit kHit{kFive, kOneGen2, kA, kB, ProjectileCastIdentity{ClassKind::Healer, std::nullopt}, 291, 0};
// The projectile is the placeholder because the cue does not carry it. With a real entity there,
// the comparison after the round trip could not hold.
const sim::ProjectileDeathCue kDeath{Entity::PLACEHOLDER, kFive, kA, kB, Vec3{0.0f, 0.0f, 1.0f}, std::nullopt, 4,
                                     sim::DeathCueCause::LifetimeExpiry};
const sim::BeamCast kBeam{kFive, std::nullopt, kA, kB};
const sim::HealingApplied kHealing{kFive, kOneGen2, 12.5f, 6};
const sim::BuffApplied kBuff{kFive, kFive, 7};
const sim::BiasOutcome kNodeBias{kFive, 2, 4, 60, true, true};
const sim::PoolBiasOutcome kPoolBias{kFive, 3, 5, 100, Team::Blue, true, false};
// Kept apart from kPoolBias because a neutral pool leaves out the team byte, which makes another
// layout of the same variant.
const sim::PoolBiasOutcome kNeutralPool{kFive, 3, 0, 40, std::nullopt, false, true};

// Builds the cue with cue_of(), as a server does, so a golden case covers both the conversion from
// the local message and the encoding.
template <class M>
Golden cue_golden(std::string what, const M& local, Bytes body) {
  return message_golden(std::move(what), cue_of(local), prefixed(body));
}

// Goes the client's way, from bytes to local message. If decoding fails, the check reports it and
// a default message comes back, which holds the first alternative; a caller that then asks for
// another kind gets an exception from std::get.
CombatMessage received(const Bytes& body) {
  const auto cue = decode_message<SpellCue>(prefixed(body));
  EXPECT_TRUE(cue.ok());
  return cue.ok() ? local_message(*cue) : CombatMessage{};
}

}  // namespace

// The body starts with the variant index, and the order of fields is that of the cue, not of the
// local message. In the rune hit, the value comes right after the index: tag 01, then FB 23 01,
// where FB announces two bytes, low one first, and 0x0123 is 291.
TEST(SpellCue, GoldenBytesOfEachVariant) {
  expect_golden({
      cue_golden("cast", kCast, cat({{0x00}, kFiveBits, v3(kA), v3({0.0f, 0.0f, -1.0f}), {0x02}})),
      cue_golden("bounce with class and team", kBounce,
                 cat({{0x01}, kFiveBits, v3(kA), v3({1.0f, 0.0f, 0.0f}), {0x01}, {0x01, 0x01, 0x01, 0x01}})),
      cue_golden("ended without owner, on a struck actor", kEnded,
                 cat({{0x02, 0x00}, v3(kA), v3(kB), {0x03, 0x01, 0x01}, kOneGen2Bits, {0x00}})),
      cue_golden("rune hit", kHit,
                 cat({{0x03, 0x01, 0xFB, 0x23, 0x01}, kFiveBits, kOneGen2Bits, v3(kA), {0x00, 0x01, 0x03, 0x00},
                      v3(kB)})),
      cue_golden("projectile death by lifetime", kDeath,
                 cat({{0x04}, kFiveBits, {0x04, 0x00}, v3(kA), v3(kB), {0x01}, v3({0.0f, 0.0f, 1.0f}), {0x01}})),
      cue_golden("beam on nothing", kBeam, cat({{0x05}, kFiveBits, v3(kA), v3(kB), {0x00}})),
      cue_golden("healing", kHealing, cat({{0x06}, kFiveBits, kOneGen2Bits, {0x06}, f32(12.5f)})),
      cue_golden("buff", kBuff, cat({{0x07}, kFiveBits, kFiveBits, {0x07}})),
      cue_golden("node bias, an attack", kNodeBias, cat({{0x08}, kFiveBits, {0x02, 0x01, 0x04, 0x3C, 0x01}})),
      cue_golden("pool bias, blue owns it", kPoolBias, cat({{0x09}, kFiveBits, {0x03, 0x01, 0x05, 0x64, 0x01, 0x01, 0x00}})),
      cue_golden("pool bias, neutral", kNeutralPool, cat({{0x09}, kFiveBits, {0x03, 0x00, 0x00, 0x28, 0x00, 0x01}})),
  });
}

// Shows where the bytes go. A cast is 1 for the variant, 12 for each of two vectors and 1 for the
// slot, which makes 26, plus its entity. A bounce adds an identity: 1 byte for none, 3 for a class
// alone, 4 with a team.
TEST(SpellCue, BodySizesGrowWithEntitiesAndOptionalParts) {
  // A missing entity takes one byte instead, so these sums hold only where the case names an
  // entity.
  constexpr std::size_t e = 5;  // an entity of generation 0
  struct Case {
    const char* what;
    SpellCue cue;
    std::size_t body;
  };
  const Case cases[] = {
      {"cast", SpellCue::Cast{kFive}, 26 + e},
      {"bounce without identity", SpellCue::Bounce{kFive}, 27 + e},
      {"bounce, class only", SpellCue::Bounce{kFive, {}, {}, 0, CastIdentityBytes{1, std::nullopt}}, 29 + e},
      {"bounce, class and team", SpellCue::Bounce{kFive, {}, {}, 0, CastIdentityBytes{1, 2}}, 30 + e},
      {"healing", SpellCue::Healing{kFive, kFive}, 6 + 2 * e},
      {"buff", SpellCue::Buff{kFive, kFive}, 2 + 2 * e},
      {"node bias", SpellCue::NodeBias{kFive}, 6 + e},
      {"pool bias, neutral", SpellCue::PoolBias{kFive}, 7 + e},
      {"pool bias, owned", SpellCue::PoolBias{kFive, 0, false, 0, 0, std::uint8_t{1}}, 8 + e},
      {"hit without value", SpellCue::Hit{std::nullopt, kFive, kFive}, 28 + 2 * e},
      {"hit, value up to 250", SpellCue::Hit{std::uint16_t{250}, kFive, kFive}, 29 + 2 * e},
      {"hit, value above 250", SpellCue::Hit{std::uint16_t{251}, kFive, kFive}, 31 + 2 * e},
  };
  // The hit cases sit on the edge of the number format: without a value there is just the tag, 250
  // adds one byte, and 251 adds three, a marker and two bytes. The size leaves out the message
  // prefix.
  for (const Case& c : cases) EXPECT_EQ(body_size(c.cue), c.body) << c.what;
}

TEST(SpellCue, RefusesUnknownVariantsBadFlagsAndNumbersThatAreNotFinite) {
  // Stops after the entity, so the cases can append the five remaining bytes and spoil one. The
  // good tail is 02 01 04 3C 01; the success case turns the second byte into 02, the negative case
  // the last.
  const Bytes node = cat({{0x08}, kFiveBits});
  // Stops before the damaging_hit flag. Three bytes remain: that flag, the struck tag and the
  // identity tag. Each case sets one of them to 2 and leaves the other two valid, so the refusal
  // can have only that cause.
  const Bytes ended = cat({{0x02, 0x00}, v3(kA), v3(kB), {0x03}});
  // The two cases on number forms carry good values, 8 and 291. They are refused only because the
  // number is written wider than allowed, so one cue cannot have several encodings.
  expect_refused({
      refuse_message<SpellCue>("variant 10", {0x01, 0x0A}),
      refuse_message<SpellCue>("variant in a 64-bit form",
                               prefixed(cat({{0xFD, 8, 0, 0, 0, 0, 0, 0, 0}, kFiveBits, {0x02, 0x01, 0x04, 0x3C, 0x01}}))),
      refuse_message<SpellCue>("hit value in a 32-bit form",
                               prefixed(cat({{0x03, 0x01, 0xFC, 0x23, 0x01, 0x00, 0x00}, kFiveBits, kFiveBits, v3(kA),
                                             {0x00, 0x00}, v3(kB)}))),
      refuse_message<SpellCue>("damaging_hit 2", prefixed(cat({ended, {0x02, 0x00, 0x00}}))),
      refuse_message<SpellCue>("struck tag 2", prefixed(cat({ended, {0x01, 0x02, 0x00}}))),
      refuse_message<SpellCue>("identity tag 2", prefixed(cat({ended, {0x01, 0x00, 0x02}}))),
      refuse_message<SpellCue>("cause 2",
                               prefixed(cat({{0x04}, kFiveBits, {0x04, 0x00}, v3(kA), v3(kB), {0x00, 0x02}}))),
      refuse_message<SpellCue>("success 2", prefixed(cat({node, {0x02, 0x02, 0x04, 0x3C, 0x01}}))),
      refuse_message<SpellCue>("negative 2", prefixed(cat({node, {0x02, 0x01, 0x04, 0x3C, 0x02}}))),
      refuse_message<SpellCue>("pool team tag 3",
                               prefixed(cat({{0x09}, kFiveBits, {0x03, 0x01, 0x05, 0x64, 0x03, 0x01, 0x00}}))),
      refuse_message<SpellCue>("buff slot missing", prefixed(cat({{0x07}, kFiveBits, kFiveBits}))),
      refuse_message<SpellCue>("cast origin not a number",
                               prefixed(cat({{0x00}, kFiveBits, v3({kNaN, 0.0f, 0.0f}), v3(kB), {0x02}}))),
      refuse_message<SpellCue>("healing amount infinite",
                               prefixed(cat({{0x06}, kFiveBits, kFiveBits, {0x06}, f32(kInf)}))),
      refuse_message<SpellCue>("death heading not a number",
                               prefixed(cat({{0x04}, kFiveBits, {0x04, 0x00}, v3(kA), v3(kB), {0x01},
                                             v3({0.0f, kNaN, 0.0f}), {0x00}}))),
  });
  // Each variant index up to 9 decodes.
  const SpellCue all[] = {SpellCue::Cast{},    SpellCue::Bounce{},  SpellCue::Ended{},   SpellCue::Hit{},
                          SpellCue::ProjectileDeath{}, SpellCue::Beam{}, SpellCue::Healing{}, SpellCue::Buff{},
                          SpellCue::NodeBias{}, SpellCue::PoolBias{}};
  for (const SpellCue& cue : all) {
    const Bytes bytes = message_bytes(cue);
    // Byte 0 belongs to the message prefix, so the variant index is the second byte. Inserting a
    // variant in the middle of the list would renumber the later ones and break this.
    EXPECT_EQ(bytes[1], cue.value.index());
    const auto back = decode_message<SpellCue>(bytes);
    ASSERT_TRUE(back.ok()) << cue.value.index();
    // The default cues name no entities, so this also proves that missing entities survive the
    // trip.
    EXPECT_EQ(*back, cue);
  }
}

TEST(SpellCue, EachCueBecomesTheLocalMessageItWasBuiltFrom) {
  const CombatMessage locals[] = {kCast,  kBounce,  kEnded, kHit,      kDeath,
                                  kBeam,  kHealing, kBuff,  kNodeBias, kPoolBias};
  for (const CombatMessage& m : locals) {
    SCOPED_TRACE(m.index());
    // The visit picks the cue_of() overload for the kind held, so a local kind without one would
    // fail to compile.
    const SpellCue cue = std::visit([](const auto& local) { return cue_of(local); }, m);
    // CombatMessage and the cue must list their variants in the same order. A kind added at
    // different places in the two lists shows up here.
    EXPECT_EQ(cue.value.index(), m.index());
    EXPECT_EQ(local_message(cue), m);
  }
  // The loop holds one message of each kind and its pool bias has an owner, so the pool without
  // one is checked on its own.
  EXPECT_EQ(local_message(cue_of(kNeutralPool)), CombatMessage{kNeutralPool});
}

TEST(SpellCue, ReceivedIdentitiesTeamsAndMissingEntitiesAreBlanked) {
  // Ends after the bounce count. What is appended next is the identity: its tag, the class, the
  // team tag and the team.
  const Bytes bounce = cat({{0x01}, kFiveBits, v3(kA), v3(kB), {0x01}});
  struct Identity {
    const char* what;
    Bytes tail;
    std::optional<ProjectileCastIdentity> identity;
  };
  // A bad tag refuses the whole cue, as tested above, but an unknown class or team number only
  // blanks the identity. Either one blanks all of it: class 4 loses its valid team, and team 5
  // loses its valid class 2. A team that is absent keeps the class.
  const Identity identities[] = {
      {"class 4 with a valid team", {0x01, 0x04, 0x01, 0x01}, std::nullopt},
      {"class 2 with team byte 5", {0x01, 0x02, 0x01, 0x05}, std::nullopt},
      {"class 2 without a team", {0x01, 0x02, 0x00}, ProjectileCastIdentity{ClassKind::Eldritch, std::nullopt}},
      {"healer of yellow", {0x01, 0x03, 0x01, 0x02}, ProjectileCastIdentity{ClassKind::Healer, Team::Yellow}},
      {"none", {0x00}, std::nullopt},
  };
  for (const Identity& c : identities) {
    SCOPED_TRACE(c.what);
    const CombatMessage m = received(cat({bounce, c.tail}));
    ASSERT_TRUE(std::holds_alternative<sim::SpellBounce>(m));
    EXPECT_EQ(std::get<sim::SpellBounce>(m).identity, c.identity);
  }

  // The fifth byte after the entity's is the team itself, here 3, and the one before it is the
  // tag. Swap the two and this is the refused tag 3 of the test above.
  const CombatMessage pool = received(cat({{0x09}, kFiveBits, {0x03, 0x01, 0x05, 0x64, 0x01, 0x03, 0x00}}));
  EXPECT_EQ(std::get<sim::PoolBiasOutcome>(pool).owner, std::nullopt) << "team byte 3";

  // No entity: the placeholder where the message needs an entity, no owner where it has one.
  const CombatMessage hit = received(cat({{0x03, 0x00}, kFiveBits, {0x00}, v3(kA), {0x00, 0x00}, v3(kB)}));
  EXPECT_TRUE(std::get<sim::SpellHit>(hit).target.is_placeholder());
  const CombatMessage cast = received(cat({{0x00, 0x00}, v3(kA), v3(kB), {0x02}}));
  EXPECT_TRUE(std::get<sim::SpellCast>(cast).caster.is_placeholder());
  const CombatMessage ended = received(cat({{0x02, 0x00}, v3(kA), v3(kB), {0x03, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(std::get<sim::SpellEnded>(ended).owner, std::nullopt);
  // After the variant, the first zero is the missing owner. The projectile is the placeholder in
  // any case, since the cue has no field for it.
  const CombatMessage death = received(cat({{0x04, 0x00, 0x04, 0x00}, v3(kA), v3(kB), {0x00, 0x00}}));
  EXPECT_EQ(std::get<sim::ProjectileDeathCue>(death).owner, std::nullopt);
  EXPECT_TRUE(std::get<sim::ProjectileDeathCue>(death).projectile.is_placeholder());
}

TEST(SpellCue, EntityReferencesArePairedWithTheReceiversEntities) {
  engine::netcode::EntityMap map;
  // Index and generation differ between the two sides of each pair, so an entity that was passed
  // on without pairing cannot equal the expected one.
  const Entity server_a{40, 1}, server_b{41, 0}, client_a{3, 0}, client_b{4, 7};
  map.insert(server_a, client_a);
  map.insert(server_b, client_b);
  struct Case {
    const char* what;
    SpellCue sent;
    SpellCue received;
  };
  // Left out of the map on purpose. An entity the client does not know becomes the placeholder and
  // the rest of the cue is kept, as in the hit that still names its caster.
  const Entity unknown{77, 0};
  const Entity none = Entity::PLACEHOLDER;
  const Case cases[] = {
      {"cast", SpellCue::Cast{server_a}, SpellCue::Cast{client_a}},
      {"bounce", SpellCue::Bounce{server_b}, SpellCue::Bounce{client_b}},
      {"ended", SpellCue::Ended{server_a, {}, {}, 0, false, server_b}, SpellCue::Ended{client_a, {}, {}, 0, false, client_b}},
      {"ended without owner or struck", SpellCue::Ended{none}, SpellCue::Ended{none}},
      {"hit", SpellCue::Hit{std::nullopt, server_a, server_b}, SpellCue::Hit{std::nullopt, client_a, client_b}},
      {"hit on someone unknown", SpellCue::Hit{std::nullopt, server_a, unknown}, SpellCue::Hit{std::nullopt, client_a, none}},
      {"death", SpellCue::ProjectileDeath{server_b}, SpellCue::ProjectileDeath{client_b}},
      {"beam", SpellCue::Beam{server_a, {}, {}, server_b}, SpellCue::Beam{client_a, {}, {}, client_b}},
      {"beam on nothing", SpellCue::Beam{server_a}, SpellCue::Beam{client_a}},
      {"healing", SpellCue::Healing{server_a, server_b}, SpellCue::Healing{client_a, client_b}},
      {"buff", SpellCue::Buff{server_b, server_a}, SpellCue::Buff{client_b, client_a}},
      {"node bias", SpellCue::NodeBias{server_a}, SpellCue::NodeBias{client_a}},
      {"pool bias", SpellCue::PoolBias{unknown}, SpellCue::PoolBias{none}},
  };
  for (const Case& c : cases) {
    SpellCue cue = c.sent;
    // The mapping changes the cue in place, hence the copy from the const case. Comparing the
    // whole cue afterwards also catches a change to a field that is not an entity.
    EntityRefs<SpellCue>::map(cue, map);
    EXPECT_EQ(cue, c.received) << c.what;
  }
  // The loop calls the pairing directly and would pass even if the message codec did not know of
  // it. This check covers that registration.
  EXPECT_TRUE(message_codec<SpellCue>().map_entities);
}
