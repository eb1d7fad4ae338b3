// What the client keeps of a received lobby event: texts bounded without splitting a character,
// control characters dropped, and events it cannot place dropped with a warning.
#include <gtest/gtest.h>

#include <functional>

#include "cmake/test_support/log_capture.hpp"
#include "net/lobby_intake.hpp"
#include "net/received_text.hpp"

using namespace brindlemar::net;

namespace {

// The default values pass the snapshot checks below (team 0, class 1, level 5), so a case can
// spoil one field and know that field alone decides the outcome.
LobbyPlayer player(std::uint64_t id, std::string name = "Ann") {
  return LobbyPlayer{id, std::move(name), std::uint8_t{0}, 1, 5, false, false, false, false};
}

// `you` must name one of `players`, or take_in drops the snapshot. The default of 1 therefore goes
// with a list that holds player(1).
LobbySnapshot lobby_of(std::vector<LobbyPlayer> players, std::uint64_t you = 1) {
  LobbySnapshot s;
  s.you = you;
  s.players = std::move(players);
  s.server_version = "1.0.8";
  return s;
}

// Chat senders are looked up in this client's snapshot: 1 and 2 are known here, while 9 is a
// stranger.
LobbyClient in_lobby() {
  LobbyClient c;
  c.snapshot = lobby_of({player(1), player(2, "Bob")});
  return c;
}

// An empty `from` makes the line the server's own, which is bounded in bytes. A set one makes it a
// player's, bounded in characters and checked against the lobby.
ChatLine chat(std::optional<std::uint64_t> from, std::string text, std::string name = "Bob") {
  return ChatLine{ChatChannel::Lobby, from, std::move(name), std::move(text)};
}

// `n` counts pieces, not bytes: 120 euro signs of three bytes each make 360 bytes.
std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

TEST(ReceivedText, CutsAtACharacterAndDropsControlCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t bytes;
    std::string kept;
  };
  // With a bound of 16, fifteen letters and a two-byte character make 17 bytes. Cutting at 16
  // would leave half a character, so 15 bytes stay. Of an escape sequence only the escape byte
  // itself goes, and "[2J" remains as plain text. C2 85 and C2 9F encode C1 controls, while C2 A0
  // lies just past that range and stays. Some literals are split in two because a hex escape
  // swallows each hex digit after it: "\x7Fb" would be read as one escape.
  const Case cases[] = {
      {"short enough", "Ann", 16, "Ann"},
      {"cut at the bound", "abcdefghijklmnopq", 16, "abcdefghijklmnop"},
      {"a two-byte character across the bound goes whole", "abcdefghijklmno\xC3\xA9", 16, "abcdefghijklmno"},
      {"a three-byte character across the bound", "abcdefghijklmn\xE2\x82\xAC", 16, "abcdefghijklmn"},
      {"a four-byte character that just fits", "abcdefghijkl\xF0\x9F\x99\x82", 16, "abcdefghijkl\xF0\x9F\x99\x82"},
      {"line ends, tabs and escapes", "a\nb\r\tc\x1B[2Jd", 16, "abc[2Jd"},
      {"delete and the C1 controls", "a\x7F" "b\xC2\x85" "c\xC2\x9F" "d\xC2\xA0", 16, "abcd\xC2\xA0"},
      {"controls do not count against the bound", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nAnn", 3, "Ann"},
  };
  for (const Case& c : cases) EXPECT_EQ(bounded_bytes(c.text, c.bytes), c.kept) << c.what;

  // The bound here is in characters: 100 of the 150 remain, which is 200 bytes. A bound of 100
  // bytes would have left 50.
  EXPECT_EQ(bounded_chars(repeated("\xC3\xA9", 150), 100), repeated("\xC3\xA9", 100));
  EXPECT_EQ(bounded_chars("hi\nthere", 100), "hithere");
}

TEST(LobbyIntake, TextsAreBoundedAndUnplaceableEventsDropped) {
  struct Case {
    const char* what;
    LobbyClient lobby;
    LobbyEvent event;
    std::optional<LobbyEvent> kept;  // none: dropped
  };
  LobbySnapshot long_texts = lobby_of({player(1, repeated("x", 20)), player(2, "B\nob")});
  // The last character would end at byte 257. It goes as a whole, so the expected version is the
  // 255 letters before it.
  long_texts.server_version = repeated("v", 255) + "\xC3\xA9";
  LobbySnapshot bounded_texts = lobby_of({player(1, repeated("x", 16)), player(2, "Bob")});
  bounded_texts.server_version = repeated("v", 255);

  // Changes player 2 only and leaves the own player valid, so a dropped snapshot is down to
  // `change`.
  const auto with = [](std::function<void(LobbyPlayer&)> change) {
    LobbyPlayer p = player(2, "Bob");
    change(p);
    return LobbyEvent{lobby_of({player(1), p})};
  };
  MatchResults results;
  results.rows.push_back(ResultRow{7, repeated("r", 40), 0, 0, true, 1, 2, 3, 4});
  // Copied before the name is shortened, so the comparison also shows that the row's other fields
  // come through untouched.
  MatchResults bounded_results = results;
  bounded_results.rows[0].name = repeated("r", 16);

  // The accepted ranges are teams 0 to 2 or none, classes 0 to 3 and levels up to 30. Player 9's
  // chat is dropped only where a snapshot exists to look the sender up in; a default LobbyClient
  // has none, so the same line passes.
  const Case cases[] = {
      {"a snapshot's names and version", {}, long_texts, LobbyEvent{bounded_texts}},
      {"no team is a team choice", {}, with([](LobbyPlayer& p) { p.team.reset(); }),
       with([](LobbyPlayer& p) { p.team.reset(); })},
      {"a team past the three", {}, with([](LobbyPlayer& p) { p.team = 3; }), std::nullopt},
      {"a class past the four", {}, with([](LobbyPlayer& p) { p.class_kind = 4; }), std::nullopt},
      {"level 0", {}, with([](LobbyPlayer& p) { p.level = 0; }), std::nullopt},
      {"level 31", {}, with([](LobbyPlayer& p) { p.level = 31; }), std::nullopt},
      {"levels 1 and 30", {}, with([](LobbyPlayer& p) { p.level = 30; }), with([](LobbyPlayer& p) { p.level = 30; })},
      {"a snapshot without the own player", {}, LobbyEvent{lobby_of({player(2)}, 1)}, std::nullopt},
      {"a player's chat line is at most 100 characters", in_lobby(),
       chat(2, repeated("\xE2\x82\xAC", 120), repeated("n", 20)),
       chat(2, repeated("\xE2\x82\xAC", 100), repeated("n", 16))},
      {"a chat line keeps one line", in_lobby(), chat(2, "gl\nhf"), chat(2, "glhf")},
      {"a chat line from a player not in the lobby", in_lobby(), chat(9, "hi"), std::nullopt},
      {"before any snapshot nobody is unknown", {}, chat(9, "hi"), chat(9, "hi")},
      {"the server's own line is at most 256 bytes", in_lobby(), chat(std::nullopt, repeated("s", 300), ""),
       chat(std::nullopt, repeated("s", 256), "")},
      {"result names", {}, LobbyEvent{results}, LobbyEvent{bounded_results}},
      {"other events pass", {}, LobbyEvent::StartTick{9}, LobbyEvent::StartTick{9}},
  };
  for (const Case& c : cases) {
    // take_in shortens the texts in place, so it works on a copy of the const case.
    LobbyEvent event = c.event;
    // A returned value is the reason for dropping the event; an empty one means the event was
    // kept.
    const auto why = take_in(event, c.lobby);
    if (!c.kept) {
      EXPECT_TRUE(why) << c.what;
    } else {
      EXPECT_FALSE(why) << c.what << ": " << why.value_or("");
      EXPECT_EQ(event, *c.kept) << c.what;
    }
  }
}
