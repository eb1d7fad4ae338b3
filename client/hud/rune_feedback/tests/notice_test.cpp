// The rune-cap notice: which refusals and server notices raise it, how it fades in real time, what
// hides it at once, and its nodes' life with the match.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "client/hud/rune_feedback/notice.hpp"
#include "client/hud/rune_feedback/plugin.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using namespace rune_feedback;
namespace eui = engine::ui;
using test_support::FlowApp;
using test_support::FlowOptions;

// Frame times are given in nanoseconds, so this turns the tests' milliseconds into them.
constexpr std::uint64_t kMs = 1'000'000;

// The tests' world: an app that starts in the menu with 10 ms frames and has one living local
// player. The helpers post messages or change state, and nothing reacts to them until a frame
// runs, so each is followed by wait() or frame().
struct Match {
  FlowApp app{FlowOptions{.first = AppState::Menu, .frame_ns = 10 * kMs}};
  ecs::Entity player;

  // The pause flag, the match state and the player are put in place before enter(), so they
  // already exist when the first in-match frames run.
  Match() {
    app.add(RuneFeedbackPlugin{});
    app.w().insert_resource(Paused{});
    app.w().insert_resource(sim::MatchState{});
    player = app.w().spawn(LocalPlayer{}, sim::Health{100.0f, 100.0f});
    enter();
  }
  void enter() {
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame(2);
  }
  void leave() {
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
    app.frame(2);
  }
  void refuse(ecs::Entity caster) { app.w().write_message(sim::RuneCapReached{caster, 3}); }
  void notice(std::uint64_t id, std::uint8_t limit) { app.w().write_message(net::RuneCapNotice{id, limit}); }
  void go_online() { app.w().spawn(netcode::ClientMarker{}, netcode::Connected{}); }
  // One frame that lasts `ms` of real time.
  void wait(std::uint64_t ms) {
    app.set_frame_time(ms * kMs);
    app.frame();
  }
  // Gives the placeholder when there isn't exactly one notice. text(), alpha() and shown() look up
  // components on the result without a check, so they need a match that has been entered and not
  // left.
  ecs::Entity node() {
    auto e = ecs::query<ecs::Entity, ecs::With<RuneNotice>>(app.w()).single();
    return e ? *e : ecs::Entity::PLACEHOLDER;
  }
  std::string text() { return app.w().get<eui::Text>(node())->value; }
  float alpha() { return app.w().get<eui::TextColor>(node())->color.a; }
  // A notice counts as hidden when either its text is empty or its colour is fully clear.
  bool shown() { return !text().empty() && alpha() > 0.0f; }
};

// The bot has health but no LocalPlayer marker, so the two refusals differ only in who cast.
TEST(RuneCapNotice, OfflineOnlyTheLocalPlayersRefusalRaisesIt) {
  Match m;
  const ecs::Entity bot = m.app.w().spawn(sim::Health{100.0f, 100.0f});
  m.refuse(bot);
  m.wait(10);
  EXPECT_FALSE(m.shown()) << "a bot's refusal";
  m.refuse(m.player);
  m.wait(10);
  EXPECT_EQ(m.text(), "You have cast too many Runes");
  EXPECT_FLOAT_EQ(m.alpha(), 1.0f);
  const auto colour = m.app.w().get<eui::TextColor>(m.node())->color;
  // kNoticeColour has zero alpha, so the live colour's alpha is cleared first and the comparison
  // covers red, green and blue alone.
  EXPECT_EQ(colour.with_alpha(0.0f), kNoticeColour);
}

// The raise takes the time of the frame that reads it, so the first 10 ms wait isn't part of the
// fade. After 700 ms more, the opacity is 1 - 700/1400 = 0.5.
TEST(RuneCapNotice, FadesOverOnePointFourSecondsFromTheLastRaise) {
  Match m;
  m.refuse(m.player);
  m.wait(10);
  m.wait(700);
  EXPECT_NEAR(m.alpha(), 0.5f, 1e-6f) << "0.7 s after the raise";
  m.wait(700);
  EXPECT_EQ(m.text(), "") << "at exactly 1.4 s";
  EXPECT_EQ(m.alpha(), 0.0f);

  // Raised again 1 s later, it lasts until 1.4 s after the second raise.
  m.refuse(m.player);
  m.wait(10);
  m.wait(1000);
  m.refuse(m.player);
  m.wait(10);
  // This is 2400 ms after the first raise, well past its end at 1400, so a notice still showing
  // proves that the second raise restarted the clock. The last 10 ms then reach exactly 1400.
  m.wait(1390);
  EXPECT_TRUE(m.shown()) << "1.39 s after the second raise";
  m.wait(10);
  EXPECT_FALSE(m.shown());
}

TEST(RuneCapNotice, OpacityFollowsTheRealClock) {
  struct Case {
    std::uint64_t ns;
    std::optional<float> opacity;
  };
  // The fade is linear: at 1300 ms it gives 1 - 1300/1400 = 1/14, about 0.0714286. Once nothing is
  // left to draw, the result is no value instead of zero.
  const Case cases[] = {{0, 1.0f},
                        {700 * kMs, 0.5f},
                        {1'300'000'000, 0.0714286f},
                        {1'399'999'999, std::nullopt},  // rounds to exactly 0 in 32 bits
                        {1'400'000'000, std::nullopt},
                        {5'000'000'000, std::nullopt}};
  for (const Case& c : cases) {
    const auto got = notice_opacity(c.ns);
    // Asserts rather than expects, so that *c.opacity below is read only when both sides hold a
    // value.
    ASSERT_EQ(got.has_value(), c.opacity.has_value()) << c.ns;
    if (got) {
      EXPECT_NEAR(*got, *c.opacity, 1e-6f) << c.ns;
    }
  }
}

// Each case raises a notice, suppresses it, sends another refusal meanwhile and then lifts the
// suppression. Nothing may show from the second step on, so a refusal that arrives during
// suppression is used up, not kept for later.
TEST(RuneCapNotice, HiddenAtOnceBySuppressionAndTheMessagesAreLost) {
  struct Case {
    const char* what;
    std::function<void(Match&)> suppress;
    std::function<void(Match&)> restore;
  };
  // NaN fails every ordered comparison, so its case pins down that such a health counts as not
  // alive. The ended match has nothing to restore, and its last checks look at the same suppressed
  // state again.
  const Case cases[] = {
      {"pause", [](Match& m) { m.app.w().resource_mut<Paused>()->value = true; },
       [](Match& m) { m.app.w().resource_mut<Paused>()->value = false; }},
      {"death", [](Match& m) { m.app.w().get_mut<sim::Health>(m.player)->current = 0.0f; },
       [](Match& m) { m.app.w().get_mut<sim::Health>(m.player)->current = 100.0f; }},
      {"health NaN", [](Match& m) { m.app.w().get_mut<sim::Health>(m.player)->current = std::numeric_limits<float>::quiet_NaN(); },
       [](Match& m) { m.app.w().get_mut<sim::Health>(m.player)->current = 100.0f; }},
      {"respawning", [](Match& m) { m.app.w().insert(m.player, sim::Respawning{2.0f}); },
       [](Match& m) { m.app.w().remove<sim::Respawning>(m.player); }},
      {"match ended", [](Match& m) { m.app.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{}; },
       [](Match&) {}},
  };
  for (const Case& c : cases) {
    Match m;
    m.refuse(m.player);
    m.wait(10);
    ASSERT_TRUE(m.shown()) << c.what;
    c.suppress(m);
    m.wait(10);
    EXPECT_FALSE(m.shown()) << c.what << " hides a showing notice";
    m.refuse(m.player);
    m.wait(10);
    EXPECT_FALSE(m.shown()) << c.what << ": a refusal meanwhile shows nothing";
    c.restore(m);
    m.wait(10);
    EXPECT_FALSE(m.shown()) << c.what << ": lifting it brings nothing back";
    // An empty shown_at means the raise itself was forgotten; a notice that was only drawn clear
    // would still hold its time.
    EXPECT_FALSE(m.app.w().get<RuneNotice>(m.node())->shown_at) << c.what;
  }
}

// The notice remembers which living player it serves: none while Respawning is present, and the
// same entity again once it is removed. That change alone must not show anything.
TEST(RuneCapNotice, RespawnStoresTheNewLiveSelfHidden) {
  Match m;
  m.app.w().insert(m.player, sim::Respawning{1.0f});
  m.wait(10);
  EXPECT_FALSE(m.app.w().get<RuneNotice>(m.node())->player);
  m.app.w().remove<sim::Respawning>(m.player);
  m.wait(10);
  EXPECT_EQ(m.app.w().get<RuneNotice>(m.node())->player, m.player);
  EXPECT_FALSE(m.shown());
}

// Serial 0 and limits outside 1 to 9 are refused; the two accepted cases sit at the ends of that
// range.
TEST(RuneCapNotice, OnlineOnlyWellFormedServerNoticesCount) {
  struct Case {
    std::uint64_t id;
    std::uint8_t limit;
    bool shown;
  };
  const Case cases[] = {{0, 3, false}, {7, 0, false}, {7, 10, false}, {7, 1, true}, {7, 9, true}};
  for (const Case& c : cases) {
    Match m;
    m.go_online();
    // One frame passes first, so the connection is noticed before the message comes; connecting
    // hides the notice by itself, as a later test shows.
    m.wait(10);
    m.notice(c.id, c.limit);
    m.wait(10);
    EXPECT_EQ(m.shown(), c.shown) << "serial " << c.id << ", limit " << int(c.limit);
  }
  Match m;
  m.go_online();
  m.wait(10);
  m.refuse(m.player);
  m.wait(10);
  EXPECT_FALSE(m.shown()) << "the local rules' refusal while connected";
}

// Raises come from the local rules offline and from the server online, and one from the old source
// doesn't outlive the switch.
TEST(RuneCapNotice, ConnectingHidesAShowingNotice) {
  Match m;
  m.refuse(m.player);
  m.wait(10);
  ASSERT_TRUE(m.shown());
  m.go_online();
  m.wait(10);
  EXPECT_FALSE(m.shown());
}

TEST(RuneCapNotice, LeavingTheMatchRemovesTheNodesAndReenteringBuildsThemHidden) {
  Match m;
  m.refuse(m.player);
  m.wait(10);
  ASSERT_TRUE(m.shown());
  m.leave();
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<RuneNotice>>(m.app.w()).count()), 0u);
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<RuneFeedbackCanvas>>(m.app.w()).count()), 0u);
  m.refuse(m.player);  // arrives while no notice exists: dropped
  m.app.frame(2);
  m.enter();
  // Exactly one canvas shows that entering again didn't stack a second set of nodes on the first.
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<RuneFeedbackCanvas>>(m.app.w()).count()), 1u);
  EXPECT_FALSE(m.shown());
}

// Compares change ticks rather than values, since a write of the same value would still mark the
// component as changed. The first wait lets the new nodes settle before the ticks are taken.
TEST(RuneCapNotice, AnUnchangedNoticeWritesNothing) {
  Match m;
  m.wait(10);
  const ecs::Entity node = m.node();
  const auto before_text = m.app.w().component_ticks<eui::Text>(node)->changed;
  const auto before_colour = m.app.w().component_ticks<eui::TextColor>(node)->changed;
  m.wait(10);
  m.wait(10);
  EXPECT_EQ(m.app.w().component_ticks<eui::Text>(node)->changed, before_text);
  EXPECT_EQ(m.app.w().component_ticks<eui::TextColor>(node)->changed, before_colour);
}

}  // namespace
}  // namespace brindlemar::client
