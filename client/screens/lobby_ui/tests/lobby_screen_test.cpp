// The lobby screens' derivations: the screen by phase, the chat lines shown, the countdown line (and
// the texts it goes into) and the sound cues of lobby changes.
#include <gtest/gtest.h>

#include "client/match/countdown.hpp"
#include "client/screens/lobby_ui/plugin.hpp"
#include "client/screens/lobby_ui/screen.hpp"
#include "engine/app/time.hpp"
#include "engine/ui/text.hpp"

using namespace brindlemar;
using namespace brindlemar::client;
using namespace brindlemar::client::lobby_ui;
namespace phase = net::lobby_phase;

namespace {

// The local player is Ann, and `waiting` applies to her row alone; Bob never waits, so a screen
// chosen from the wrong row would show up.
net::LobbySnapshot snapshot(net::LobbyPhase p, bool waiting = false) {
  net::LobbySnapshot s;
  s.you = 1;
  s.players = {{1, "Ann", std::uint8_t{0}, 0, 1, false, true, waiting, false},
               {2, "Bob", std::uint8_t{1}, 0, 1, false, false, false, false}};
  s.phase = std::move(p);
  return s;
}

// Every sender is called Bob, whatever the id, so the tests on muting and cues must tell senders
// apart by id. Server lines have neither id nor name.
net::ChatLine said(std::optional<std::uint64_t> from, std::string text) {
  return net::ChatLine{net::ChatChannel::Lobby, from, from ? "Bob" : "", std::move(text)};
}

}  // namespace

TEST(LobbyScreens, ScreenByPhase) {
  struct Case {
    const char* what;
    std::optional<net::LobbySnapshot> snapshot;
    bool session;
    bool removed;
    LobbyScreen screen;
  };
  // The two waiting rows use phases that would otherwise give the hidden and the loading screen,
  // which shows that waiting overrides both.
  const Case cases[] = {
      {"no session", snapshot(phase::Lobby{}), false, false, LobbyScreen{LobbyScreen::kHidden}},
      {"no snapshot yet", std::nullopt, true, false, LobbyScreen{LobbyScreen::kHidden}},
      {"removed with a snapshot", snapshot(phase::Lobby{}), true, true, LobbyScreen{LobbyScreen::kHidden}},
      {"gathering", snapshot(phase::Lobby{}), true, false, LobbyScreen{LobbyScreen::kLobby}},
      {"loading", snapshot(phase::Loading{}), true, false, LobbyScreen{LobbyScreen::kLoading}},
      {"countdown", snapshot(phase::Countdown{}), true, false, LobbyScreen{LobbyScreen::kHidden}},
      {"own match running", snapshot(phase::InMatch{60}), true, false, LobbyScreen{LobbyScreen::kHidden}},
      {"waiting through a match", snapshot(phase::InMatch{60}, true), true, false, LobbyScreen{LobbyScreen::kLobby}},
      {"waiting through loading", snapshot(phase::Loading{}, true), true, false, LobbyScreen{LobbyScreen::kLobby}},
      {"results", snapshot(phase::Results{5}), true, false, LobbyScreen{LobbyScreen::kResults}},
  };
  for (const Case& c : cases) {
    net::LobbyClient lobby;
    lobby.snapshot = c.snapshot;
    // The removal goes through the lobby's event handling, so the test also covers how that event
    // is stored.
    if (c.removed) apply_lobby_event(lobby, net::LobbyEvent::Removed{});
    EXPECT_EQ(screen_for(lobby, c.session), c.screen) << c.what;
  }
}

TEST(LobbyScreens, CountdownTexts) {
  struct Case {
    net::LobbyPhase phase;
    double elapsed;
    const char* text;
  };
  // Worked values: 125 s is 02:05; 60 - 0.8 = 59.2 rounds up to 01:00; 65535 s is 1092 minutes and
  // 15 seconds. On results, 8 - 2.5 = 5.5 rounds up to 6, and 30 s elapsed stops at 0 instead of
  // going negative.
  const Case cases[] = {
      {phase::Lobby{}, 0.0, ""},
      {phase::Loading{}, 0.0, "Match in progress - you join the next one"},
      {phase::Countdown{9}, 0.0, "Match in progress - you join the next one"},
      {phase::InMatch{0}, 3.0, "Match in progress - you join the next one"},
      {phase::InMatch{125}, 0.0, "Match in progress - next one in 02:05"},
      {phase::InMatch{60}, 0.8, "Match in progress - next one in 01:00"},
      {phase::InMatch{6000}, 0.0, "Match in progress - next one in 100:00"},
      {phase::InMatch{65535}, 0.0, "Match in progress - next one in 1092:15"},
      {phase::Results{8}, 2.5, "Back to Lobby in 6 s"},
      {phase::Results{8}, 30.0, "Back to Lobby in 0 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(countdown_text(c.phase, c.elapsed), c.text);
  // The extra parentheses keep the commas of the pair from being read as separators between macro
  // arguments.
  EXPECT_EQ(countdown_key(phase::InMatch{7}), (std::pair<bool, std::uint16_t>{true, 7}));
  EXPECT_EQ(countdown_key(phase::Loading{}), std::nullopt);
}

TEST(LobbyScreens, TheCountdownLineGoesIntoTheLobbysTextsAlone) {
  // The match's own countdown ("3", "GO") stands on the screen while the lobby counts down to it.
  engine::ecs::World w;
  // Both components are called CountdownText and both namespaces are opened above, so the names
  // must be qualified here or they would be ambiguous.
  const auto lobby_text = w.spawn(lobby_ui::CountdownText{}, engine::ui::Text{""});
  const auto match_text = w.spawn(client::CountdownText{12.0f}, engine::ui::Text{"3"});
  net::LobbyClient lobby;
  // The Countdown phase has a lobby line of its own, so the system has something to write while
  // the match text must stay "3".
  lobby.snapshot = snapshot(phase::Countdown{9});
  w.insert_resource(lobby);
  w.init_resource<PhaseClock>();
  w.init_resource<engine::app::Time<engine::app::Real>>();
  auto tick = engine::ecs::make_system(tick_countdowns);
  ASSERT_TRUE(engine::ecs::run_system_once(w, *tick));
  EXPECT_EQ(w.get<engine::ui::Text>(lobby_text)->value, "Match in progress - you join the next one");
  EXPECT_EQ(w.get<engine::ui::Text>(match_text)->value, "3");
  // The match component's own value must be untouched as well, not just its text.
  EXPECT_EQ(w.get<client::CountdownText>(match_text)->ends_at, 12.0f);
}

TEST(LobbyScreens, ChatShowsTheLastEightUnmutedLines) {
  std::deque<net::ChatLine> chat;
  chat.push_back(said(std::nullopt, "welcome"));
  // Odd lines come from id 2 and even lines from id 3. With the welcome that makes nine lines, one
  // more than is shown, so the welcome drops out.
  for (int i = 1; i <= 8; ++i) chat.push_back(said(std::uint64_t(i % 2 ? 2 : 3), std::to_string(i)));
  const auto all = shown_chat(chat, {});
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all.front().text, "Bob: 1");
  const auto muted = shown_chat(chat, {2});
  ASSERT_EQ(muted.size(), 5u);
  EXPECT_EQ(muted.front().text, "* welcome");
  EXPECT_TRUE(muted.front().notice);
  EXPECT_EQ(muted.back().text, "Bob: 8");
}

// One memory runs through most of this test, so each call is compared with the state left by the
// call before it.
TEST(LobbyScreens, CuesOfLobbyChanges) {
  CueMemory memory;
  net::LobbyClient lobby;
  lobby.snapshot = snapshot(phase::Lobby{});
  lobby.snapshot->players[1].ready = true;  // already ready when first seen
  EXPECT_TRUE(lobby_cues_of(lobby, {}, memory).empty());

  // Two joins and two readies in one update give one cue each; the own ready gives none.
  lobby.snapshot->players.push_back({3, "Cy", std::nullopt, 0, 1, true, false, false, false});
  lobby.snapshot->players.push_back({4, "Di", std::nullopt, 0, 1, true, false, false, false});
  lobby.snapshot->players[0].ready = true;
  // Cy and Di arrive already ready, so they count as joined and not as newly ready.
  EXPECT_EQ(lobby_cues_of(lobby, {}, memory), std::vector{LobbyCue{LobbyCue::kPlayerJoined}});
  lobby.snapshot->players[2].ready = false;
  // This call is made for its effect on the memory: it records Cy as not ready, so the next change
  // is a real one.
  lobby_cues_of(lobby, {}, memory);
  lobby.snapshot->players[2].ready = true;
  EXPECT_EQ(lobby_cues_of(lobby, {}, memory), std::vector{LobbyCue{LobbyCue::kPlayerReady}});

  // Chat: others' lines, server lines; not the own one, not a muted one.
  struct Case {
    net::ChatLine line;
    bool cue;
  };
  const Case cases[] = {{said(2, "hi"), true}, {said(1, "me"), false}, {said(std::nullopt, "news"), true},
                        {said(9, "muted"), false}};
  for (const Case& c : cases) {
    // The lines add up in the same lobby, so each call must judge the newest line and not those
    // before it.
    apply_lobby_event(lobby, c.line);
    EXPECT_EQ(lobby_cues_of(lobby, {9}, memory).size(), c.cue ? 1u : 0u) << c.line.text;
  }
  // A full chat still notices a new line; a repeat of the same state gives nothing.
  for (int i = 0; i < 60; ++i) apply_lobby_event(lobby, said(2, std::to_string(i)));
  // Brings the memory up to date with the filled chat, so the next cue can come from "more" alone.
  lobby_cues_of(lobby, {}, memory);
  apply_lobby_event(lobby, said(2, "more"));
  // The length of a full chat does not grow, so the cue depends on the newest line being
  // different.
  EXPECT_EQ(lobby_cues_of(lobby, {}, memory), std::vector{LobbyCue{LobbyCue::kChatMessage}});
  EXPECT_TRUE(lobby_cues_of(lobby, {}, memory).empty());

  lobby.match_start = std::pair{net::LobbySettings{}, std::uint64_t{0}};
  EXPECT_EQ(lobby_cues_of(lobby, {}, memory), std::vector{LobbyCue{LobbyCue::kMatchStarting}});
  // The start is still pending, and the cue belongs to the moment it appears, so a second call
  // stays silent.
  EXPECT_TRUE(lobby_cues_of(lobby, {}, memory).empty());

  // Without a snapshot, server lines give no cue.
  CueMemory fresh;
  net::LobbyClient outside;
  apply_lobby_event(outside, said(std::nullopt, "news"));
  EXPECT_TRUE(lobby_cues_of(outside, {}, fresh).empty());
}
