// The named wall recast on a bare world: the course of a passing run, and each way it fails or waits.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/camera/intents.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "core/json.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/screenshot.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client::spell_lab::named_wall_recast {
namespace {

using namespace engine;

// The two slots must differ, because a cast is told to be a wall or a dismiss by its slot alone.
constexpr std::uint8_t kWall = 13, kDismiss = 14;

// A world with no game systems running. The test plays the game's part by hand, writing cast
// messages and spawning or despawning walls, and then calls drive to let the sequence react.
struct RecastWorld {
  // Declared before the world, so it is destroyed after it and the directory outlives everything
  // that holds its path.
  engine::asset::test_support::TempDir dir;
  ecs::World w;
  ecs::Entity caster;

  explicit RecastWorld(bool with_capture = true) {
    w.insert_resource(SelectedSpell{});
    w.insert_resource(app::Time<app::Real>{});
    w.register_message<sim::SpellCast>();
    // The wall starts out readied and the gate below starts open, so the very first drive can
    // already request fire.
    caster = w.spawn(sim::Player{}, sim::CastIntent{}, sim::CastCooldown{}, sim::ReadiedSpell{kWall});
    if (with_capture) {
      NamedSpellCapture c;
      c.directory = dir.path();
      c.cast_gate = true;
      w.insert_resource(std::move(c));
    }
    Sequence s;
    s.caster = caster;
    s.wall_slot = kWall;
    s.dismiss_slot = kDismiss;
    w.insert_resource(std::move(s));
  }
  Sequence& seq() { return w.resource<Sequence>(); }
  NamedSpellCapture& capture() { return w.resource<NamedSpellCapture>(); }
  // Reports an admitted cast and nothing more. No wall appears or vanishes with it, which lets a
  // test separate the cast from its effect.
  void cast(std::uint8_t slot) { w.write_message(sim::SpellCast{caster, Vec3(0.0f), Vec3(1.0f, 0.0f, 0.0f), slot}); }
  // Owner bits and spell slot together mark the wall as the caster's own; the entity is returned
  // so that tests can compare or despawn it.
  ecs::Entity wall() {
    sim::ConjuredWall cw;
    cw.owner = caster.to_bits();
    cw.spell = kWall;
    return w.spawn(cw);
  }
  // Readies a slot and clears the fire flag left by the previous request, so the next request
  // starts from an unset flag.
  void ready(std::uint8_t slot) {
    w.insert(caster, sim::ReadiedSpell{slot});
    w.get_mut<sim::CastIntent>(caster)->fire = false;
  }
  // Stands in for the capture having finished: both counters go to two and a real 2 by 2 PNG is
  // put where capture_file(1) points. The assertion inside ends only this helper, not the calling
  // test.
  void bright_saved() {
    capture().requests = capture().saved_callbacks = 2;
    ASSERT_TRUE(render::write_png_rgb8(capture().capture_file(1), 2, 2, std::vector<std::uint8_t>(16, 90)));
  }
  // Reads the event log back in file order, one JSON object per line. If the file was never
  // written the list is empty, which the respawn test relies on.
  std::vector<std::string> actions() {
    std::vector<std::string> out;
    std::ifstream in(dir.path() / "events.jsonl");
    for (std::string line; std::getline(in, line);)
      out.push_back(*core::json::read(line).value->find("action")->as_string());
    return out;
  }
};

// Walks the phases First, SelectDismiss, WaitDismiss, SelectWall, WaitSecond and Complete, giving
// one real event at a time and checking that each phase holds until its own condition is met.
TEST(NamedWallRecast, APassingCourseCastsDismissesAndRecastsOnRealEvents) {
  RecastWorld lab;
  drive(lab.w);
  EXPECT_TRUE(lab.w.get<sim::CastIntent>(lab.caster)->fire);
  // Cast and wall both arrive before the next drive, because a first cast seen without exactly one
  // owned wall is a failure.
  lab.cast(kWall);
  const ecs::Entity first = lab.wall();
  drive(lab.w);
  EXPECT_EQ(lab.seq().first_wall, first);
  EXPECT_EQ(lab.seq().phase, Phase::First);  // waits for the bright capture
  lab.bright_saved();
  drive(lab.w);
  EXPECT_EQ(lab.seq().phase, Phase::SelectDismiss);
  lab.ready(kDismiss);
  lab.capture().cast_gate = false;  // Dismiss Wall does not wait for the gate
  drive(lab.w);
  EXPECT_EQ(lab.seq().phase, Phase::WaitDismiss);
  EXPECT_EQ(lab.w.resource<SelectedSpell>().value, kDismiss);
  // The dismiss message alone does not advance the phase; only the despawn further down does.
  lab.cast(kDismiss);
  drive(lab.w);
  EXPECT_EQ(lab.seq().phase, Phase::WaitDismiss);  // the wall still stands
  lab.w.despawn(first);
  drive(lab.w);
  EXPECT_EQ(lab.seq().phase, Phase::SelectWall);
  // The wall is readied while the gate is still shut from the dismiss step, so readiness without
  // the gate is seen to hold the recast back.
  lab.ready(kWall);
  drive(lab.w);
  EXPECT_EQ(lab.seq().phase, Phase::SelectWall);  // the gate is shut
  lab.capture().cast_gate = true;
  drive(lab.w);
  EXPECT_EQ(lab.seq().phase, Phase::WaitSecond);
  lab.cast(kWall);
  const ecs::Entity second = lab.wall();
  drive(lab.w);
  EXPECT_EQ(lab.seq().phase, Phase::Complete);
  EXPECT_EQ(lab.seq().second_wall, second);
  EXPECT_TRUE(lab.seq().passed());
  // Nine entries in strict order: three fire requests, two wall casts and one dismiss cast, plus
  // the three state changes between them. A repeated or early log line fails the comparison.
  EXPECT_EQ(lab.actions(), (std::vector<std::string>{
                               "fire-requested-at-real-readiness", "actual-wall-SpellCast",
                               "bright-saved-select-dismiss", "fire-requested-at-real-readiness",
                               "actual-dismiss-SpellCast", "first-owned-wall-gone-after-real-dismiss",
                               "fire-requested-at-real-readiness", "actual-wall-SpellCast",
                               "second-owned-wall-created"}));
}

// Each script prepares a broken state before a single drive. The world is then given the saved
// capture and another wall cast, and the phase must not move.
TEST(NamedWallRecast, FailuresFreezeTheSequence) {
  struct Case {
    const char* name;
    void (*script)(RecastWorld&);
    const char* failure;
  };
  const Case cases[] = {
      {"two walls from the first cast",
       [](RecastWorld& l) {
         l.cast(kWall);
         l.wall();
         l.wall();
       },
       "first actual cast needs exactly one owned wall"},
      {"a second dismiss",
       [](RecastWorld& l) {
         l.cast(kDismiss);
         l.cast(kDismiss);
       },
       "unexpected extra admitted wall/dismiss casts"},
      {"a third wall cast",
       [](RecastWorld& l) {
         // A passing course has two wall casts, so the third is the one too many. All three are
         // waiting when the one drive runs.
         for (int i = 0; i < 3; ++i) l.cast(kWall);
       },
       "unexpected extra admitted wall/dismiss casts"},
      {"the first wall reused by the recast",
       [](RecastWorld& l) {
         // Fakes the middle of a course: the first wall is recorded and one cast already counted,
         // so the new cast becomes the second. The only wall standing is the first one, hence no
         // new wall was created.
         l.cast(kWall);
         const ecs::Entity w = l.wall();
         l.seq().first_wall = w;
         l.seq().phase = Phase::WaitSecond;
         l.seq().wall_casts = 1;
       },
       "recast must create exactly one new owned wall"},
      {"a wall before the recast",
       [](RecastWorld& l) {
         l.wall();
         l.seq().phase = Phase::SelectWall;
       },
       "wall unexpectedly exists before recast"},
      {"a caster without an intent", [](RecastWorld& l) { l.w.remove<sim::CastIntent>(l.caster); }, "missing caster intent"},
  };
  for (const Case& c : cases) {
    RecastWorld lab;
    c.script(lab);
    drive(lab.w);
    EXPECT_EQ(lab.seq().failure, c.failure) << c.name;
    // Taken after the failure, since the phase a failure stops in differs from script to script.
    const Phase frozen = lab.seq().phase;
    lab.bright_saved();
    lab.cast(kWall);
    drive(lab.w);
    EXPECT_EQ(lab.seq().phase, frozen) << c.name;
    EXPECT_EQ(lab.seq().snapshot().find("passed")->as_bool(), false) << c.name;
  }
}

// Respawning is a wait and not a failure: no fire and no log line while it lasts, then a normal
// request on the first drive after it is removed.
TEST(NamedWallRecast, ARespawningCasterOnlyDelaysTheRequest) {
  RecastWorld lab;
  lab.w.insert(lab.caster, sim::Respawning{1.0f});
  drive(lab.w);
  EXPECT_FALSE(lab.w.get<sim::CastIntent>(lab.caster)->fire);
  EXPECT_TRUE(lab.actions().empty());
  lab.w.remove<sim::Respawning>(lab.caster);
  drive(lab.w);
  EXPECT_TRUE(lab.w.get<sim::CastIntent>(lab.caster)->fire);
  EXPECT_EQ(lab.actions(), std::vector<std::string>{"fire-requested-at-real-readiness"});
}

// The directory exists but no capture resource points to it, so the failure has nowhere to be
// logged and is kept in the sequence alone.
TEST(NamedWallRecast, WithoutACaptureTheContextIsLostAndNothingIsWritten) {
  RecastWorld lab(false);
  drive(lab.w);
  EXPECT_EQ(lab.seq().failure, "named capture context lost");
  EXPECT_FALSE(std::filesystem::exists(lab.dir.path() / "events.jsonl"));
}

// A run cut off midway has neither passed nor failed: failure is null, passed is false, and the
// phase name tells where it stopped.
TEST(NamedWallRecast, ASnapshotStuckWaitingForTheDismiss) {
  RecastWorld lab;
  lab.seq().phase = Phase::WaitDismiss;
  const auto snap = lab.seq().snapshot();
  EXPECT_EQ(*snap.find("phase")->as_string(), "WaitDismiss");
  EXPECT_TRUE(snap.find("failure")->is_null());
  EXPECT_EQ(snap.find("passed")->as_bool(), false);
}

}  // namespace
}  // namespace brindlemar::client::spell_lab::named_wall_recast
