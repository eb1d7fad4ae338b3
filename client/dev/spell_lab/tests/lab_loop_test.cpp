// The lab loop on a bare world: the automatic caster's slot cycle and fire moments, the cast rate,
// the wall timeline, the support staging and the aim, frame by frame on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/spell_lab/capture_lead.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "client/dev/spell_lab/tests/lab_world.hpp"
#include "client/match/countdown.hpp"
#include "client/match/warmup.hpp"

namespace brindlemar::client::spell_lab {
namespace {

using data::SpellKind;
using test_support::LabWorld;
using test_support::spell;

// Runs `auto_cast` for `seconds` in frames of `dt`, clearing the fire flag as the simulation would;
// returns (lab time, selected slot) of every fire.
std::vector<std::pair<float, std::size_t>> run(LabWorld& lab, float seconds, float dt = 0.025f) {
  std::vector<std::pair<float, std::size_t>> fires;
  for (float t = 0.0f; t < seconds; t += dt) {
    lab.frame_time(dt);
    auto_cast(lab.w);
    if (lab.intent().fire) {
      fires.emplace_back(lab.clock().elapsed, lab.w.resource<SelectedSpell>().value);
      lab.intent().fire = false;
    }
  }
  return fires;
}

void expect_fires(const std::vector<std::pair<float, std::size_t>>& got,
                  const std::vector<std::pair<float, std::size_t>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 0.03f) << i;
    EXPECT_EQ(got[i].second, want[i].second) << i;
  }
}

TEST(AutoCast, CyclesThreeSlotsAndWraps) {
  LabWorld lab({spell("a", SpellKind::Projectile), spell("b", SpellKind::Projectile), spell("c", SpellKind::Beam)});
  // The clock wraps at 10.5 s (to ~0.0 here), so the last recorded times are window times again.
  const auto fires = run(lab, 12.5f);
  expect_fires(fires, {{0.3f, 0}, {1.9f, 0}, {3.8f, 1}, {5.4f, 1}, {7.3f, 2}, {8.9f, 2}, {0.3f, 0}, {1.9f, 0}});
}

TEST(AutoCast, OneSlotFiresTwiceThenNoMore) {
  LabWorld lab({spell("a", SpellKind::Projectile)});
  expect_fires(run(lab, 10.0f), {{0.3f, 0}, {1.9f, 0}});
}

TEST(AutoCast, NamedSpellWithRateFourFiresEvery0875) {
  LabWorld lab({spell("a", SpellKind::Projectile), spell("b", SpellKind::Projectile)});
  lab.clock().locked_slot = 1;
  lab.clock().cast_rate = 4;
  const auto fires = run(lab, 4.0f, 0.005f);
  ASSERT_GE(fires.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(fires[i].first, 0.3f + 0.875f * static_cast<float>(i), 0.01f) << i;
    EXPECT_EQ(fires[i].second, 1u);
  }
}

TEST(AutoCast, TheNamedCaptureGatesTheClockAndItsTwoFires) {
  LabWorld lab({spell("a", SpellKind::Projectile), spell("b", SpellKind::Projectile)});
  lab.clock().locked_slot = 1;
  lab.w.insert_resource(NamedSpellCapture{});
  auto& capture = lab.w.resource<NamedSpellCapture>();
  EXPECT_TRUE(run(lab, 3.0f).empty());  // the gate is shut: the clock holds
  EXPECT_EQ(lab.clock().elapsed, 0.0f);
  capture.cast_gate = true;
  capture.requests = 1;
  const auto first = run(lab, 2.4f);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NEAR(first[0].first, 2.3f, 0.03f);
  EXPECT_EQ(first[0].second, 1u);
  capture.actual_casts = 1;  // seen, its bright capture not yet requested: hold
  const float held = lab.clock().elapsed;
  EXPECT_TRUE(run(lab, 5.0f).empty());
  EXPECT_EQ(lab.clock().elapsed, held);
  capture.requests = 2;
  const auto second = run(lab, 6.0f);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NEAR(second[0].first, 6.3f, 0.03f);
  capture.actual_casts = 2;
  EXPECT_TRUE(run(lab, 10.0f).empty());  // twice per run at most
}

TEST(AutoCast, StandsAsideForTheNamedWallRecast) {
  LabWorld lab({spell("a", SpellKind::Wall)});
  lab.w.insert_resource(NamedSpellCapture{});
  lab.w.resource<NamedSpellCapture>().cast_gate = true;
  lab.w.insert_resource(named_wall_recast::Sequence{});
  EXPECT_TRUE(run(lab, 8.0f).empty());
  EXPECT_EQ(lab.clock().elapsed, 0.0f);
}

TEST(AutoCast, UnavailableSlotIsSelectedButNeverFired) {
  LabWorld lab({spell("a", SpellKind::Projectile), spell("gone", SpellKind::Projectile)});
  lab.w.get_mut<sim::SpellBook>(lab.caster)->spells[1].delivery = sim::SpellDelivery::Unavailable{};
  const auto fires = run(lab, 6.0f);
  expect_fires(fires, {{0.3f, 0}, {1.9f, 0}});
  EXPECT_EQ(lab.clock().slot, 1u);
}

TEST(AutoCast, RespawningDummyStopsCastsButNotTheClock) {
  LabWorld lab({spell("a", SpellKind::Projectile), spell("b", SpellKind::Projectile)});
  lab.w.insert(lab.dummy, sim::Respawning{3.0f});
  EXPECT_TRUE(run(lab, 2.0f).empty());
  EXPECT_NEAR(lab.clock().elapsed, 2.0f, 0.03f);
  lab.w.remove<sim::Respawning>(lab.dummy);
  const auto late = run(lab, 1.0f);  // the 0.3 s and 1.9 s moments are both due in the first frame
  ASSERT_EQ(late.size(), 1u);
  EXPECT_NEAR(late[0].first, 2.05f, 0.03f);
}

TEST(AutoCast, WallReviewCastsTheWallThenDismissWall) {
  SpellLabConfig config;
  config.wall = true;
  LabWorld lab({spell("wall", SpellKind::Wall), spell("other", SpellKind::Projectile),
                spell("dismiss", SpellKind::DismissWall)},
               config);
  lab.clock().locked_slot = 0;
  lab.clock().dismiss_slot = 2;
  expect_fires(run(lab, 12.0f), {{2.3f, 0}, {6.3f, 2}});
}

// The match start holds the simulation through the warm-up and the countdown: the lab clock waits
// for it, so every mode's script starts at the release, in each focused review as in the plain lab.
TEST(AutoCast, TheClockStartsWhenTheMatchIsReleased) {
  struct Case {
    const char* label;
    SpellLabConfig config;
    std::vector<std::pair<float, std::size_t>> fires;  // lab time, slot, after the release
  };
  SpellLabConfig lifecycle, tracking, wall;
  lifecycle.lifecycle = true;
  tracking.track_projectile = true;
  wall.wall = true;
  const Case cases[] = {
      {"plain lab", {}, {{0.3f, 0}, {1.9f, 0}, {3.8f, 1}, {5.4f, 1}, {7.3f, 2}, {8.9f, 2}}},
      {"lifecycle", lifecycle, {{0.3f, 0}, {9.2f, 0}}},
      {"projectile tracking", tracking, {{2.3f, 0}}},
      {"wall", wall, {{2.3f, 0}, {6.3f, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LabWorld lab({spell("a", SpellKind::Projectile), spell("b", SpellKind::Projectile),
                  spell("dismiss", SpellKind::DismissWall)},
                 c.config);
    if (c.config.lifecycle || c.config.track_projectile || c.config.wall) lab.clock().locked_slot = 0;
    if (c.config.wall) lab.clock().dismiss_slot = 2;
    lab.w.insert_resource(Warmup{});
    EXPECT_TRUE(run(lab, 4.0f).empty());
    lab.w.remove_resource<Warmup>();
    lab.w.insert_resource(Countdown{});
    EXPECT_TRUE(run(lab, 10.0f).empty());
    EXPECT_EQ(lab.clock().elapsed, 0.0f);
    EXPECT_FALSE(lab.clock().slot_set) << "nothing is selected before the release";
    lab.w.remove_resource<Countdown>();
    expect_fires(run(lab, 10.0f), c.fires);
  }
}

// A review asking for the capture clock gets it on a frame before the tracked cast is admitted (the
// fire, then the spell's cast time), however long the frames: the frame that admits the cast is
// already stepped, and at 1/120 s the lead costs at most the three steps a frame counts near the cast
// and a step of slack (8 frames), not the 0.25 s one frame counts elsewhere (30).
TEST(CaptureLead, EngagesBeforeTheTrackedCastIsAdmittedWhateverTheFrameLength) {
  struct Case {
    const char* label;
    float wall;  // seconds per frame
    float cast_time;
    bool requested;
    bool tracking;
    bool stepped_cast;
  };
  const Case cases[] = {
      {"60 frames a second", 1.0f / 60.0f, 0.0f, true, true, true},
      {"the software renderer's 0.1 s", 0.1f, 0.0f, true, true, true},
      {"frames as long as the game clock counts", 0.25f, 0.0f, true, true, true},
      {"stalls of 2 s, counted as 0.25 s", 2.0f, 0.0f, true, true, true},
      {"a spell cast for 1 s after the fire", 0.1f, 1.0f, true, true, true},
      {"a 1 s cast in stalls", 2.0f, 1.0f, true, true, true},
      {"no review asks for it", 0.1f, 0.0f, false, true, false},
      {"the plain lab's casts", 0.1f, 0.0f, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpellLabConfig config;
    config.track_projectile = c.tracking;
    LabWorld lab({spell("a", SpellKind::Projectile), spell("b", SpellKind::Projectile)}, config);
    if (c.tracking) {
      // As the lab's set-up leaves the named spell: locked, selected and in the intent.
      lab.clock().locked_slot = 1;
      lab.w.resource<SelectedSpell>().value = 1;
      lab.intent().slot = 1;
    }
    for (auto& s : lab.w.get_mut<sim::SpellBook>(lab.caster)->spells) s.cast_time = c.cast_time;
    lab.w.insert_resource(engine::app::Time<engine::app::Virtual>{});
    lab.w.insert_resource(engine::app::FrameCount{});
    if (c.requested) lab.w.insert_resource(review::CaptureClock{{"1/120", 2}, "test"});
    const auto wall_ns = static_cast<std::uint64_t>(static_cast<double>(c.wall) * 1e9);
    std::optional<bool> stepped_cast;
    std::uint32_t stepped_before = 0;
    std::uint64_t overstep = 0;
    for (int frame = 0; frame < 1000 && !stepped_cast; ++frame) {
      // The engine's frame: the capture step once engaged, else the wall clock capped.
      auto& game = lab.w.resource<engine::app::Time<engine::app::Virtual>>();
      const bool stepped = game.capture.has_value();
      const std::uint64_t d = stepped ? game.next_capture_delta(engine::app::kFixedStepNs, overstep)
                                      : std::min(wall_ns, game.max_delta_ns);
      overstep = (overstep + d) % engine::app::kFixedStepNs;
      const float dt = static_cast<float>(static_cast<double>(d) * 1e-9);
      lab.frame_time(dt);
      auto_cast(lab.w);
      // The rules: a fire starts the cast time, which the game clock runs down to the admission.
      bool admitted = false;
      if (auto casting = lab.w.get_mut<sim::Casting>(lab.caster)) {
        casting->remaining -= dt;
        if (casting->remaining <= 0.0f) {
          admitted = true;
          lab.w.remove<sim::Casting>(lab.caster);
        }
      } else if (lab.intent().fire) {
        lab.intent().fire = false;
        if (c.cast_time > 0.0f)
          lab.w.insert(lab.caster, sim::Casting{sim::EquippedSpell{}, c.cast_time, 1});
        else
          admitted = true;
      }
      if (admitted) stepped_cast = stepped;
      else if (stepped) ++stepped_before;
      capture_before_tracked_cast(lab.w);
      ++lab.w.resource<engine::app::FrameCount>().value;
    }
    ASSERT_TRUE(stepped_cast.has_value());
    EXPECT_EQ(*stepped_cast, c.stepped_cast);
    EXPECT_LE(stepped_before, 8u);
    if (c.stepped_cast) EXPECT_GT(stepped_before, 0u);
  }
}

TEST(AutoCast, SelfReviewsStandAside) {
  SpellLabConfig config;
  config.protection = true;
  LabWorld lab({spell("a", SpellKind::Projectile)}, config);
  EXPECT_TRUE(run(lab, 3.0f).empty());
  EXPECT_EQ(lab.clock().elapsed, 0.0f);
}

TEST(SupportStaging, AllyTransferAndHealRestageTheDummy) {
  struct Case {
    SpellKind kind;
    sim::Team dummy_team;
    float post_x;
    float dummy_health;
    float caster_health;
  };
  for (const Case c : {Case{SpellKind::AllyBuff, sim::Team::Red, 3.0f, 19.0f, 20.0f},
                       Case{SpellKind::Transfer, sim::Team::Red, 3.0f, 4.75f, 20.0f},
                       Case{SpellKind::Heal, sim::Team::Blue, 7.0f, 19.0f, 10.0f},
                       Case{SpellKind::Projectile, sim::Team::Blue, 7.0f, 19.0f, 20.0f}}) {
    LabWorld lab({spell("s", c.kind)});
    prepare_support_lab(lab.w);
    EXPECT_EQ(*lab.w.get<sim::Team>(lab.dummy), c.dummy_team) << data::name_of(c.kind);
    EXPECT_FLOAT_EQ(lab.w.resource<DummyPost>().position.x, c.post_x) << data::name_of(c.kind);
    EXPECT_FLOAT_EQ(lab.w.get<sim::Health>(lab.dummy)->current, c.dummy_health) << data::name_of(c.kind);
    EXPECT_FLOAT_EQ(lab.w.get<sim::Health>(lab.caster)->current, c.caster_health) << data::name_of(c.kind);
    EXPECT_EQ(lab.w.get<sim::LastCombat>(lab.dummy)->value, 0.0f);
  }
}

TEST(Steering, PitchFollowsTheKnobExceptForSelfTargets) {
  for (const auto& [kind, pitch] : {std::pair{SpellKind::Projectile, -0.1745329f}, std::pair{SpellKind::SelfBuff, -1.3f}}) {
    LabWorld lab({spell("s", kind)}, {}, Env(std::map<std::string, std::string, std::less<>>{{"BRINDLEMAR_LAB_PITCH_DEG", "-10"}}));
    steer_at_dummy(lab.w);
    const auto& look = lab.w.resource<LookState>();
    EXPECT_NEAR(look.pitch, pitch, 1e-5f) << data::name_of(kind);
    EXPECT_NEAR(look.yaw, std::atan2(-14.0f, 0.0f), 1e-5f);  // the dummy lies along +X
  }
  LabWorld level({spell("s", SpellKind::Projectile)});
  steer_at_dummy(level.w);
  EXPECT_NEAR(level.w.resource<LookState>().pitch, 0.0f, 1e-6f);
}

TEST(DummyPost, RespawningDummyHidesAndLivingOneReturnsToThePost) {
  LabWorld lab({spell("s", SpellKind::Projectile)});
  lab.w.get_mut<engine::scene::Transform>(lab.dummy)->translation = engine::Vec3(1.0f, 2.0f, 3.0f);
  lab.w.insert(lab.dummy, sim::Respawning{1.0f});
  hold_dummy_on_post(lab.w);
  EXPECT_EQ(*lab.w.get<engine::scene::Visibility>(lab.dummy), engine::scene::Visibility::Hidden);
  EXPECT_EQ(lab.w.get<engine::scene::Transform>(lab.dummy)->translation, engine::Vec3(1.0f, 2.0f, 3.0f));
  lab.w.remove<sim::Respawning>(lab.dummy);
  hold_dummy_on_post(lab.w);
  EXPECT_EQ(*lab.w.get<engine::scene::Visibility>(lab.dummy), engine::scene::Visibility::Visible);
  EXPECT_EQ(lab.w.get<engine::scene::Transform>(lab.dummy)->translation, engine::Vec3(7.0f, 1.0f, 0.0f));
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
