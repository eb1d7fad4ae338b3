// The ghost lifecycle review: its switch-on, the seeding refusals on a small hand-made arena, and the
// whole lifecycle under the real rules of the assembled program on the shipped Keep.
#include <gtest/gtest.h>

#include "client/dev/harness/ghost_review.hpp"
#include "client/base/match_choices.hpp"
#include "client/testing/flow_app.hpp"
#include "client/testing/match_app.hpp"
#include "sim/combat_messages.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;
using test_support::MatchApp;
using test_support::Vars;

// Counting the matches, where a search would only show that one exists, lets the tests below hold
// the plugin to a single error line.
std::size_t count_logged(LogCapture& log, std::string_view level, std::string_view prefix) {
  return test_support::logged(log, level, prefix).size();
}

// Each case gets its own log and app. A refusal must show in three places at once: one error line,
// an exit with code 1, and no GhostReviewResult in the world. An accepted mode must show the
// reverse of all three.
TEST(GhostReview, SwitchOnRefusesBadModesAndConflicts) {
  struct Case {
    const char* what;
    Vars env;
    bool refused;
  };
  // The mode is matched exactly, so a capital or an empty value is refused and not read as off.
  // Among the conflicts, "0" switches the lift and fidelity knobs off, while the pool knob
  // conflicts even at "0".
  const Case cases[] = {
      {"nexus", {{"BRINDLEMAR_REVIEW_GHOST", "nexus"}}, false},
      {"denied", {{"BRINDLEMAR_REVIEW_GHOST", "denied"}}, false},
      {"a capital", {{"BRINDLEMAR_REVIEW_GHOST", "Nexus"}}, true},
      {"empty", {{"BRINDLEMAR_REVIEW_GHOST", ""}}, true},
      {"lift 0 is no conflict", {{"BRINDLEMAR_REVIEW_GHOST", "nexus"}, {"BRINDLEMAR_REVIEW_LIFT", "0"}}, false},
      {"lift 1", {{"BRINDLEMAR_REVIEW_GHOST", "nexus"}, {"BRINDLEMAR_REVIEW_LIFT", "1"}}, true},
      {"pool 0 is one", {{"BRINDLEMAR_REVIEW_GHOST", "nexus"}, {"BRINDLEMAR_REVIEW_POOL", "0"}}, true},
      {"fidelity", {{"BRINDLEMAR_REVIEW_GHOST", "denied"}, {"BRINDLEMAR_FIDELITY_REVIEW", "1"}}, true},
      {"fidelity off", {{"BRINDLEMAR_REVIEW_GHOST", "denied"}, {"BRINDLEMAR_FIDELITY_REVIEW", "0"}}, false},
      {"spell lab", {{"BRINDLEMAR_REVIEW_GHOST", "nexus"}, {"BRINDLEMAR_SPELL_LAB", "x"}}, true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    FlowApp app;
    app.add(GhostReviewPlugin{Env(c.env)});
    app.frame();
    EXPECT_EQ(count_logged(log, "error", "ghost-review: invalid mode or conflicting input/pose injector"), c.refused ? 1u : 0u)
        << c.what;
    EXPECT_EQ(app.app().exit_requested().has_value(), c.refused) << c.what;
    if (c.refused) EXPECT_EQ(app.app().exit_requested()->code, 1) << c.what;
    EXPECT_EQ(app.w().contains_resource<GhostReviewResult>(), !c.refused) << c.what;
  }
  // With no variable set the plugin must leave the app alone: no result resource and no exit.
  FlowApp off;
  off.add(GhostReviewPlugin{Env{}});
  off.frame();
  EXPECT_FALSE(off.w().contains_resource<GhostReviewResult>());
  EXPECT_FALSE(off.app().exit_requested());
}

// The square reaches 3 units each way from its centre, with the near edges inside and the far
// edges outside. Around (10, 20) that gives x from 7 up to but not including 13, and z from 17 up
// to but not including 23.
TEST(GhostReview, TheFootprintIsASixUnitSquareOpenOnItsFarSides) {
  struct Case {
    Vec3 p;
    bool in;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Height sets no limit, since y = 50 is still inside, but a height that is not a number puts the
  // point outside even when x and z fit.
  for (const Case& c : {Case{Vec3(10.0f, 50.0f, 20.0f), true}, Case{Vec3(7.0f, 0.0f, 17.0f), true},
                        Case{Vec3(13.0f, 0.0f, 20.0f), false}, Case{Vec3(10.0f, 0.0f, 23.0f), false},
                        Case{Vec3(6.99f, 0.0f, 20.0f), false}, Case{Vec3(10.0f, nan, 20.0f), false}})
    EXPECT_EQ(ghost_review::inside(c.p, 10.0f, 20.0f), c.in) << c.p.x << "," << c.p.y << "," << c.p.z;
}

// A 12 x 12 open arena (2-unit tiles from the origin) with Red's nexus at (12, 12), its node, and a
// local Red player; no rules run, so only seeding is judged.
struct SeedRun {
  // Declared before the app so that it is already capturing while the app is built, and is
  // destroyed after it.
  LogCapture log;
  FlowApp app{FlowOptions{.first = AppState::InGame}};
  ecs::Entity player, node;
  sim::MapDef map;

  // Builds a world that would seed successfully. The map stays in the fixture and is not yet given
  // to the app, so a case can spoil one part of it, or one entity, before start().
  explicit SeedRun(const std::vector<std::string>& rows = std::vector<std::string>(12, std::string(12, '.'))) {
    std::vector<std::string_view> views(rows.begin(), rows.end());
    map.id = sim::MapId::VezuviroKeep;
    map.grid = sim::TileGrid::from_rows(views, 0.0f, 0.0f);
    map.nodes = {Vec3(12.0f, 1.0f, 12.0f), Vec3(4.0f, 1.0f, 20.0f), Vec3(20.0f, 1.0f, 20.0f)};
    map.spawns = {Vec3(3.0f, 1.0f, 3.0f), Vec3(3.0f, 1.0f, 21.0f), Vec3(21.0f, 1.0f, 21.0f)};
    // Runs once the grid, nodes and spawns are all filled in; the walled case repeats it after
    // swapping the grid.
    map.prepare();
    player = app.w().spawn(LocalPlayer{}, sim::Player{}, sim::Team::Red, scene::Transform::from_xyz(3.0f, 1.0f, 3.0f),
                           sim::Velocity{}, sim::Health{100.0f, 100.0f}, sim::Power{100.0f, 100.0f, 1.0f},
                           sim::Fatigue{100.0f}, sim::Score{}, sim::MoveIntent{});
    node = app.w().spawn(sim::BiasNode{.team = sim::Team::Red, .id = 0});
  }
  // Whatever a case changes must be changed before this call. Three frames are enough for the
  // seeding, its first observation and the exit that a failure brings.
  void start(const char* mode = "nexus") {
    app.app().insert_resource(map);
    app.add(GhostReviewPlugin{Env(Vars{{"BRINDLEMAR_REVIEW_GHOST", mode}})});
    app.frame(3);
  }
  const GhostReviewResult& result() { return app.w().resource<GhostReviewResult>(); }
};

// Each case breaks one thing in an arena that otherwise seeds, and expects the reason that belongs
// to it. A duplicate node and a dead node share one reason, because both leave no single living
// nexus to use.
TEST(GhostReview, SeedingRefusesAFixtureItCannotTrust) {
  struct Case {
    const char* what;
    std::function<void(SeedRun&)> change;
    std::string reason;
  };
  std::vector<std::string> walled(12, std::string(12, '.'));
  // The nexus at (12, 12) is the corner shared by tiles 5 and 6, and its footprint runs from 9 to
  // 15, through tiles 4 to 7. Walling tiles 5 and 6 along each of the four sides shuts the
  // straight ways in and leaves the corners open.
  for (int i : {5, 6}) walled[4][i] = walled[7][i] = walled[i][4] = walled[i][7] = '#';
  const Case cases[] = {
      {"a second canonical node", [](SeedRun& r) { r.app.w().spawn(sim::BiasNode{.team = sim::Team::Red, .id = 0}); },
       "missing-duplicate-or-initially-dead-canonical-nexus"},
      {"a node already down", [](SeedRun& r) { r.app.w().get_mut<sim::BiasNode>(r.node)->bias = 0; },
       "missing-duplicate-or-initially-dead-canonical-nexus"},
      {"a walled footprint", [&](SeedRun& r) {
         std::vector<std::string_view> views(walled.begin(), walled.end());
         r.map.grid = sim::TileGrid::from_rows(views, 0.0f, 0.0f);
         r.map.prepare();
       }, "no-validated-outside-to-canonical-footprint-walk"},
      {"no grid", [](SeedRun& r) { r.map.grid.reset(); }, "source-map-without-grid"},
      {"the duel arena", [](SeedRun& r) { r.map.id = sim::MapId::DuelArena; }, "unsupported-source-map"},
      {"a dead player", [](SeedRun& r) { r.app.w().get_mut<sim::Health>(r.player)->current = 0.0f; },
       "stale-or-invalid-initial-local-life"},
      {"the avatar gallery", [](SeedRun& r) { r.app.app().insert_resource(AvatarLab{}); },
       "conflicting-cli-avatar-or-spell-lab"},
  };
  for (const Case& c : cases) {
    // A fresh run for each case, because a run keeps its first failure and would hide the next
    // one.
    SeedRun run;
    c.change(run);
    run.start();
    EXPECT_EQ(run.result().failure, c.reason) << c.what;
    EXPECT_EQ(run.app.app().exit_requested()->code, 1) << c.what;
    EXPECT_EQ(count_logged(run.log, "error", "ghost-review-result: "), 1u) << c.what;
  }
}

// Follows one good seeding through to the failure that must come next, since no rules run here to
// count the death. It then checks that the first failure is final.
TEST(GhostReview, SeedingPlacesTheWalkNearestTheSpawnAndAFailureIsRecordedOnce) {
  SeedRun run;
  run.start();
  const GhostReviewResult& r = run.result();
  // The seed expected below has z = 8.25, which is 3.75 from the nexus and 0.75 outside the
  // footprint's edge at 9, so the ghost has to walk in.
  ASSERT_TRUE(r.player);
  // (0,0,-1) and (-1,0,0) are as near the spawn at (3, 3); the first in order wins.
  EXPECT_EQ(r.seed, Vec3(12.0f, 1.0f, 8.25f));
  // The sign of the zero matters: atan2(-0, -1) is minus pi, while a positive zero would give plus
  // pi and fail the comparison.
  EXPECT_FLOAT_EQ(r.yaw, std::atan2(-0.0f, -1.0f));
  const auto lines = test_support::logged(run.log, "info", "ghost-review-result: ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"event\":\"setup\""), std::string::npos);
  EXPECT_NE(lines[0].find("; isolated_bot_projectiles=0"), std::string::npos);
  EXPECT_NE(lines[1].find("\"state\":\"FAILED\""), std::string::npos) << "the failure's own exit";
  EXPECT_NE(lines[1].find("; app_exit=Error(1)"), std::string::npos);
  // Without the rules the seeding death is never counted: the observation fails, once.
  EXPECT_EQ(r.failure, "death-was-not-counted-exactly-once");
  // A later reason must neither replace the first nor log another error, even after more frames.
  ghost_review::fail(run.app.w(), "a second reason");
  run.app.frame(5);
  EXPECT_EQ(r.failure, "death-was-not-counted-exactly-once");
  EXPECT_EQ(count_logged(run.log, "error", "ghost-review-result: "), 1u);
}

// Neither map nor player exists, so seeding can never begin. Frames of one second bring the
// deadline within reach: it has not passed after 29 frames and must have passed after 31.
TEST(GhostReview, NothingToSeedFailsAtTheStartupDeadline) {
  LogCapture log;
  FlowApp app{FlowOptions{.first = AppState::InGame, .frame_ns = 1'000'000'000}};
  app.add(GhostReviewPlugin{Env(Vars{{"BRINDLEMAR_REVIEW_GHOST", "nexus"}})});
  app.frame(29);
  EXPECT_FALSE(app.app().exit_requested());
  app.frame(2);
  EXPECT_EQ(app.w().resource<GhostReviewResult>().failure, "fixture-not-ready-before-startup-deadline");
}

// The assembled program in a quick-start match on the Keep, one fixed step per frame.
struct LifecycleRun {
  LogCapture log;
  MatchApp match;
  // The mode joins the extra variables inside the initialiser because the match needs the whole
  // set when it is built. An entry already present under that name would be kept, as emplace does
  // not overwrite.
  explicit LifecycleRun(const char* mode, Vars extra = {})
      : match({"--quickstart", "--map", "keep"}, [&] {
          extra.emplace("BRINDLEMAR_REVIEW_GHOST", mode);
          return extra;
        }()) {}
  GhostReviewResult& result() { return match.w().resource<GhostReviewResult>(); }
  // Steps until the review completes or fails, at most `frames`.
  void run(int frames = 60 * 32) {
    // The default limit is 1920 steps. Stopping at a failure keeps its reason for the test to
    // print; running out of steps leaves both flags unset, so a check for completion fails.
    for (int i = 0; i < frames && !result().complete && !result().failure; ++i) match.app->update();
  }
  // Lists the event names in the order they were logged. The 9 is the length of the key with its
  // colon and opening quote, so "event":"setup" yields setup. Error lines are not included.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const std::string& line : test_support::logged(log, "info", "ghost-review-result: ")) {
      const auto at = line.find("\"event\":\"");
      out.push_back(line.substr(at + 9, line.find('"', at + 9) - at - 9));
    }
    return out;
  }
};

// The event list is compared whole, so a missing, repeated or reordered stage fails the test as
// surely as a wrong one.
TEST(GhostReview, NexusModeWalksTheGhostInAndTheRulesRaiseIt) {
  LifecycleRun run("nexus");
  run.run();
  // The reason is read only when the assertion fails, which is just when it holds a value.
  ASSERT_FALSE(run.result().failure) << *run.result().failure;
  EXPECT_TRUE(run.result().complete);
  EXPECT_EQ(run.events(), (std::vector<std::string>{"setup", "released-waiting", "released-wait-observed",
                                                    "walked-contact", "raised-reset"}));
  const auto samples = test_support::logged(run.log, "info", "ghost-review-sample: ");
  ASSERT_FALSE(samples.empty());
  // Sampling has to begin at the moment of seeding, with the ghost frozen and its timer already
  // holding a value, and has to go on until the raise.
  EXPECT_NE(samples[0].find("\"elapsed_fixed\":0.0,"), std::string::npos) << samples[0];
  EXPECT_NE(samples[0].find("\"phase\":\"frozen\""), std::string::npos) << samples[0];
  EXPECT_EQ(samples[0].find("\"timer\":null"), std::string::npos) << samples[0];
  EXPECT_NE(samples.back().find("\"phase\":\"raised\""), std::string::npos);
  // One more step gives a late exit the chance to appear; a completed review leaves the ending to
  // the timed exit.
  run.match.app->update();
  EXPECT_FALSE(run.match.app->exit_requested()) << "completion writes no exit";
}

TEST(GhostReview, DeniedModeNeedsAnUnbrokenSecondInside) {
  LifecycleRun run("denied");
  run.run();
  ASSERT_FALSE(run.result().failure) << *run.result().failure;
  EXPECT_TRUE(run.result().complete);
  EXPECT_EQ(run.events().back(), "denied-observed");
  // Still holding Respawning at completion is what sets this ending apart from the nexus run,
  // which ends with a raise.
  EXPECT_TRUE(run.match.w().has<sim::Respawning>(*run.result().player)) << "never raised";
}

TEST(GhostReview, ADeniedGhostThatIsRaisedAnywayFails) {
  LifecycleRun run("denied");
  // Stops at contact, before the denial has been observed, because the false raise below must fall
  // between the two.
  for (int i = 0; i < 60 * 32 && !run.result().contact && !run.result().failure; ++i) run.match.app->update();
  ASSERT_TRUE(run.result().contact) << run.result().failure.value_or("");
  // A raise the destroyed nexus should have denied.
  const ecs::Entity ghost = *run.result().player;
  // Imitates a raise by hand: the respawn state goes and health is filled. The review must report
  // it within five steps.
  run.match.w().remove<sim::Respawning>(ghost);
  run.match.w().get_mut<sim::Health>(ghost)->current = 100.0f;
  run.run(5);
  EXPECT_EQ(run.result().failure, "unobserved-or-incorrect-ordinary-raise-resource-reset");
}

TEST(GhostReview, AShortTimerOrAnEndedMatchFailsTheLifecycle) {
  {
    LifecycleRun run("nexus");
    // The player is recorded once seeding has succeeded, so the change below reaches a ghost that
    // the review is already following.
    for (int i = 0; i < 600 && !run.result().player; ++i) run.match.app->update();
    ASSERT_TRUE(run.result().player);
    // Cutting the timer short releases the ghost earlier than the review expects, and it must fail
    // at that transition.
    run.match.w().get_mut<sim::Respawning>(*run.result().player)->remaining = 1.0f;
    run.run();
    EXPECT_EQ(run.result().failure, "invalid-freeze-to-released-dead-transition");
  }
  {
    LifecycleRun run("nexus");
    for (int i = 0; i < 600 && !run.result().player; ++i) run.match.app->update();
    run.match.app->update();
    // The match ends under a review that is already under way, and the review must fail on the
    // changed context instead of waiting on.
    run.match.w().resource<sim::MatchState>().phase = sim::MatchPhase::Ended{};
    run.run(5);
    EXPECT_EQ(run.result().failure, "map-team-player-or-canonical-nexus-context-changed");
  }
}

TEST(GhostReview, TheTimedExitSucceedsOnlyOnACompleteRun) {
  // The loop below has no limit of its own; it relies on this variable to end the run, as
  // completion asks for no exit.
  LifecycleRun run("nexus", {{"BRINDLEMAR_EXIT_AFTER", "20"}});
  while (!run.match.app->exit_requested()) run.match.app->update();
  EXPECT_TRUE(run.match.app->exit_requested()->is_success());
  const auto timed = test_support::logged(run.log, "info", "ghost-review-result: ");
  // Guards the index of the last line but one. The timed exit must be recorded just before the
  // app's exit, which carries the final state.
  ASSERT_GE(timed.size(), 2u);
  EXPECT_NE(timed[timed.size() - 2].find("\"event\":\"timed-exit\""), std::string::npos);
  EXPECT_NE(timed.back().find("\"event\":\"app-exit\""), std::string::npos);
  EXPECT_NE(timed.back().find("\"state\":\"COMPLETE\""), std::string::npos);
  EXPECT_NE(timed.back().find("; app_exit=Success"), std::string::npos);
}

}  // namespace
}  // namespace brindlemar::client
