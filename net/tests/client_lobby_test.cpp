// The client's lobby state as the server's events change it.
#include <gtest/gtest.h>

#include <functional>

#include "net/client_lobby.hpp"

using namespace brindlemar::net;

namespace {

// Lines differ only in their text, so the text alone shows which lines were kept.
ChatLine line(int n) { return ChatLine{ChatChannel::Lobby, std::uint64_t{1}, "Ann", std::to_string(n)}; }

// The extra value 9 comes back as the second half of match_start, distinct from the 3 that busy()
// puts there.
LobbyEvent::MatchStarting starting(std::uint8_t map) {
  LobbyEvent::MatchStarting m;
  m.settings.map = map;
  m.extra = 9;
  return m;
}

// A client in the lobby with a chat line, results, a pending start and a start tick.
LobbyClient busy() {
  // Fills the fields that events could wrongly clear or overwrite, with values unlike those the
  // events carry, so an unwanted change shows up in the comparison.
  LobbyClient c;
  LobbySnapshot s;
  s.you = 1;
  c.snapshot = s;
  c.chat.push_back(line(0));
  c.results = MatchResults{};
  c.match_start = std::pair{LobbySettings{}, std::uint64_t{3}};
  c.start_tick = 40;
  return c;
}

}  // namespace

TEST(ClientLobby, ChatKeepsTheLastFiftyLines) {
  LobbyClient c;
  for (int i = 1; i <= 50; ++i) apply_lobby_event(c, line(i));
  EXPECT_EQ(c.chat.front().text, "1");
  apply_lobby_event(c, line(51));
  EXPECT_EQ(c.chat.front().text, "2");
  // After sixty lines the first ten are gone, which leaves 11 to 60.
  for (int i = 52; i <= 60; ++i) apply_lobby_event(c, line(i));
  ASSERT_EQ(c.chat.size(), 50u);
  EXPECT_EQ(c.chat.front().text, "11");
  EXPECT_EQ(c.chat.back().text, "60");
}

TEST(ClientLobby, EachEventTouchesOnlyItsFields) {
  struct Case {
    const char* what;
    LobbyEvent event;
    std::function<void(LobbyClient&)> expect;  // turns busy() into the expected state
  };
  LobbySnapshot other;
  other.you = 2;
  MatchResults won;
  won.winner = 1;
  const Case cases[] = {
      {"snapshot replaces only the snapshot", other, [&](LobbyClient& c) { c.snapshot = other; }},
      {"chat appends", line(5), [](LobbyClient& c) { c.chat.push_back(line(5)); }},
      {"match starting clears the results and the tick", starting(2),
       [](LobbyClient& c) {
         c.match_start = std::pair{starting(2).settings, std::uint64_t{9}};
         c.start_tick.reset();
         c.results.reset();
       }},
      {"start tick", LobbyEvent::StartTick{77}, [](LobbyClient& c) { c.start_tick = 77; }},
      {"results", won, [&](LobbyClient& c) { c.results = won; }},
      {"reset keeps snapshot and chat", LobbyEvent::MatchReset{},
       [](LobbyClient& c) {
         // Unlike a starting match, a reset also drops the pending start.
         c.results.reset();
         c.match_start.reset();
         c.start_tick.reset();
       }},
      {"removed", LobbyEvent::Removed{},
       [](LobbyClient& c) {
         c.removed = true;
         c.notice = "You were removed from the lobby";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both states begin from their own busy() call. One goes through the event, the other is
    // edited by hand, and comparing every field also catches changes the event should not make.
    LobbyClient got = busy();
    apply_lobby_event(got, c.event);
    LobbyClient expected = busy();
    c.expect(expected);
    EXPECT_EQ(got.snapshot, expected.snapshot);
    EXPECT_EQ(got.chat, expected.chat);
    EXPECT_EQ(got.results, expected.results);
    EXPECT_EQ(got.match_start, expected.match_start);
    EXPECT_EQ(got.start_tick, expected.start_tick);
    EXPECT_EQ(got.notice, expected.notice);
    EXPECT_EQ(got.removed, expected.removed);
  }
}

TEST(ClientLobby, AStartTickBeforeTheStartIsClearedByIt) {
  LobbyClient c;
  // A tick that comes ahead of the start is stored at first, then dropped by MatchStarting, so the
  // client cannot pair an old tick with the new match.
  apply_lobby_event(c, LobbyEvent::StartTick{12});
  EXPECT_EQ(c.start_tick, 12u);
  apply_lobby_event(c, starting(1));
  EXPECT_FALSE(c.start_tick);
  ASSERT_TRUE(c.match_start);
  EXPECT_EQ(c.match_start->first.map, 1);
}
