// The match, duel, rune, death and projectile-end messages: their bytes, what their decoders refuse,
// the teams a match state names, which rune cues may be shown, and their entity references.
#include <gtest/gtest.h>

#include "net/session_messages.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using namespace brindlemar::net::testing;
using engine::ecs::Entity;

namespace {

// Builds the message by position, so the arguments follow the order of its fields. Team 3 is what
// the cases below use where no team is named.
MatchStateMsg match_state(std::uint8_t phase, std::uint8_t team, float countdown, float elapsed, float limit,
                          std::uint8_t flags) {
  return MatchStateMsg{phase, team, countdown, elapsed, limit, flags};
}

}  // namespace

TEST(SessionMessages, GoldenBytes) {
  // The first byte is the body's length. A duel is 9 bytes while both scores fit in one byte each;
  // a score of 300 becomes FB 2C 01, two bytes more, giving 0x0B, and two wide scores give 0x0D.
  // 250 is still one byte. Projectile 70000 is FC and then 70 11 01 00, lowest byte first. A
  // placeholder entity is sent as a single 0, as the rune trigger's second actor shows.
  expect_golden({
      message_golden("match state, blue counting down, three teams", match_state(1, 1, 12.5f, 100.0f, 900.0f, 0b111),
                     cat({{0x0F, 0x01, 0x01}, f32(12.5f), f32(100.0f), f32(900.0f), {0x07}})),
      message_golden("match state without a time limit", match_state(0, 3, 0.0f, 3.0f, kInf, 0b011),
                     cat({{0x0F, 0x00, 0x03}, f32(0.0f), f32(3.0f), f32(kInf), {0x03}})),
      message_golden("duel waiting, scores in one byte", DuelPhaseMsg{0, 1, 2, 3, 0, 1, 250, 0, 12},
                     {0x09, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0xFA, 0x00, 0x0C}),
      message_golden("duel over, score_a 300", DuelPhaseMsg{2, 0, 0, 1, 0, 1, 300, 7, 30},
                     {0x0B, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0xFB, 0x2C, 0x01, 0x07, 0x1E}),
      message_golden("duel, both scores wide", DuelPhaseMsg{1, 0, 0, 0, 2, 0, 65535, 251, 0},
                     {0x0D, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFB, 0xFF, 0xFF, 0xFB, 0xFB, 0x00, 0x00}),
      message_golden("rune trigger", RuneTriggerCue{300, 291, {1.0f, 2.0f, -3.0f}, kFive, Entity::PLACEHOLDER, 4},
                     prefixed(cat({{0xFB, 0x2C, 0x01, 0xFB, 0x23, 0x01}, f32(1.0f), f32(2.0f), f32(-3.0f), kFiveBits,
                                   {0x00, 0x04}}))),
      message_golden("rune cap notice", RuneCapNotice{7, 9}, {0x02, 0x07, 0x09}),
      message_golden("death without a killer", PlayerDeathCue{kFive, std::nullopt}, prefixed(cat({kFiveBits, {0x00}}))),
      message_golden("death with a killer", PlayerDeathCue{kFive, kOneGen2},
                     prefixed(cat({kFiveBits, {0x01}, kOneGen2Bits}))),
      message_golden("projectile end", ProjectileEnd{70000}, {0x05, 0xFC, 0x70, 0x11, 0x01, 0x00}),
  });
}

TEST(SessionMessages, MatchStateIsFifteenBytesAndRefusesClocksThatAreNotNumbers) {
  // Phase and team, three floats and the flags: 2 + 12 + 1 = 15 bytes.
  const Bytes body = cat({{0x02, 0x05}, f32(0.0f), f32(60.0f), f32(900.0f), {0x05}});
  ASSERT_EQ(body.size(), kMatchStateBodyBytes);
  {
    SCOPED_TRACE("a body of 16 decodes from its first 15 and the reader moves past all 16");
    // The length says 16, so EE belongs to this message as an extra byte, and the closing 01
    // stands for the start of whatever comes next.
    const Bytes bytes = cat({{0x10}, body, {0xEE}, {0x01}});
    Reader r(bytes);
    const auto got = from_bytes<MatchStateMsg>(r);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, match_state(2, 5, 0.0f, 60.0f, 900.0f, 0x05));
    // The reader moves by the stated length and not by what the decoder used; otherwise EE would
    // be read as the next message.
    EXPECT_EQ(r.remaining(), 1u);
  }
  {
    SCOPED_TRACE("a body of 20 decodes the same");
    EXPECT_TRUE(decode_message<MatchStateMsg>(cat({{0x14}, body, zeros(5)})).ok());
  }
  // Drops the flags byte.
  const Bytes short_body(body.begin(), body.end() - 1);
  // The length 0E agrees with the bytes that follow, so the first row is refused for a body that
  // is too short and not for a wrong length. Countdown and elapsed must be finite, while an
  // infinite limit is a valid match without one.
  expect_refused({
      refuse_message<MatchStateMsg>("a body of 14", cat({{0x0E}, short_body})),
      refuse_message<MatchStateMsg>("countdown not a number",
                                    cat({{0x0F, 0x01, 0x00}, f32(kNaN), f32(1.0f), f32(900.0f), {0x03}})),
      refuse_message<MatchStateMsg>("elapsed infinite",
                                    cat({{0x0F, 0x00, 0x00}, f32(0.0f), f32(kInf), f32(900.0f), {0x03}})),
  });
  const auto short_one = decode_message<MatchStateMsg>(cat({{0x0E}, short_body}));
  EXPECT_EQ(short_one.error(), DecodeError::InvalidValue);
  // A limit that is not a number means no limit, as a local match reads it.
  EXPECT_TRUE(decode_message<MatchStateMsg>(cat({{0x0F, 0x00, 0x00}, f32(0.0f), f32(1.0f), f32(kNaN), {0x03}})).ok());
}

TEST(SessionMessages, ActiveTeamsNeedTwoFlaggedTeams) {
  struct Case {
    std::uint8_t flags;
    std::optional<std::array<bool, 3>> teams;
  };
  // Bit 0 is red, bit 1 blue and bit 2 yellow. Higher bits are ignored: 0b1011 still means red and
  // blue, and 0xF8 has none of the low three set, so it names no teams. One flagged team is too
  // few and gives nullopt.
  const Case cases[] = {
      {0b011, std::array{true, true, false}}, {0b111, std::array{true, true, true}},
      {0b110, std::array{false, true, true}}, {0b101, std::array{true, false, true}},
      {0b100, std::nullopt},                  {0b000, std::nullopt},
      {0b1000, std::nullopt},                 {0b1011, std::array{true, true, false}},
      {0xF8, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The other fields are zero because the answer depends on the flags alone.
    const auto teams = match_state(0, 0, 0, 0, 0, c.flags).active_teams();
    // Must hold before the value is read; a mismatch ends the test here.
    ASSERT_EQ(teams.has_value(), c.teams.has_value());
    if (teams) {
      EXPECT_EQ(teams->flags, *c.teams);
    }
  }
}

TEST(SessionMessages, MatchStateOfAServerMatchAndItsMirror) {
  using sim::MatchPhase;
  // A default ActiveTeams has all three teams on, which the expected flags 0b111 confirm.
  const auto three = sim::ActiveTeams{};
  const auto red_yellow = sim::ActiveTeams{{true, false, true}};
  struct Case {
    const char* what;
    sim::MatchState state;
    sim::ActiveTeams teams;
    MatchStateMsg sent;
  };
  // The countdown is filled from the VictoryCountdown phase and is 0 in the others. A match that
  // ended with a winner sends that team, yellow being 2; one ended by the clock has no winner and
  // sends 3, the same as a running match.
  const Case cases[] = {
      {"running", {MatchPhase::Running{}, 10.0f, 900.0f}, three, match_state(0, 3, 0.0f, 10.0f, 900.0f, 0b111)},
      {"blue counting down", {MatchPhase::VictoryCountdown{sim::Team::Blue, 12.0f}, 20.0f, 900.0f}, three,
       match_state(1, 1, 12.0f, 20.0f, 900.0f, 0b111)},
      {"yellow won", {MatchPhase::Ended{sim::Team::Yellow}, 30.0f, 900.0f}, red_yellow,
       match_state(2, 2, 0.0f, 30.0f, 900.0f, 0b101)},
      {"ended by the clock", {MatchPhase::Ended{}, 900.0f, 900.0f}, three,
       match_state(2, 3, 0.0f, 900.0f, 900.0f, 0b111)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MatchStateMsg sent = MatchStateMsg::of(c.state, c.teams);
    EXPECT_EQ(sent, c.sent);
    // The receiving half: the message is turned into the update the simulation takes. The checks
    // go field by field because the names differ, `countdown` becoming `remaining`.
    const sim::MatchStateUpdate update = sent.update();
    EXPECT_EQ(update.phase, sent.phase);
    EXPECT_EQ(update.team, sent.team);
    EXPECT_EQ(update.remaining, sent.countdown);
    EXPECT_EQ(update.elapsed, sent.elapsed);
    EXPECT_EQ(update.limit, sent.limit);
    EXPECT_EQ(update.team_flags, sent.team_flags);
    // The flags lead back to the teams the match was built with.
    EXPECT_EQ(sent.active_teams(), std::optional(c.teams));
  }
}

TEST(SessionMessages, RuneCueIsShownOnlyWithAnIdARuneSpellAndAFinitePosition) {
  struct Case {
    const char* what;
    std::uint64_t id;
    std::uint16_t spell;
    engine::Vec3 position;
    bool valid;
  };
  const engine::Vec3 here{1.0f, 0.5f, -2.0f};
  // Rune spell ids have gaps, so a range check from 8 to 291 is not enough: 9 lies between two of
  // them and must be refused. Each refused row breaks one condition and keeps the others good.
  const Case cases[] = {
      {"first rune spell", 1, 8, here, true},
      {"last rune spell", 1, 291, here, true},
      {"a spell between two rune spells", 1, 9, here, false},
      {"past the last rune spell", 1, 292, here, false},
      {"id 0", 0, 8, here, false},
      {"x positive infinity", 1, 8, {kInf, 0.0f, 0.0f}, false},
      {"z not a number", 1, 8, {0.0f, 0.0f, kNaN}, false},
  };
  for (const Case& c : cases) {
    const RuneTriggerCue cue{c.id, c.spell, c.position, kFive, kFive, 0};
    // Both actors are set in these cues; the next loop leaves them at their defaults and the cues
    // are still valid, so validity does not need an actor.
    EXPECT_EQ(cue.is_valid(), c.valid) << c.what;
  }
  // The extra parentheses keep the commas between the braces from splitting the macro's argument.
  for (const std::uint16_t spell : kRuneSpellIds) EXPECT_TRUE((RuneTriggerCue{9, spell, here}.is_valid())) << spell;
  // The decoder carries what the receiver then refuses.
  const auto odd = decode_message<RuneTriggerCue>(
      prefixed(cat({{0x00, 0x09}, f32(kNaN), f32(0.0f), f32(0.0f), {0x00, 0x00, 0x00}})));
  ASSERT_TRUE(odd.ok());
  // Decodes although its id is 0, its spell is 9 and its x is not a number, so a receiver must
  // call is_valid() before it shows a cue.
  EXPECT_FALSE(odd->is_valid());
  // An id in a wider form than it needs reads from its two bytes, little-endian.
  const auto wide = decode_message<RuneTriggerCue>(
      prefixed(cat({{0xFB, 0x05, 0x00, 0x08}, f32(0.0f), f32(0.0f), f32(0.0f), {0x00, 0x00, 0x00}})));
  ASSERT_TRUE(wide.ok());
  // FB 05 00 is 5 + 0 * 256. The shortest form is not required when reading, though the encoder
  // would write a plain 05.
  EXPECT_EQ(wide->id, 5u);
}

TEST(SessionMessages, RefusesBadTagsAndShortBodies) {
  // A wider marker is refused by the field's type and not by its value: FC for a 16-bit spell or
  // score fails even where the number, 8 or 1, would fit. In the last row the length promises 9
  // bytes but one follows.
  expect_refused({
      refuse_message<PlayerDeathCue>("killer tag 2", prefixed(cat({kFiveBits, {0x02}, kFiveBits}))),
      refuse_message<PlayerDeathCue>("killer missing", prefixed(cat({kFiveBits, {0x01}}))),
      refuse_message<RuneCapNotice>("limit missing", {0x01, 0x07}),
      refuse_message<RuneTriggerCue>("spell in a 32-bit form", prefixed(cat({{0x01, 0xFC, 0x08, 0, 0, 0}, zeros(15)}))),
      refuse_message<DuelPhaseMsg>("score in a 32-bit form", {0x0D, 0, 0, 0, 0, 0, 0, 0xFC, 1, 0, 0, 0, 0, 0}),
      refuse_message<ProjectileEnd>("marker 254", {0x02, 0xFE, 0x00}),
      refuse_message<ProjectileEnd>("body beyond the bytes", {0x09, 0xFD, 0x01}),
  });
}

TEST(SessionMessages, EntityReferencesArePairedWithTheReceiversEntities) {
  engine::netcode::EntityMap map;
  const Entity server_owner{40, 1}, server_victim{41, 0}, client_owner{3, 0}, client_victim{4, 7};
  // Each server entity gets a client entity with another index and generation, so a reference that
  // was not mapped cannot pass by chance.
  map.insert(server_owner, client_owner);
  map.insert(server_victim, client_victim);

  RuneTriggerCue rune{1, 8, {}, server_owner, server_victim, 2};
  // Rewrites the message in place. Both actors are mapped, each on its own.
  EntityRefs<RuneTriggerCue>::map(rune, map);
  EXPECT_EQ(rune.first_actor, client_owner);
  EXPECT_EQ(rune.second_actor, client_victim);

  PlayerDeathCue death{server_victim, server_owner};
  EntityRefs<PlayerDeathCue>::map(death, map);
  EXPECT_EQ(death.victim, client_victim);
  // A known killer stays present and now names the client's entity.
  EXPECT_EQ(death.killer, std::optional(client_owner));

  // An entity the receiver does not know names no one, and no entity stays no entity.
  PlayerDeathCue unknown{Entity{99, 0}, Entity::PLACEHOLDER};
  // Read before mapping, because the check below is on the increase and not on the total.
  const std::uint64_t unmapped = map.unmapped();
  EntityRefs<PlayerDeathCue>::map(unknown, map);
  EXPECT_TRUE(unknown.victim.is_placeholder());
  // The killer stays present and holds the placeholder; it is not turned into nullopt, unlike the
  // unknown owner of a projectile.
  EXPECT_EQ(unknown.killer, std::optional(Entity::PLACEHOLDER));
  // The unknown victim adds the 1. The killer was a placeholder from the start and is not counted
  // as an entity that failed to map.
  EXPECT_EQ(map.unmapped(), unmapped + 1);
  PlayerDeathCue no_killer{server_victim, std::nullopt};
  EntityRefs<PlayerDeathCue>::map(no_killer, map);
  // With no killer there is nothing to map, and the optional stays empty.
  EXPECT_EQ(no_killer.killer, std::nullopt);
}
