// The inactivity time-out: its thresholds and countdown text, what counts as input, which matches
// are watched, and the notice in the menu.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "client/flow/inactivity.hpp"
#include "client/testing/flow_app.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using test_support::FlowApp;
using test_support::FlowOptions;

constexpr std::uint64_t kSec = 1'000'000'000;
// About 1/60 s in nanoseconds: short enough that a few such frames never add up to a second of
// idling.
constexpr std::uint64_t kFrame = 16'666'667;

// A running match with one local player and the inactivity watch on it. Tests move time forward
// with idle() and read the result from the resource, the warning nodes and the requested state.
struct Watch {
  FlowApp app;
  ecs::Entity player;

  explicit Watch(sim::MapId map = sim::MapId::VezuviroKeep, UVec2 window = {1280, 720})
      : app(FlowOptions{.first = AppState::Menu, .window = window}) {
    app.add(InactivityPlugin{});
    // The arena and the player are in place before the match is entered, since both are needed for
    // a match to be watched.
    set_map(map);
    player = app.w().spawn(LocalPlayer{}, sim::Player{});
    app.set_focus(true);
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    // Lets the requested transition take effect and the watch begin before a test makes its first
    // long frame.
    app.frame(2);
  }
  void set_map(sim::MapId id) {
    sim::MapDef def;
    def.id = id;
    app.w().insert_resource(std::move(def));
  }
  // One frame that lasts `secs` of real time, with whatever input was queued for it.
  void idle(std::uint64_t secs) {
    // The whole span passes in one update, so a test can jump over a threshold. The short frame
    // time is restored afterwards, so later frames add almost nothing.
    app.set_frame_time(secs * kSec);
    app.frame();
    app.set_frame_time(kFrame);
  }
  const Inactivity& state() { return app.w().resource<Inactivity>(); }
  // No record at all also reads as not warned, so tests that care about the difference check idle
  // itself.
  bool warned() { return state().idle && state().idle->warned; }
  bool panel_shown() {
    auto panel = ecs::query<const scene::Visibility&, ecs::With<WarningPanel>>(app.w()).single();
    return panel && *panel != scene::Visibility::Hidden;
  }
  std::string text() {
    auto t = ecs::query<const eui::Text&, ecs::With<WarningText>>(app.w()).single();
    return t ? t->value : "";
  }
  std::size_t notices() { return ecs::query<ecs::Entity, ecs::With<TimeoutNotice>>(app.w()).count(); }
};

TEST(Inactivity, WarnsAtFifteenMinutesAndLeavesAtTwenty) {
  struct Case {
    std::uint64_t idle;
    bool warned;
    const char* countdown;  // the end of the warning text; empty when hidden
    bool leaves;
  };
  // The rows sit on both sides of 15 * 60 = 900 and 20 * 60 = 1200 seconds. At 1000 there are 200
  // seconds left, shown as 3:20.
  const Case cases[] = {
      {899, false, "", false},
      {900, true, "Leaving match in 5:00", false},
      {1000, true, "Leaving match in 3:20", false},
      {1199, true, "Leaving match in 0:01", false},
      {1200, false, "", true},
      {5000, false, "", true},
  };
  for (const auto& c : cases) {
    // A fresh app for each row, so the idle times do not add up.
    Watch t;
    t.idle(c.idle);
    // A single jump to 1200 or beyond leaves without having warned first, which is why flag and
    // panel are expected off in those rows.
    EXPECT_EQ(t.warned(), c.warned) << c.idle;
    EXPECT_EQ(t.panel_shown(), c.warned) << c.idle;
    if (c.warned) {
      EXPECT_EQ(t.text(), std::string("You have been inactive for 15 minutes.\nUse a key or mouse to stay. ") +
                              c.countdown)
          << c.idle;
    }
    // The change of state is only requested in this frame; the next one carries it out.
    EXPECT_EQ(t.app.requested() == AppState::Menu, c.leaves) << c.idle;
  }
}

TEST(Inactivity, TheCountdownTextAtItsEdges) {
  const std::string head = "You have been inactive for 15 minutes.\nUse a key or mouse to stay. Leaving match in ";
  EXPECT_EQ(warning_text(900), head + "5:00");
  // 1200 - 1139 = 61 seconds, so the seconds are padded to two digits. Past 1200 the remainder
  // stays at zero, and the function itself does not ask whether the warning is due.
  EXPECT_EQ(warning_text(1139), head + "1:01");
  EXPECT_EQ(warning_text(1199), head + "0:01");
  EXPECT_EQ(warning_text(1200), head + "0:00");
  EXPECT_EQ(warning_text(4000), head + "0:00");
  EXPECT_EQ(warning_text(0), head + "20:00");
}

TEST(Inactivity, TheWarningAndTheLeavingAreLoggedOnce) {
  ::test_support::LogCapture log;
  Watch t(sim::MapId::DiderGlacier);
  const std::string player = std::to_string(t.player.to_bits());
  // Three frames: the first crosses 900, the second is already warned and must log nothing more,
  // and the third brings the sum to 950 + 10 + 250 = 1210 and leaves.
  t.idle(950);
  t.idle(10);
  t.idle(250);
  std::vector<std::string> ours;
  // Keeps only the watch's own lines, so other logging cannot upset the comparison.
  for (const auto& line : log.lines())
    if (line.find("inactivity: ") != std::string::npos) ours.push_back(line);
  EXPECT_EQ(ours, (std::vector<std::string>{
                      "|info|inactivity: You have been inactive for 15 minutes; map=DiderGlacier, player=" + player,
                      "|info|inactivity: leaving ordinary source match; map=DiderGlacier, player=" + player +
                          ", idle_seconds=1210",
                  }));
}

TEST(Inactivity, AfterATimeOutTheMenuSaysSoOnce) {
  Watch t;
  t.idle(1200);
  // idle() ended with the request for the menu; this frame enters it and spawns the notice.
  t.app.frame();
  EXPECT_EQ(t.app.state(), AppState::Menu);
  EXPECT_EQ(t.notices(), 1u);
  const auto* notice = t.app.w().get<eui::Text>(*ecs::query<ecs::Entity, ecs::With<TimeoutNotice>>(t.app.w()).single());
  EXPECT_EQ(notice->value, "You were timed out due to inactivity.");
  EXPECT_FALSE(t.state().idle.has_value());

  // A later visit to the menu says nothing.
  t.app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
  t.app.frame();
  EXPECT_EQ(t.notices(), 0u);
  t.app.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  t.app.frame();
  EXPECT_EQ(t.notices(), 0u);
}

TEST(Inactivity, ANewMatchBeforeTheMenuDropsThePendingNotice) {
  Watch t;
  t.idle(1200);
  // Something else asks for a fresh match before the menu is reached.
  t.app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
  t.app.frame();
  // The later request took the place of the one for the menu, and entering the match cleared the
  // flag, so the menu visit below has nothing to announce.
  EXPECT_FALSE(t.state().notice_pending);
  t.app.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  t.app.frame();
  EXPECT_EQ(t.notices(), 0u);
}

TEST(Inactivity, OnlyOrdinaryArenasWithOneLocalPlayerInARunningMatchAreWatched) {
  struct Case {
    const char* what;
    sim::MapId map;
    std::function<void(Watch&)> setup;
    bool watched;
  };
  const auto none = [](Watch&) {};
  const Case cases[] = {
      {"keep", sim::MapId::VezuviroKeep, none, true},
      {"temple", sim::MapId::VadarovoTemple, none, true},
      {"ruins", sim::MapId::RorivuzeziRuins, none, true},
      {"glacier", sim::MapId::DiderGlacier, none, true},
      {"keep lab", sim::MapId::VezuviroKeepLab, none, true},
      {"demo", sim::MapId::DemoArena, none, false},
      {"duel", sim::MapId::DuelArena, none, false},
      {"no local player", sim::MapId::VezuviroKeep, [](Watch& t) { t.app.w().despawn(t.player); }, false},
      {"two local players", sim::MapId::VezuviroKeep,
       [](Watch& t) { t.app.w().spawn(LocalPlayer{}, sim::Player{}); }, false},
      {"a local player that is not a player", sim::MapId::VezuviroKeep,
       [](Watch& t) { t.app.w().remove<sim::Player>(t.player); }, false},
      {"no arena", sim::MapId::VezuviroKeep, [](Watch& t) { t.app.w().remove_resource<sim::MapDef>(); }, false},
      {"an ended match", sim::MapId::VezuviroKeep,
       [](Watch& t) { t.app.w().insert_resource(sim::MatchState{sim::MatchPhase::Ended{}}); }, false},
      {"a running match", sim::MapId::VezuviroKeep, [](Watch& t) { t.app.w().insert_resource(sim::MatchState{}); },
       true},
  };
  for (const auto& c : cases) {
    Watch t(c.map);
    c.setup(t);
    // A short frame lets the watch see what setup changed before the long one is counted.
    t.app.frame();
    // Far beyond 1200, so one frame is enough for a watched match to ask for the menu.
    t.idle(5000);
    EXPECT_EQ(t.app.requested() == AppState::Menu, c.watched) << c.what;
    // A watched match still has its record here because the requested change has not been carried
    // out yet.
    EXPECT_EQ(t.state().idle.has_value(), c.watched) << c.what;
  }
}

TEST(Inactivity, AnEndedMatchRemovesTheRecord) {
  Watch t;
  t.idle(950);
  ASSERT_TRUE(t.warned());
  // Ends the match with the warning already up, so both the record and the visible panel have to
  // go.
  t.app.w().insert_resource(sim::MatchState{sim::MatchPhase::Ended{}});
  t.app.frame();
  EXPECT_FALSE(t.state().idle.has_value());
  EXPECT_FALSE(t.panel_shown());
  t.idle(5000);
  EXPECT_FALSE(t.app.requested().has_value());
}

TEST(Inactivity, WhatCountsAsInput) {
  using window::ButtonState;
  using window::KeyCode;
  using window::MouseButton;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case starts from a warning at 950 seconds, so input that counts shows itself by taking
  // the warning away.
  struct Case {
    const char* what;
    bool focused;
    std::function<void(Watch&)> input;
    bool counts;
  };
  // Without a target the key goes to the app's own window; the placeholder entity stands for a
  // different one.
  const auto key_to = [](std::optional<ecs::Entity> target) {
    return [target](Watch& t) {
      auto m = window::KeyboardInput::press(KeyCode::KeyW);
      m.window = target ? *target : t.app.window();
      t.app.w().write_message(m);
    };
  };
  const auto wheel = [](float x, float y) {
    return [x, y](Watch& t) {
      t.app.w().write_message(window::MouseWheel{window::MouseScrollUnit::Line, x, y, t.app.window()});
    };
  };
  // Unlike the key and wheel messages, motion is built without a window, and the cases expect it
  // to count only with focus.
  const auto motion = [](float x, float y) {
    return [x, y](Watch& t) { t.app.w().write_message(window::MouseMotion{Vec2(x, y)}); };
  };
  const auto click = [](Watch& t) { t.app.mouse(MouseButton::Right); };
  const Case cases[] = {
      {"a key to the window", true, key_to(std::nullopt), true},
      {"a key to the window without focus", false, key_to(std::nullopt), true},
      {"a key to another window", false, key_to(ecs::Entity::PLACEHOLDER), false},
      {"a mouse button without focus", false, click, true},
      {"a wheel turn", true, wheel(0, 1), true},
      {"a wheel message of zero", true, wheel(0, 0), false},
      {"a wheel message that is not finite", true, wheel(nan, 1), false},
      {"mouse motion", true, motion(3, 0), true},
      {"mouse motion without focus", false, motion(3, 0), false},
      {"zero mouse motion", true, motion(0, 0), false},
      {"infinite mouse motion", true, motion(std::numeric_limits<float>::infinity(), 0), false},
  };
  for (const auto& c : cases) {
    Watch t;
    t.idle(950);
    ASSERT_TRUE(t.warned()) << c.what;
    t.app.set_focus(c.focused);
    c.input(t);
    // A short frame, so input that does not count leaves the time just above 950 and the warning
    // up.
    t.app.frame();
    EXPECT_EQ(!t.warned(), c.counts) << c.what;
    EXPECT_EQ(!t.panel_shown(), c.counts) << c.what;
  }
}

TEST(Inactivity, AKeyHeldDownCountsOnEveryFrameWithFocus) {
  for (const bool focused : {true, false}) {
    Watch t;
    // Pressed and never released: during the long frame no new message arrives, and only the held
    // state can count as input.
    t.app.key(window::KeyCode::KeyW);
    t.app.frame();
    t.app.set_focus(focused);
    t.idle(1000);
    EXPECT_EQ(t.warned(), !focused) << focused;
  }
}

TEST(Inactivity, InputRestartsTheFifteenMinutes) {
  Watch t;
  t.idle(950);
  t.app.key(window::KeyCode::KeyW);
  t.app.frame();
  // Released, and focus dropped below, so that a held key cannot go on restarting the time.
  t.app.key(window::KeyCode::KeyW, false);
  t.app.frame();
  t.app.set_focus(false);
  t.idle(899);
  EXPECT_FALSE(t.warned());
  // 899 + 1 reaches 900 counted from the key, not from the start of the match.
  t.idle(1);
  EXPECT_TRUE(t.warned());
}

TEST(Inactivity, AnotherArenaOrPlayerStartsAFreshWatch) {
  Watch t;
  t.idle(800);
  t.set_map(sim::MapId::DiderGlacier);
  t.app.frame();
  // 800 + 200 would pass 900 if the watch had carried on across the change of arena.
  t.idle(200);
  EXPECT_FALSE(t.warned());

  t.app.w().despawn(t.player);
  t.app.w().spawn(LocalPlayer{}, sim::Player{});
  t.app.frame();
  // Likewise 200 + 899 would warn if the new player inherited the old one's time.
  t.idle(899);
  EXPECT_FALSE(t.warned());
}

TEST(Inactivity, TheCanvasesFitTheWindowLikeThePause) {
  Watch t(sim::MapId::VezuviroKeep, {320, 240});
  t.app.frame();
  const auto canvas = *ecs::query<ecs::Entity, ecs::With<InactivityCanvas>>(t.app.w()).single();
  // The canvas keeps its 640 by 480 design size and is scaled instead: 320 / 640 = 0.5.
  EXPECT_EQ(t.app.w().get<eui::Node>(canvas)->width, eui::px(640));
  EXPECT_EQ(t.app.w().get<eui::Node>(canvas)->height, eui::px(480));
  EXPECT_FLOAT_EQ(t.app.w().get<eui::UiTransform>(canvas)->scale.x, 0.5f);
}

}  // namespace
}  // namespace brindlemar::client
