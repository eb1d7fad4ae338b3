// The rune motion review's own rules: when the caster may cast and the actor walk, what the
// observation records and flags, the frame names and alpha bounds, the capture cadence, the
// screenshot judgement and the verdict's bounds.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/audio/rune_sounds.hpp"
#include "client/dev/runes/rune_motion_review/capture.hpp"
#include "client/dev/runes/rune_motion_review/contact.hpp"
#include "client/dev/runes/rune_motion_review/frames.hpp"
#include "client/dev/runes/rune_motion_review/review.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::rune_motion_review {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace engine;
using ecs::Entity;
namespace rtv = rune_trigger_visuals;

// Drives the intents and observe systems on a small world and calls the capture, screenshot and
// verdict functions directly. A Rig holds one caster, one actor and the Review resource through
// which the two systems work together: intents turns its state into move and cast intents, observe
// turns messages into its records and failure text. Nothing runs by itself. A test sets the clock,
// runs one system and plays the simulation's part by writing the messages, so a requested cast is
// not recorded until cast_seen() is called.
struct Rig {
  ecs::World w;
  Entity caster, actor;
  std::unique_ptr<ecs::System> intents_system = ecs::make_system(intents);
  std::unique_ptr<ecs::System> observe_system = ecs::make_system(observe);

  explicit Rig(std::uint64_t runes = 1) {
    w.insert_resource(app::Time<app::Real>{});
    // Ready from the start, so a test only has to switch off the one condition it is about.
    w.insert_resource(rtv::RuneTriggerVisualReview{.ready = true});
    w.register_message<sim::SpellCast>();
    w.register_message<sim::RuneTriggered>();
    w.register_message<sim::SpellHit>();
    // The full pools let a cast through; the actor below gets no CastIntent, as it only walks.
    caster = w.spawn(sim::MoveIntent{}, sim::CastIntent{}, sim::Health{100, 100}, sim::Fatigue{100.0f},
                     sim::Power{100, 100, 1});
    actor = w.spawn(sim::MoveIntent{}, sim::Health{300, 300}, sim::Fatigue{100.0f}, sim::Power{50, 50, 1});
    Review r;
    r.rune_count = runes;
    r.player = caster;
    r.target = actor;
    // With the fixture starting at 0, the times given to at() are also the seconds since that
    // start.
    r.fixture_started_at = 0.0;
    w.insert_resource(std::move(r));
  }
  Review& review() { return w.resource<Review>(); }
  // Sets the absolute reading in nanoseconds rather than advancing it, so times may be given in
  // any order.
  void at(double seconds) { w.resource<app::Time<app::Real>>().elapsed_ns = static_cast<std::uint64_t>(seconds * 1e9); }
  // Runs intents once and returns the fire flag it left on the caster. No spell is cast by this;
  // the answer has to come from cast_seen().
  bool fire_at(double seconds) {
    at(seconds);
    ecs::run_system_once(w, *intents_system);
    return w.get<sim::CastIntent>(caster)->fire;
  }
  // Stands in for the simulation's reply to a cast. Messages a test wrote just before are read by
  // the same run of observe.
  void cast_seen() {
    w.write_message(sim::SpellCast{.caster = caster, .spell = kSlot});
    ecs::run_system_once(w, *observe_system);
  }
  // The health is always set on the actor, even when the victim is someone else. It must be in
  // place before observe runs, because observe reads the health at that moment and not from the
  // message.
  void contact(Entity victim, float hp_after, Entity owner) {
    w.get_mut<sim::Health>(actor)->current = hp_after;
    w.write_message(sim::RuneTriggered{.dice = sim::DamageDice{9, 4, 5}, .target = victim, .owner = owner,
                                       .reference_spell = kReferenceSpell, .spell = kSlot});
    ecs::run_system_once(w, *observe_system);
  }
};

TEST(RuneMotionIntents, TheCastWaitsForReadinessWarmupAndPools) {
  struct Case {
    const char* what;
    bool ready;
    double now;
    float fatigue, power;
    bool fires;
  };
  // Each refused row breaks a single condition, just below its limit. The limits themselves are
  // enough: 2.5 s, fatigue 50 and power 24 all fire.
  const Case cases[] = {
      {"ready, 2.5 s, full pools", true, 2.5, 100.0f, 100.0f, true},
      {"visuals not ready", false, 3.0, 100.0f, 100.0f, false},
      {"before 2.5 s", true, 2.49, 100.0f, 100.0f, false},
      {"fatigue 49.9", true, 3.0, 49.9f, 100.0f, false},
      {"power 23.9", true, 3.0, 100.0f, 23.9f, false},
      {"fatigue 50, power 24", true, 3.0, 50.0f, 24.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Rig for each row, as casts_fired would otherwise carry over from the row before.
    Rig rig;
    rig.w.resource<rtv::RuneTriggerVisualReview>().ready = c.ready;
    rig.w.get_mut<sim::Fatigue>(rig.caster)->value = c.fatigue;
    rig.w.get_mut<sim::Power>(rig.caster)->current = c.power;
    EXPECT_EQ(rig.fire_at(c.now), c.fires);
    EXPECT_EQ(rig.review().casts_fired, c.fires ? 1u : 0u);
    // The slot is selected whether or not the cast fires.
    EXPECT_EQ(rig.w.get<sim::CastIntent>(rig.caster)->slot, kSlot);
  }
}

TEST(RuneMotionIntents, OverlapWaitsForTheFirstCastAndSpacingAndNeverCastsAThirdTime) {
  Rig rig(2);
  EXPECT_TRUE(rig.fire_at(3.0));
  EXPECT_FALSE(rig.fire_at(4.0)) << "the first cast is not recorded yet";
  rig.cast_seen();
  EXPECT_EQ(rig.review().casts.size(), 1u);
  // Set by hand to bring the next two readings close to the limit: 4.5 - 3.9 = 0.6 s is too soon,
  // 4.55 - 3.9 = 0.65 s is enough.
  rig.review().last_cast_at = 3.9;
  EXPECT_FALSE(rig.fire_at(4.5)) << "0.6 s after the last request";
  EXPECT_TRUE(rig.fire_at(4.55));
  rig.cast_seen();
  // Long after the last request, so the spacing no longer holds it back; two casts for two runes
  // are the limit.
  EXPECT_FALSE(rig.fire_at(9.0)) << "no third cast";
  EXPECT_EQ(rig.review().casts_fired, 2u);
}

TEST(RuneMotionIntents, TheActorWalksOnlyBetweenReleaseAndClearing) {
  Rig rig;
  struct Case {
    bool released, cleared;
    float z;
  };
  // Verified glyphs release the actor and the clearing stops it again. Each row writes both flags,
  // so one Rig can serve all three.
  for (const Case c : {Case{false, false, 0.0f}, Case{true, false, 1.0f}, Case{true, true, 0.0f}}) {
    rig.review().glyphs_verified = c.released;
    rig.review().actor_cleared_after_contact = c.cleared;
    rig.fire_at(1.0);
    const auto& move = *rig.w.get<sim::MoveIntent>(rig.actor);
    EXPECT_EQ(move.wish_dir, Vec3(0.0f, 0.0f, c.z));
    // The actor keeps facing the same way while it stands still, so the yaw is written in every
    // state.
    EXPECT_EQ(move.yaw, 3.14159274f);
  }
}

TEST(RuneMotionObserve, RecordsOnlyTheCastersSlotSix) {
  Rig rig;
  // Right caster with another spell, then the right spell from another caster. Both are read in
  // the same run as the valid cast and must leave no record.
  rig.w.write_message(sim::SpellCast{.caster = rig.caster, .spell = 5});
  rig.w.write_message(sim::SpellCast{.caster = rig.actor, .spell = kSlot});
  rig.cast_seen();
  ASSERT_EQ(rig.review().casts.size(), 1u);
  EXPECT_EQ(rig.review().casts[0].find("fatigue")->as_f64(), 100.0);
}

TEST(RuneMotionObserve, ContactsAndHitsFlagWhatIsNotTheScriptedContact) {
  Rig rig;
  // The caster itself is the victim here, which is not the actor the script expects.
  rig.contact(rig.caster, 280.0f, rig.caster);
  EXPECT_EQ(rig.review().failure, "Real contact identity or snapshotted payload differs");
  EXPECT_EQ(rig.review().triggers.size(), 1u) << "recorded all the same";

  // A fresh Rig, so that the failure set above cannot be mistaken for this one.
  Rig other;
  // The two messages are judged separately: the trigger has a foreign reference spell and is
  // dropped without a failure, while the hit carries the review's reference and is recorded and
  // flagged for its recipient.
  other.w.write_message(sim::RuneTriggered{.target = other.actor, .owner = other.caster, .reference_spell = 277});
  other.w.write_message(sim::SpellHit{.attacker = other.caster, .target = other.caster, .rune_reference = kReferenceSpell});
  ecs::run_system_once(other.w, *other.observe_system);
  EXPECT_TRUE(other.review().triggers.empty()) << "another rune is ignored";
  EXPECT_EQ(other.review().failure, "Unexpected Rune damage recipient");
  EXPECT_EQ(other.review().hits.size(), 1u);
}

TEST(RuneMotionObserve, HealthMayNotDriftAfterTheLastContact) {
  struct Case {
    float drift;
    bool fails;
  };
  // Near 280 a float moves in steps of about 0.0000305, so the first drift is really two steps,
  // about 0.00006, and has to be tolerated. The second is about 0.001 and must fail.
  for (const Case c : {Case{0.00005f, false}, Case{0.001f, true}}) {
    Rig rig;
    // One contact completes a Rig of one rune, so from here on the health is held to 280.
    rig.contact(rig.actor, 280.0f, rig.caster);
    EXPECT_FALSE(rig.review().failure);
    EXPECT_EQ(rig.review().health_after_contacts, 280.0f);
    // The initial health is also 280, not the 300 the actor was spawned with, because observe
    // first ran after contact() had lowered it.
    EXPECT_EQ(rig.review().initial_health, 280.0f);
    rig.w.get_mut<sim::Health>(rig.actor)->current = 280.0f - c.drift;
    ecs::run_system_once(rig.w, *rig.observe_system);
    EXPECT_EQ(rig.review().failure.has_value(), c.fails) << c.drift;
    if (c.fails) {
      EXPECT_EQ(*rig.review().failure, "Health changed after completed Rune contact payloads");
    }
  }
}

TEST(RuneMotionObserve, AContactOnAVictimWithoutPoolsHasNullHealth) {
  Rig rig;
  // Without a Health component there is nothing to read after the contact, yet the trigger is
  // still recorded, with a null in its place.
  const Entity ghost = rig.w.spawn(sim::MoveIntent{});
  rig.contact(ghost, 300.0f, rig.caster);
  EXPECT_TRUE(rig.review().triggers[0].find("hp_after")->is_null());
  rig.w.get_mut<sim::Health>(rig.actor)->current = std::numeric_limits<float>::infinity();
  rig.contact(rig.actor, std::numeric_limits<float>::infinity(), rig.caster);
  EXPECT_TRUE(rig.review().triggers[1].find("hp_after")->is_null()) << "a non-finite health is null";
}

TEST(RuneMotionFrames, NamesAndAlphaBounds) {
  EXPECT_EQ(frame_name(0), "frame-000");
  EXPECT_EQ(frame_name(7), "frame-007");
  // Three digits are a minimum width: larger numbers grow instead of being cut.
  EXPECT_EQ(frame_name(1234), "frame-1234");
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::pair<std::uint8_t, std::uint8_t> bounds;
  };
  // The alpha is every fourth byte. The first row holds 0, 64, 255 and 128, giving {0, 255}. Three
  // bytes hold no alpha at all, which leaves the inverted pair {255, 0}. Six bytes hold one whole
  // pixel, and the two left over are ignored.
  const Case cases[] = {
      {{9, 9, 9, 0, 9, 9, 9, 64, 9, 9, 9, 255, 9, 9, 9, 128}, {0, 255}},
      {{1, 2, 3}, {255, 0}},
      {{1, 2, 3, 77, 5, 6}, {77, 77}},
  };
  for (const Case& c : cases) EXPECT_EQ(rune_review::alpha_bounds(c.bytes), c.bounds);
  // The wide scan and the byte tail agree: an extreme alpha at every position of 9 pixels.
  for (std::size_t at = 0; at < 9; ++at) {
    // 9 * 4 + 2 = 38 bytes: nine pixels and an incomplete tenth, so the length is no multiple of a
    // pixel.
    std::vector<std::uint8_t> bytes(9 * 4 + 2, 128);
    bytes[at * 4 + 3] = 3;
    // Five places further on, wrapping round at nine, never lands on the pixel that holds the 3;
    // for 4 it is pixel 0.
    bytes[(at + 5) % 9 * 4 + 3] = 250;
    // Lower than the real minimum of 3, so counting a colour byte by mistake would show at once.
    bytes[at * 4] = 0;  // colour bytes never count
    EXPECT_EQ(rune_review::alpha_bounds(bytes), (std::pair<std::uint8_t, std::uint8_t>{3, 250})) << at;
  }
}

TEST(RuneMotionFrames, MaterialListTakesEachAssetOnceAndSkipsRemovedOnes) {
  ecs::World w;
  auto& materials = w.insert_resource(asset::Assets<render::StandardMaterial>{});
  w.insert_resource(asset::Assets<render::Image>{});
  const auto kept = materials.add(render::StandardMaterial{});
  const auto gone = materials.add(render::StandardMaterial{});
  materials.remove(gone.id());
  // Four handles go in and one material comes out: the repeat of the kept one is dropped, and so
  // are both handles to the removed one.
  const json::Array list = material_list(w, {kept, kept, gone, gone});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(material_snapshot(w, gone));
}

TEST(RuneMotionCapture, CadenceIsDenseUntilPointEightThenEveryFrameUntilOnePointOne) {
  Review r;
  EXPECT_FALSE(request_due(r, 1.0)) << "before the first trigger visual";
  r.trigger_started_at = 10.0;
  // No request has been made yet, so the spacing does not apply and the first one is due at once.
  EXPECT_TRUE(request_due(r, 10.0));
  r.last_request_at = 10.0;
  EXPECT_FALSE(request_due(r, 10.03));
  EXPECT_TRUE(request_due(r, 10.0334)) << "60 fps: every other frame";
  // Only 0.01 s before the next check, which the spacing of the dense phase would refuse; at 10.8
  // the trigger is 0.8 s old and that spacing has ended.
  r.last_request_at = 10.79;
  EXPECT_TRUE(request_due(r, 10.8)) << "every frame from 0.8 s";
  r.frames.push_back(json::Object{{"elapsed", 1.1}});
  EXPECT_FALSE(request_due(r, 11.2)) << "the capture is over";
}

// Under the capture clock the trigger's start and the cadence follow the game clock: a real second
// between two frames is no reason for a request when they are 1/60 s of game time apart.
TEST(RuneMotionCapture, TheTriggersStartAndCadenceFollowTheClockTheyAreReadOn) {
  ecs::World w;
  auto& materials = w.insert_resource(asset::Assets<render::StandardMaterial>{});
  w.insert_resource(asset::Assets<render::Mesh>{});
  w.insert_resource(asset::Assets<render::Image>{});
  w.insert_resource(app::FrameCount{});
  w.insert_resource(app::Time<app::Virtual>{});
  // The visual is what starts the capture: the first step that sees it takes the trigger's start
  // from the second reading and records a frame at once.
  w.spawn(rtv::RuneTriggerVisual{.material = materials.add({})}, scene::GlobalTransform{});
  Review r;
  r.output_dir = fs::temp_directory_path();
  capture_step(w, r, Now{30.0, 5.0});
  EXPECT_EQ(r.trigger_started_at, 5.0);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(*r.frames[0].find("real_seconds")->as_f64(), 30.0);
  // The refused step must not count as a request. The next one is measured from 5.0 again and
  // reaches 2/60 s, about 0.033, which is due.
  capture_step(w, r, Now{31.0, 5.0 + 1.0 / 60.0});
  EXPECT_EQ(r.frames.size(), 1u) << "1/60 s of the trigger: the dense phase waits a frame more";
  capture_step(w, r, Now{32.0, 5.0 + 2.0 / 60.0});
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_NEAR(*r.frames[1].find("elapsed")->as_f64(), 2.0 / 60.0, 1e-12);
}

TEST(RuneMotionCapture, AScreenshotOfTheWrongSizeOrTwiceFails) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("motion-shots-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  render::Image small;
  small.width = 1279;
  small.height = 720;
  // The buffer is complete for 1279x720 at four bytes a pixel, 3683520 bytes, so the failure comes
  // from the size and not from missing data.
  small.data.assign(std::size_t{1279} * 720 * 4, 200);
  Review r;
  record_callback(r, small, dir / "frame-003.png", "frame-003", 3, 40, 2.0);
  EXPECT_EQ(r.failure, "Invalid or incomplete screenshot frame-003: 1279x720");
  // The same number 3 comes back a second time. Its failure text replaces the one about the size,
  // and both callbacks stay recorded.
  record_callback(r, small, dir / "frame-003.png", "frame-003", 3, 41, 2.1);
  EXPECT_EQ(r.failure, "Duplicate screenshot callback 3");
  EXPECT_EQ(r.callbacks.size(), 2u);
  fs::remove_all(dir);
}

TEST(RuneMotionVerdict, HealthLossBoundsAndLegacyLateFade) {
  struct Case {
    std::uint64_t runes;
    float lost_per_rune;
    bool outcomes;
  };
  // One rune may cost 9 to 41 health, both ends included. With two runes the rows lose 18 and 83
  // in all, which pass and fail.
  const Case cases[] = {{1, 9.0f, true}, {1, 41.0f, true}, {1, 8.99f, false}, {2, 9.0f, true}, {2, 41.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost_per_rune);
    ecs::World w;
    w.insert_resource(asset::Assets<render::StandardMaterial>{});
    w.insert_resource(rtv::RuneTriggerVisualReview{});
    w.insert_resource(audio::RuneAudioReview{});
    Review r;
    r.rune_count = c.runes;
    r.envelope = "legacy";
    // One entry per rune in each list satisfies the counts, so the outcome depends on the health
    // alone.
    for (std::uint64_t i = 0; i < c.runes; ++i) {
      r.casts.emplace_back(json::Object{});
      r.triggers.emplace_back(json::Object{{"position", json::Array{0.0, 0.0, 0.0}}});
      r.hits.emplace_back(json::Object{});
      r.placed.emplace_back(json::Object{});
    }
    r.initial_health = 300.0f;
    // For two runes at 9.0 each this is 300 - 18 = 282.
    r.final_health = 300.0f - c.lost_per_rune * static_cast<float>(c.runes);
    const Checks checks = run_checks(w, r);
    EXPECT_EQ(checks.outcomes, c.outcomes);
    EXPECT_TRUE(checks.late_fade) << "legacy needs no late fade";
  }
}

// The notes on the game clock say it was stepped exactly when the capture clock engaged; the other five,
// and both of these in a run on the normal clock, are the fixed texts.
TEST(RuneMotionVerdict, TheLimitsSayTheClockWasSteppedOnlyWhenItWas) {
  const review::CaptureStep sixtieth{"1/60", 1};
  const review::CaptureClock asked{sixtieth, "rune-motion-review"};
  const review::CaptureClock engaged{sixtieth, "rune-motion-review", true};
  // An entry that is not a string becomes a marker text, so it fails the comparison instead of
  // being dereferenced.
  auto texts = [](const json::Array& notes) {
    std::vector<std::string> out;
    for (const json::Value& n : notes) out.push_back(n.as_string() ? *n.as_string() : "(not a text)");
    return out;
  };
  // A null pointer stands for a run without a capture clock.
  const std::vector<std::string> normal = texts(limit_notes(nullptr));
  ASSERT_EQ(normal.size(), 7u);
  EXPECT_EQ(normal[3],
            "Capture cadence is about30fps before elapsed0.8s, then every actual render frame through elapsed1.1s; "
            "the game clock is not slowed or stepped.");
  EXPECT_EQ(normal[5],
            "Normal game clock, real cast costs, moving contact and damage are used. Capsule, split checker floor, "
            "casting positions and orbit camera are review fixtures.");
  EXPECT_EQ(texts(limit_notes(&asked)), normal) << "asked for but never engaged, the clock was not stepped";
  // The two clocks differ only in the engaged flag, so that flag alone switches the notes at 3 and
  // 5; the total stays seven.
  const std::vector<std::string> stepped = texts(limit_notes(&engaged));
  ASSERT_EQ(stepped.size(), 7u);
  for (std::size_t i : {0u, 1u, 2u, 4u, 6u}) EXPECT_EQ(stepped[i], normal[i]) << i;
  for (std::size_t i : {3u, 5u}) {
    EXPECT_EQ(stepped[i].find("not slowed or stepped"), std::string::npos) << stepped[i];
    EXPECT_EQ(stepped[i].find("Normal game clock"), std::string::npos) << stepped[i];
    EXPECT_NE(stepped[i].find("stepped 1/60s per rendered frame"), std::string::npos) << stepped[i];
  }
}

}  // namespace
}  // namespace brindlemar::client::rune_motion_review
