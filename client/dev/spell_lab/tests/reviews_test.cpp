// The protection and local bleeding reviews on a bare world, system by system: the protection
// verdict and its grace second, which buffs count, the lifecycle rune step, the tracking camera's
// last point, the wall summary; the bleeding review's readiness, admission, persistence, expiry and
// its deadline.
#include <gtest/gtest.h>

#include <fstream>

#include "client/camera/camera.hpp"
#include "client/match/countdown.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "client/dev/spell_lab/tests/lab_world.hpp"
#include "client/testing/support.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_lab {
namespace {

using namespace engine;
using data::SpellKind;
using test_support::LabWorld;
using test_support::spell;

// Calls the review systems one at a time on a small world whose clock, health, effects and
// messages the test sets itself. ProtectionWorld and BleedingWorld register the message types and
// insert the resources for their reviews, and add helpers that stage a situation. A test stages a
// state, calls a system and reads the result from components, the review resource, the log or the
// AppExit messages. Exits are read through a cursor kept in the fixture, so a second read returns
// only what was written since the first.
std::vector<app::AppExit> exits(ecs::World& w, ecs::MessageCursor& cursor) {
  std::vector<app::AppExit> out;
  for (const auto& e : w.messages<app::AppExit>()->read(cursor)) out.push_back(e);
  return out;
}

// Four buffs fill slots 0 to 3, so slot and stage numbers coincide. `dir` decides what the verdict
// looks at: without a directory the evidence flags alone settle it, with one the screenshots count
// too.
struct ProtectionWorld : LabWorld {
  ecs::MessageCursor exit_cursor;
  explicit ProtectionWorld(std::optional<std::filesystem::path> dir = {})
      : LabWorld({spell("a", SpellKind::AllyBuff), spell("b", SpellKind::AllyBuff), spell("c", SpellKind::AllyBuff),
                  spell("d", SpellKind::AllyBuff)},
                 [] {
                   // The config is built by a lambda called on the spot, because the LabWorld base
                   // needs it in the initialiser list, before the constructor body can run.
                   SpellLabConfig c;
                   c.class_kind = sim::ClassKind::Healer;
                   c.protection = true;
                   return c;
                 }()) {
    // exits() dereferences the AppExit store without a check, so the type must be registered
    // before the first read.
    w.register_message<app::AppExit>();
    w.register_message<sim::BuffApplied>();
    ProtectionSequence p;
    p.shot_dir = dir;
    p.slots = {0, 1, 2, 3};
    w.insert_resource(p);
  }
  ProtectionSequence& sequence() { return w.resource<ProtectionSequence>(); }
  // These six flags are enough for a pass: four applied stages, plus death_cleared and
  // revived_clear.
  void all_evidence() {
    sequence().applied = {true, true, true, true};
    sequence().death_cleared = sequence().revived_clear = true;
  }
  // Sets the clock outright and the frame time to 0, so that the system judges exactly t and not t
  // plus a frame. Returns the exits written since the previous at().
  std::vector<app::AppExit> at(float t) {
    clock().elapsed = t;
    frame_time(0.0f);
    auto_protection_cast(w);
    return exits(w, exit_cursor);
  }
};

TEST(ProtectionReview, WithoutShotsTheVerdictIsTheEvidence) {
  ProtectionWorld lab;
  // A tenth of a second before 24 s there is no verdict at all, not even a failure for the missing
  // evidence.
  EXPECT_TRUE(lab.at(23.9f).empty());
  // One stage of four is still incomplete evidence, so the verdict at 24 s is a failure.
  lab.sequence().applied[2] = true;
  const auto failed = lab.at(24.0f);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(failed[0].is_success());
  // A second world is needed because a sequence gives its verdict once, and `lab` has already
  // given its own.
  ProtectionWorld good;
  good.all_evidence();
  const auto passed = good.at(24.0f);
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_TRUE(passed[0].is_success());
  EXPECT_TRUE(good.at(24.5f).empty());  // once
}

TEST(ProtectionReview, ScreenshotsStillBeingWrittenGetUntil25) {
  asset::test_support::TempDir dir;
  ProtectionWorld lab(dir.path());
  lab.all_evidence();
  // All eight captures count as requested, which leaves the eighth file as the one thing
  // outstanding at 24 s.
  lab.sequence().captures_requested = 8;
  const auto files = capture_files(kProtectionStages);
  // PNG signature, 40 filler bytes and a closing IEND chunk, 60 bytes in all. The explicit lengths
  // 8 and 12 matter: the tail starts with zero bytes, and a plain C string would end at the first
  // of them.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x') +
                          std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  // Writes files 0 to 6 and leaves out the last. Each ofstream is a temporary that closes at the
  // end of its statement, so the bytes are on disk before the system looks.
  for (std::size_t i = 0; i < 7; ++i) std::ofstream(dir.path() / files[i], std::ios::binary) << png;
  EXPECT_TRUE(lab.at(24.0f).empty());
  EXPECT_TRUE(lab.at(24.9f).empty());
  // The last file arrives inside the grace second, and the next call passes at 24.95 s without
  // waiting for 25.
  std::ofstream(dir.path() / files[7], std::ios::binary) << png;
  const auto passed = lab.at(24.95f);
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_TRUE(passed[0].is_success());

  ProtectionWorld late(dir.path());
  late.all_evidence();
  // All eight files now exist and the flags are set, so the one thing this run lacks is the eighth
  // request. Files on disk do not make up for it, and at 25 s the wait is over.
  late.sequence().captures_requested = 7;
  const auto failed = late.at(25.0f);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(failed[0].is_success());
}

TEST(ProtectionReview, OnlyStageBuffsFromTheCasterToTheTargetCount) {
  client::test_support::LogCapture log;
  ProtectionWorld lab;
  // Two messages that must be ignored: slot 7 belongs to no stage, and the next one has the dummy
  // as its caster instead of the lab's caster.
  lab.w.write_message(sim::BuffApplied{lab.caster, lab.dummy, 7});
  lab.w.write_message(sim::BuffApplied{lab.dummy, lab.dummy, 1});
  // Sent twice on purpose. The flag of stage 2 is simply true, while the log gets a line for each
  // message, hence the count of 2 below.
  lab.w.write_message(sim::BuffApplied{lab.caster, lab.dummy, 2});
  lab.w.write_message(sim::BuffApplied{lab.caster, lab.dummy, 2});
  lab.w.insert(lab.caster, sim::Power{10, 10, 1});
  lab.w.insert(lab.caster, sim::Fatigue{100});
  lab.w.insert(lab.dummy, sim::Velocity{});
  log_protection_review(lab.w);
  EXPECT_EQ(lab.sequence().applied, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_EQ(client::test_support::logged(log, "info", "spell-lab: protection verified normal BuffApplied resist_light")
                .size(),
            2u);
}

TEST(LifecycleReview, OnlyARuneSpellStepsForward) {
  // `wish` is the movement expected at 9.8 s, the only one of the three times at which the two
  // kinds differ. The walk at 3 s and the lethal step at 10.8 s are the same for both.
  for (const auto& [kind, wish] : {std::pair{SpellKind::Rune, 1.0f}, std::pair{SpellKind::Projectile, 0.0f}}) {
    SpellLabConfig config;
    config.lifecycle = true;
    LabWorld lab({spell("s", kind)}, config);
    lab.w.insert(lab.dummy, sim::MoveIntent{});
    lab.clock().locked_slot = 0;
    lab.clock().elapsed = 9.8f;
    move_lifecycle_target(lab.w);
    EXPECT_EQ(lab.w.get<sim::MoveIntent>(lab.dummy)->wish_dir.z, wish) << data::name_of(kind);
    // The clock goes backwards here, from 9.8 s to 3 s. The wish still comes out right because it
    // follows from the current time, not from earlier calls.
    lab.clock().elapsed = 3.0f;
    move_lifecycle_target(lab.w);
    EXPECT_EQ(lab.w.get<sim::MoveIntent>(lab.dummy)->wish_dir.z, 1.0f);
    lab.clock().elapsed = 10.8f;
    move_lifecycle_target(lab.w);
    EXPECT_EQ(lab.w.get<sim::Health>(lab.dummy)->current, 0.0f);
    EXPECT_TRUE(lab.clock().lethal_applied);
  }
}

// The lifecycle script on the lab clock, each edge on both sides: out from 2 s, back from 3.5 s,
// still from 5 s; a rune spell's step onto its rune from 9.6 s to 10 s; the lethal fixture at 10.8 s.
TEST(LifecycleReview, TheScriptsEdges) {
  struct Case {
    float t;
    float wish;  // z of the target's movement wish
    bool lethal;
  };
  // Times come in pairs around an edge, and the edge itself belongs to the new phase: 3.49 still
  // walks out with 1, 3.5 already walks back with -1.
  const Case cases[] = {{1.99f, 0, false}, {2.0f, 1, false},  {3.49f, 1, false}, {3.5f, -1, false},
                        {4.99f, -1, false}, {5.0f, 0, false},  {9.59f, 0, false}, {9.6f, 1, false},
                        {9.99f, 1, false},  {10.0f, 0, false}, {10.79f, 0, false}, {10.8f, 0, true}};
  // A new world for each time, so that no wish or lethal hit carries over from the case before.
  for (const Case& c : cases) {
    SpellLabConfig config;
    config.lifecycle = true;
    LabWorld lab({spell("rune", SpellKind::Rune)}, config);
    lab.w.insert(lab.dummy, sim::MoveIntent{});
    lab.clock().locked_slot = 0;
    lab.clock().elapsed = c.t;
    move_lifecycle_target(lab.w);
    EXPECT_EQ(lab.w.get<sim::MoveIntent>(lab.dummy)->wish_dir.z, c.wish) << c.t;
    EXPECT_EQ(lab.clock().lethal_applied, c.lethal) << c.t;
    // 19 is the target's full health, so the earlier times also prove that nothing was taken off
    // before 10.8 s.
    EXPECT_EQ(lab.w.get<sim::Health>(lab.dummy)->current, c.lethal ? 0.0f : 19.0f) << c.t;
  }
}

TEST(TrackingReview, CameraStaysWhereTheProjectileDied) {
  SpellLabConfig config;
  config.track_projectile = true;
  LabWorld lab({spell("bolt", SpellKind::Projectile)}, config);
  lab.w.register_message<sim::ProjectileDeathCue>();
  lab.w.register_message<sim::SpellEnded>();
  lab.w.insert_resource(ProjectileReviewFocus{});
  const ecs::Entity camera = lab.w.spawn(PlayerCamera{}, scene::Transform{});
  sim::ProjectileDeathCue death;
  death.owner = lab.caster;
  death.position = Vec3(5, 1, 0);
  lab.w.write_message(death);
  track_projectile_camera(lab.w);
  // The point of death (5, 1, 0) plus a camera offset of (0, 3, 7) gives (5, 4, 7).
  EXPECT_EQ(lab.w.get<scene::Transform>(camera)->translation, Vec3(5, 4, 7));
  // Two temptations for the camera: a new projectile of the same caster, which by the same offset
  // would give (-3, 4, 7), and a second death, which would give (9, 4, 7). The unchanged position
  // shows that the first death fixes the view.
  sim::Projectile later;
  later.owner = lab.caster;
  lab.w.spawn(later, scene::Transform::from_xyz(-3, 1, 0));
  death.position = Vec3(9, 1, 0);
  lab.w.write_message(death);
  track_projectile_camera(lab.w);
  EXPECT_EQ(lab.w.get<scene::Transform>(camera)->translation, Vec3(5, 4, 7));
}

TEST(WallReview, SummaryWithNoLiveWall) {
  client::test_support::LogCapture log;
  SpellLabConfig config;
  config.wall = true;
  LabWorld lab({spell("wall", SpellKind::Wall)}, config);
  lab.clock().elapsed = 1.2f;
  log_wall_review(lab.w);
  // The second call at the same clock time must add no line, which is why exactly one summary is
  // expected.
  log_wall_review(lab.w);
  EXPECT_EQ(client::test_support::logged(log, "info", "spell-lab: wall review t=1.20 live_walls=0").size(), 1u);
  // The summary is written even for zero walls, but the line for a single wall is not.
  EXPECT_TRUE(client::test_support::logged(log, "info", "spell-lab: wall=").empty());
}

// The local bleeding review: an enemy Healer at slot 0 and the local player, on manual fixed time.
struct BleedingWorld : LabWorld {
  ecs::MessageCursor exit_cursor;
  // The roles run against the member names: `caster` is the local player who bleeds, and `dummy`
  // is the enemy who casts.
  BleedingWorld() : LabWorld({spell("bleed", SpellKind::Projectile)}) {
    w.register_message<app::AppExit>();
    w.register_message<sim::SpellCast>();
    w.register_message<sim::BuffApplied>();
    // Fixed time is separate from the lab clock and moves only through fixed_to(), so a test can
    // place an observation at an exact nanosecond.
    w.insert_resource(app::Time<app::Fixed>{});
    w.insert_resource(app::Time<app::Real>{});
    w.insert(caster, sim::ClassKind::Healer);
    w.insert(caster, sim::StatusEffects{});
    w.get_mut<sim::Health>(caster)->current = 100.0f;
    w.get_mut<sim::Health>(caster)->max = 100.0f;
    w.insert(dummy, sim::ClassKind::Healer);
    w.insert(dummy, sim::CastIntent{});
    LocalBleedingReview r;
    r.player = caster;
    r.enemy = dummy;
    r.player_team = sim::Team::Red;
    r.enemy_team = sim::Team::Blue;
    w.insert_resource(r);
  }
  LocalBleedingReview& review() { return w.resource<LocalBleedingReview>(); }
  void fixed_to(double seconds) {
    w.resource<app::Time<app::Fixed>>().elapsed_ns = static_cast<std::uint64_t>(seconds * 1e9);
  }
  // Replaces the whole effect list with one bleed. Its source names the dummy and the same 0 that
  // the cast and buff messages carry, which ties the effect to that cast. Seconds and nanoseconds
  // come from one number and so agree: 6 s gives 6'000'000'000.
  void bleed(float remaining) {
    sim::ActiveEffect e;
    e.effect = sim::StatusEffect::Bleeding{3.0f};
    e.remaining = remaining;
    e.pulse_remaining = static_cast<std::uint64_t>(static_cast<double>(remaining) * 1e9);
    e.source = sim::EffectSource{std::nullopt, dummy.to_bits(), 0, 5};
    w.get_mut<sim::StatusEffects>(caster)->active = {e};
  }
  // Sets health outright and is used here to lower it: 91 of 100 stands for damage taken, 0 for
  // death.
  void healed_to(float hp) { w.get_mut<sim::Health>(caster)->current = hp; }
  // The cast requested and seen, then the bleeding admitted at fixed time 3.0 s.
  void admitted() {
    // Set directly, which skips the two ready frames and the driver's own cast request.
    review().scene_ready = true;
    review().requested = true;
    w.write_message(sim::SpellCast{dummy, Vec3(0), Vec3(1, 0, 0), 0});
    fixed_to(3.0);
    // Cast, effect and buff message must all be in place before the single observer call, which
    // judges them together. With 6 s left at 3 s, the deadline becomes 9 s.
    bleed(6.0f);
    w.write_message(sim::BuffApplied{dummy, caster, 0});
    observe_local_bleeding_review(w);
  }
};

TEST(LocalBleedingReview, TwoConsecutiveReadyFramesStartTheClock) {
  BleedingWorld lab;
  // A value other than 0, so that the 0 checked at the end shows a real reset on the second ready
  // frame.
  lab.clock().elapsed = 5.0f;
  drive_local_bleeding_review(lab.w);  // no scene roots: a ready frame
  EXPECT_FALSE(lab.review().scene_ready);
  drive_local_bleeding_review(lab.w);
  EXPECT_TRUE(lab.review().scene_ready);
  EXPECT_EQ(lab.clock().elapsed, 0.0f);
}

TEST(LocalBleedingReview, AHeldMatchKeepsTheClockStill) {
  BleedingWorld lab;
  lab.w.insert_resource(Countdown{});
  // One call more than the two that would otherwise start the clock.
  for (int i = 0; i < 3; ++i) drive_local_bleeding_review(lab.w);
  EXPECT_FALSE(lab.review().scene_ready);
  ProtectionWorld protection;
  protection.w.insert_resource(Countdown{});
  // Half a second of frame time would move a running clock to 0.5. While the Countdown resource
  // holds the match it must stay at 0.
  protection.frame_time(0.5f);
  auto_protection_cast(protection.w);
  EXPECT_EQ(protection.clock().elapsed, 0.0f);
}

TEST(LocalBleedingReview, AdmissionPersistenceAndExpiry) {
  BleedingWorld lab;
  lab.admitted();
  ASSERT_TRUE(lab.review().admitted_at);
  EXPECT_EQ(lab.review().casts, 1);
  // 3 s at admission plus 6 s remaining, in nanoseconds.
  EXPECT_EQ(lab.review().effect_deadline, 9'000'000'000u);
  // Halfway and on schedule, since 6 s + 3 s is still 9 s. Even so the effect does not count as
  // persisted until health has dropped.
  lab.fixed_to(6.0);
  lab.bleed(3.0f);
  observe_local_bleeding_review(lab.w);
  EXPECT_FALSE(lab.review().persisted) << "no damage yet";
  lab.healed_to(91.0f);
  observe_local_bleeding_review(lab.w);
  EXPECT_TRUE(lab.review().persisted);
  // The effect goes exactly at its deadline, which counts as expiry. Cleared at 5 s, as in the
  // failure table, it counts as a failure.
  lab.fixed_to(9.0);
  lab.w.get_mut<sim::StatusEffects>(lab.caster)->active.clear();
  observe_local_bleeding_review(lab.w);
  EXPECT_TRUE(lab.review().expired);
  EXPECT_FALSE(lab.review().failure);
}

TEST(LocalBleedingReview, FailuresOfTheObserver) {
  struct Case {
    const char* name;
    std::function<void(BleedingWorld&)> act;
    const char* reason;
  };
  // Each act disturbs a run that has already been admitted, and one more observer call must name
  // the reason. The first case clears the effect at 5 s, four seconds ahead of the 9 s deadline.
  const Case cases[] = {
      {"cleared early",
       [](BleedingWorld& l) {
         l.fixed_to(5.0);
         l.w.get_mut<sim::StatusEffects>(l.caster)->active.clear();
       },
       "effect-cleared-before-its-observed-clock"},
      {"a second admission", [](BleedingWorld& l) { l.w.write_message(sim::BuffApplied{l.dummy, l.caster, 0}); },
       "unproven-or-repeated-admission"},
      {"a second enemy cast", [](BleedingWorld& l) { l.w.write_message(sim::SpellCast{l.dummy, Vec3(0), Vec3(0), 0}); },
       "unexpected-enemy-cast"},
      {"a local cast", [](BleedingWorld& l) { l.w.write_message(sim::SpellCast{l.caster, Vec3(0), Vec3(0), 0}); },
       "unexpected-local-cast"},
      {"the player died", [](BleedingWorld& l) { l.healed_to(0.0f); }, "changed-or-invalid-live-context"},
  };
  for (const Case& c : cases) {
    // A fresh world for each case, so that a failure recorded by one cannot be taken for the next
    // one's.
    BleedingWorld lab;
    lab.admitted();
    c.act(lab);
    observe_local_bleeding_review(lab.w);
    EXPECT_EQ(lab.review().failure, c.reason) << c.name;
  }
  // Without admitted() there is neither a cast nor a bleed behind the message, so a first
  // admission gets the same reason as a repeated one.
  BleedingWorld early;
  early.w.write_message(sim::BuffApplied{early.dummy, early.caster, 0});
  observe_local_bleeding_review(early.w);
  EXPECT_EQ(early.review().failure, "unproven-or-repeated-admission");
}

TEST(LocalBleedingReview, TheLabClockEndsTheRunAt13Seconds) {
  BleedingWorld lab;
  lab.review().scene_ready = true;
  lab.review().requested = true;
  lab.clock().elapsed = 12.99f;
  drive_local_bleeding_review(lab.w);
  EXPECT_FALSE(lab.review().finished);
  // The driver adds the frame to the clock: 12.99 + 0.02 = 13.01, just past the limit.
  lab.frame_time(0.02f);
  drive_local_bleeding_review(lab.w);
  EXPECT_TRUE(lab.review().finished);
  const auto got = exits(lab.w, lab.exit_cursor);
  ASSERT_EQ(got.size(), 1u);
  // Running into the limit without an admitted bleed ends the run as a failure.
  EXPECT_FALSE(got[0].is_success());
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
