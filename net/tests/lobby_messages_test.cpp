// The lobby's messages and records: their bytes both ways, and what the decoders refuse.
#include <gtest/gtest.h>

#include "net/lobby_messages.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar::net;
using namespace brindlemar::net::testing;

namespace {

// Each setting takes one byte on the wire, in member order. The level rule takes two of them, its
// kind (UpTo is 1) and then its level, 30. The goldens below embed these bytes, so a change here
// must be made in both constants.
const LobbySettings kTeamMatch{0, 2, {LevelRule::Kind::UpTo, 30}, true, 3, 7};
const Bytes kTeamMatchBytes{0, 2, 1, 30, 1, 3, 7};

LobbySnapshot snapshot() {
  LobbySnapshot s;
  // Ids from 251 up need a marker: 300 is 1 * 256 + 44, written as 251, 44, 1. Bob's id 7 fits in
  // one byte, so the snapshot covers both forms.
  s.you = 300;
  s.players = {{300, "Ann", std::uint8_t{1}, 2, 12, true, true, false, false},
               {7, "Bob", std::nullopt, 0, 1, false, false, true, true}};
  s.settings = kTeamMatch;
  // The loading phase carries a list of its own, written as the phase tag 1, a count, the ids and
  // then 90.
  s.phase = lobby_phase::Loading{{300}, 90};
  s.max_players = 16;
  s.server_version = "1.0.8-alpha";
  return s;
}

// The numbers again mix both integer forms: 420 is written 251, 164, 1 and 900 is written 251,
// 132, 3, while 70 stays a single byte.
MatchResults results() {
  MatchResults r;
  r.winner = 1;
  r.rows = {{300, "Ann", 1, 2, false, 3, 1, 420, 0}, {9, "Bot", 0, 3, true, 0, 4, 70, 900}};
  // Written as three bare bytes with no count in front, unlike the rows.
  r.team_bytes = {1, 2, 3};
  r.length_secs = 754;
  return r;
}

}  // namespace

// Inside the length prefix a command or event starts with its tag, followed by its fields in
// order; a voice frame has no tag. An optional value is a 0 byte, or a 1 byte and the value, so
// "no team" is 2, 0 and "team 1" is 2, 1, 1. Lists and texts start with their count. Start tick
// 70000 is 0x11170, too large for 16 bits, hence marker 252 and four bytes, lowest first.
TEST(LobbyMessages, GoldenPayloads) {
  expect_golden({
      message_golden<LobbyCommand>("auto balance", LobbyCommand::AutoBalance{}, prefixed({9})),
      message_golden<LobbyCommand>("map loaded", LobbyCommand::MapLoaded{}, prefixed({11})),
      message_golden<LobbyCommand>("no team", LobbyCommand::SetTeam{}, prefixed({2, 0})),
      message_golden<LobbyCommand>("team 1", LobbyCommand::SetTeam{std::uint8_t{1}}, prefixed({2, 1, 1})),
      message_golden<LobbyCommand>("empty chat", LobbyCommand::Chat{}, prefixed({1, 0, 0})),
      message_golden<LobbyCommand>("speaking", LobbyCommand::Speaking{true}, prefixed({12, 1})),
      message_golden<LobbyCommand>("rename", LobbyCommand::Rename{"Ann"}, prefixed({0, 3, 'A', 'n', 'n'})),
      message_golden<LobbyCommand>("kick player 300", LobbyCommand::Kick{300}, prefixed({7, 251, 44, 1})),
      message_golden<LobbyCommand>("settings", LobbyCommand::SetSettings{kTeamMatch},
                                   prefixed(cat({{5}, kTeamMatchBytes}))),
      message_golden<LobbyEvent>("server chat", ChatLine{ChatChannel::Lobby, std::nullopt, "", "hi"},
                                 prefixed({1, 0, 0, 0, 2, 104, 105})),
      message_golden<LobbyEvent>("start tick", LobbyEvent::StartTick{70000}, prefixed({3, 252, 0x70, 0x11, 1, 0})),
      message_golden<LobbyEvent>("match starting", LobbyEvent::MatchStarting{kTeamMatch, 5},
                                 prefixed(cat({{2}, kTeamMatchBytes, {5}}))),
      message_golden<LobbyEvent>("removed", LobbyEvent::Removed{}, prefixed({6})),
      message_golden<LobbyEvent>(
          "snapshot", snapshot(),
          prefixed(cat({{0, 251, 44, 1, 2},
                        {251, 44, 1, 3, 'A', 'n', 'n', 1, 1, 2, 12, 1, 1, 0, 0},
                        {7, 3, 'B', 'o', 'b', 0, 0, 1, 0, 0, 1, 1},
                        kTeamMatchBytes,
                        {1, 1, 251, 44, 1, 90},
                        {16, 11},
                        text("1.0.8-alpha")}))),
      message_golden<LobbyEvent>("results", results(),
                                 prefixed(cat({{4, 1, 1, 2},
                                               {251, 44, 1, 3, 'A', 'n', 'n', 1, 2, 0, 3, 1, 251, 164, 1, 0},
                                               {9, 3, 'B', 'o', 't', 0, 3, 1, 0, 4, 70, 251, 132, 3},
                                               {1, 2, 3, 251, 242, 2}}))),
      message_golden<VoiceFrame>("empty voice frame", VoiceFrame{300, 7, {}}, prefixed({251, 44, 1, 7, 0})),
      message_golden<VoiceFrame>("voice frame", VoiceFrame{0, 65535, {1, 2, 3}}, prefixed({0, 251, 255, 255, 3, 1, 2, 3})),
  });
}

TEST(LobbyMessages, Refusals) {
  // Most inputs are well formed except for one value, so the refusal can be pinned on it. An
  // integer is refused for a form wider than its field even when the value would fit: the start
  // tick and the voice seq both carry just 1. Counts and lengths are held against the bytes that
  // are left, as with 200 loaded ids and none following. The last input skips prefixed() because
  // its own prefix is the fault: it announces 9 bytes and 3 follow.
  expect_refused({
      refuse_message<LobbyCommand>("chat on channel 3", prefixed({1, 3, 0})),
      refuse_message<LobbyCommand>("speaking 2", prefixed({12, 2})),
      refuse_message<LobbyCommand>("command tag 13", prefixed({13})),
      refuse_message<LobbyCommand>("team option byte 2", prefixed({2, 2, 1})),
      refuse_message<LobbyCommand>("rename with invalid UTF-8", prefixed({0, 2, 0xC3, 0x28})),
      refuse_message<LobbyCommand>("settings rule tag 2", prefixed({5, 0, 2, 2, 30, 1, 3, 7})),
      refuse_message<LobbyCommand>("settings bots flag 2", prefixed({5, 0, 2, 1, 30, 2, 3, 7})),
      refuse_message<LobbyCommand>("settings cut short", prefixed({5, 0, 2, 1, 30, 1, 3})),
      refuse_message<LobbyEvent>("event tag 7", prefixed({7})),
      refuse_message<LobbyEvent>("phase tag 5", prefixed({0, 1, 0, 0, 2, 1, 30, 1, 3, 7, 5, 16, 0})),
      refuse_message<LobbyEvent>("start tick in a 64-bit form", prefixed({3, 253, 1, 0, 0, 0, 0, 0, 0, 0})),
      refuse_message<LobbyEvent>("a first byte of 254", prefixed({3, 254})),
      refuse_message<LobbyEvent>("loaded count beyond the bytes", prefixed({0, 1, 0, 0, 2, 1, 30, 1, 3, 7, 1, 200})),
      refuse_message<VoiceFrame>("seq in a 32-bit form", prefixed({0, 252, 1, 0, 0, 0, 0})),
      refuse_message<VoiceFrame>("packet longer than the bytes", prefixed({0, 0, 5, 1})),
      refuse_message<VoiceFrame>("length beyond the input", {9, 0, 0, 0}),
  });
}

TEST(LobbyMessages, LooseFormsThatDecode) {
  // The team tag 9 is left for the consumer; extra bytes inside the length are skipped.
  LobbySnapshot odd;
  // Team 9 must survive decoding; judging the range is left to take_in, which drops a snapshot
  // with such a team.
  odd.players = {{1, "x", std::uint8_t{9}, 0, 1, false, false, false, false}};
  // After the tag come you 0, one player (id 1, name "x", team 9, class 0, level 1, four flags),
  // the seven settings bytes, phase 0, max players 0 and an empty version. The two 0xEE bytes are
  // surplus, yet still counted by the prefix.
  const auto got = decode_message<LobbyEvent>(
      prefixed({0, 0, 1, 1, 1, 'x', 1, 9, 0, 1, 0, 0, 0, 0, 0, 2, 1, 30, 1, 3, 7, 0, 0, 0, 0xEE, 0xEE}));
  // Has to stop the test on failure, since the lines below reach into the result. The same goes
  // for the null check that follows.
  ASSERT_TRUE(got.ok());
  ASSERT_NE(got->get_if<LobbySnapshot>(), nullptr);
  // Only the players are compared, because `odd` was never given the settings that the bytes
  // carry.
  EXPECT_EQ(got->get_if<LobbySnapshot>()->players, odd.players);

  // The prefix 4 covers tag 11 and three surplus bytes. MapLoaded has no fields to read them, so
  // the reader must skip them itself to end up on the 9.
  const Bytes two = {4, 11, 0xAA, 0xBB, 0xCC, 9};
  Reader r(two);
  const auto map_loaded = from_bytes<LobbyCommand>(r);
  ASSERT_TRUE(map_loaded.ok());
  EXPECT_TRUE(map_loaded->is<LobbyCommand::MapLoaded>());
  EXPECT_EQ(r.remaining(), 1u);  // the next message starts after the declared length
}

TEST(LobbySettings, SevenBytesAndTheirDecoder) {
  // encode_settings and decode_settings work on the bare seven bytes, with neither length prefix
  // nor tag.
  Bytes out;
  encode_settings(kTeamMatch, out);
  EXPECT_EQ(hex(out), hex(kTeamMatchBytes));
  EXPECT_EQ(decode_settings(kTeamMatchBytes), kTeamMatch);
  // The rule tag in its three-byte form decodes alike.
  EXPECT_EQ(decode_settings(Bytes{0, 2, 251, 1, 0, 30, 1, 3, 7}), kTeamMatch);
  // Differs from the good bytes only in the rule tag, 2, which names no rule kind. The next line
  // has a known tag but lacks the final byte.
  EXPECT_EQ(decode_settings(Bytes{0, 2, 2, 30, 1, 3, 7}), std::nullopt);
  EXPECT_EQ(decode_settings(Bytes{0, 2, 1, 30, 1, 3}), std::nullopt);
  // The byte-wide fields take any value, so 0xFF is plain data there and no integer marker. Only
  // the rule tag and the flag are restricted, and both are 0 here: a Fixed rule and false.
  EXPECT_EQ(decode_settings(Bytes{0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF}),
            (LobbySettings{0xFF, 0xFF, {LevelRule::Kind::Fixed, 0}, false, 0xFF, 0xFF}));
}

TEST(LobbySnapshot, CopiesAreDeep) {
  const LobbySnapshot original = snapshot();
  LobbySnapshot copy = original;
  // Changes a text inside a vector element and, next, a list inside the phase variant. Storage
  // shared between the copies would show up in `original`.
  copy.players[0].name = "Zed";
  std::get<lobby_phase::Loading>(copy.phase).loaded.push_back(7);
  // Compared with a freshly built snapshot, since `copy` no longer holds the first values.
  EXPECT_EQ(original, snapshot());
  // me() finds the player whose id equals `you`, here 300; find() gives null for an id that is not
  // in the list.
  EXPECT_EQ(original.me()->name, "Ann");
  EXPECT_EQ(original.find(99), nullptr);
}
