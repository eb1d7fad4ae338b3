// The live rune review's fixture and fixed-step work: what seeding spawns, where the camera stands,
// when the caster casts and the actor walks, and how a trigger's outcome is judged.
#include <gtest/gtest.h>

#include "client/base/app_state.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/runes/rune_review/fixture.hpp"
#include "client/dev/runes/rune_review/review.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::rune_review {
namespace {

using namespace engine;
using ecs::Entity;

// Runs seed() on a world that holds the two asset stores and one LocalPlayer, and keeps the review
// it filled in. The caster spawns Red whatever team is passed, because that argument goes only to
// review.pip_team; a caster of another colour after construction was therefore recoloured by the
// seeding.
struct Seeded {
  ecs::World w;
  Review review;
  Entity caster;
  explicit Seeded(std::optional<sim::Team> team, bool pip_review = false, bool trigger_review = false) {
    w.insert_resource(asset::Assets<render::Mesh>{});
    w.insert_resource(asset::Assets<render::StandardMaterial>{});
    caster = w.spawn(LocalPlayer{}, scene::Transform{}, sim::Team::Red);
    review.pip_team = team;
    review.pip_review = pip_review;
    review.trigger_review = trigger_review;
    review.slot = 6;
    // The review's fields must be set before this call, as the tests expect its result to depend
    // on them. Slot 6 and time 4.0 are read back later from SelectedSpell and phase_started.
    seed(w, review, 4.0);
  }
  // Goes from the actor to its first child, from there to the material handle, and looks the
  // handle up in the asset store. It dereferences every step, so it needs a seeding that got as
  // far as the actor and its coloured child.
  Vec4 actor_colour() {
    const auto& kids = *w.get<ecs::Children>(*review.target);
    const auto& handle = w.get<scene::MeshMaterial3d>(kids[0])->handle;
    return w.resource<asset::Assets<render::StandardMaterial>>().get(handle)->base_color.to_srgba();
  }
};

// This world has neither a player nor asset stores. Seeding has to leave the phase at kSeeding, so
// that a later call can still do the work once a player exists.
TEST(RuneReviewSeeding, NothingBeforeALocalPlayer) {
  ecs::World w;
  Review review;
  seed(w, review, 1.0);
  EXPECT_EQ(review.phase, kSeeding);
}

TEST(RuneReviewSeeding, SpawnsTheFloorTheActorAndPlacesTheCaster) {
  Seeded s(sim::Team::Red);
  EXPECT_EQ(s.review.phase, kAwaitGlyph);
  EXPECT_EQ(s.review.phase_started, 4.0);
  EXPECT_EQ(s.review.caster, s.caster);
  std::size_t tiles = 0;
  // The bounds start at opposite extremes so that the first tile replaces both.
  Vec3 lo(100.0f), hi(-100.0f);
  for (auto [checker, t] : ecs::query<const CheckerMaterial&, const scene::Transform&>(s.w)) {
    ++tiles;
    lo = glm::min(lo, t.translation);
    hi = glm::max(hi, t.translation);
  }
  // The numbers fit a 12 by 12 grid with 0.25 between tile centres: 11 steps of 0.25 make the 2.75
  // from -1.375 to 1.375, and the same from -0.375 to 2.375. The centre is x 0, z 1, which puts
  // the caster at z 3 and the actor at z -1 equally far from it.
  EXPECT_EQ(tiles, 144u);
  EXPECT_EQ(lo, Vec3(-1.375f, 0.004f, -0.375f));
  EXPECT_EQ(hi, Vec3(1.375f, 0.004f, 2.375f));
  EXPECT_EQ(s.w.get<scene::Transform>(s.caster)->translation, Vec3(0.0f, 1.0f, 3.0f));
  EXPECT_EQ(s.w.resource<SelectedSpell>().value, 6u);
  EXPECT_EQ(s.w.get<scene::Transform>(*s.review.target)->translation, Vec3(0.0f, 1.0f, -1.0f));
  // Compared with the actor's own maximum instead of a number, so a change in what level 25 gives
  // does not break the test.
  EXPECT_EQ(s.review.target_start_hp, s.w.get<sim::Health>(*s.review.target)->max);
  EXPECT_EQ(s.w.get<sim::Level>(*s.review.target)->value, 25);
}

// The caster takes the review's team, or stays Red when none is named. The actor is Blue unless
// the caster is Blue, and then Yellow: a Blue review gives a Blue caster and a Yellow actor.
TEST(RuneReviewSeeding, TheActorIsOfAnotherTeamAndColour) {
  struct Case {
    std::optional<sim::Team> review_team;
    bool pip_review;
    sim::Team actor, caster;
    Vec4 colour;
  };
  const Vec4 blue(0.29f, 0.498f, 0.878f, 1.0f), yellow(0.91f, 0.784f, 0.29f, 1.0f);
  const Case cases[] = {
      {sim::Team::Red, true, sim::Team::Blue, sim::Team::Red, blue},
      {sim::Team::Blue, true, sim::Team::Yellow, sim::Team::Blue, yellow},
      {sim::Team::Yellow, true, sim::Team::Blue, sim::Team::Yellow, blue},
      {std::nullopt, false, sim::Team::Blue, sim::Team::Red, blue},
  };
  for (const Case& c : cases) {
    Seeded s(c.review_team, c.pip_review);
    EXPECT_EQ(*s.w.get<sim::Team>(*s.review.target), c.actor);
    EXPECT_EQ(*s.w.get<sim::Team>(s.caster), c.caster);
    EXPECT_EQ(s.actor_colour(), c.colour);
  }
}

TEST(RuneReviewSeeding, TheTriggerReviewGivesEachFloorHalfItsOwnMaterials) {
  for (const bool trigger : {false, true}) {
    Seeded s(sim::Team::Red, false, trigger);
    // Tiles that share a material collapse into one index, so the set's size is the number of
    // distinct materials: two for the whole floor, or two for each half in the trigger review.
    // Which tile uses which is not checked.
    std::set<std::uint32_t> ids;
    for (auto [checker, m] : ecs::query<const CheckerMaterial&, const scene::MeshMaterial3d&>(s.w))
      ids.insert(m.handle.id().raw.index);
    EXPECT_EQ(ids.size(), trigger ? 4u : 2u);
  }
}

// Phase 5 shows the difference: with the trigger review the camera is back at the near position,
// without it the camera stays at the distant one.
TEST(RuneReviewCamera, DistantInPhaseFourAndAfterItOnlyWithoutTheTriggerReview) {
  for (std::uint8_t phase = 0; phase <= kDone; ++phase) {
    for (const bool trigger : {false, true}) {
      Review r;
      r.phase = phase;
      r.trigger_review = trigger;
      const bool distant = phase == 4 || (!trigger && phase > 4);
      // The phase is converted for the message because a std::uint8_t would be streamed as a
      // character.
      EXPECT_EQ(camera_position(r), distant ? Vec3(3.7f, 3.8f, 6.3f) : Vec3(1.5f, 2.2f, 3.5f)) << int(phase);
    }
  }
}

// A world with a caster, an actor and a review already waiting in kAwaitGlyph, so the two systems
// can be run by hand without seeding. The caster has no ReadiedSpell or CastCooldown; tests that
// want those gates insert them.
struct Fixed {
  ecs::World w;
  Entity caster, actor;
  // Both systems are made once and run repeatedly, so whatever a system keeps between runs
  // survives from one call to the next.
  std::unique_ptr<ecs::System> intents = ecs::make_system(write_review_intents);
  std::unique_ptr<ecs::System> watch = ecs::make_system(observe);
  Fixed() {
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(app::Time<app::Fixed>{});
    w.register_message<sim::HeadingTwisted>();
    w.register_message<sim::SpellCast>();
    w.register_message<sim::RuneTriggered>();
    caster = w.spawn(sim::MoveIntent{}, sim::CastIntent{});
    actor = w.spawn(sim::MoveIntent{}, sim::Health{200, 200}, sim::Fatigue{100.0f}, sim::StatusEffects{});
    Review r;
    r.caster = caster;
    r.target = actor;
    r.slot = 6;
    r.reference_spell = 278;
    r.damage_dice = sim::DamageDice{9, 4, 5};
    r.phase = kAwaitGlyph;
    // Equal to the health the actor spawns with, so a later 180 counts as hurt and an unchanged
    // 200 does not.
    r.target_start_hp = 200.0f;
    // The review moves into the world here; from now on changes must go through review() to reach
    // the systems.
    w.insert_resource(std::move(r));
  }
  Review& review() { return w.resource<Review>(); }
  // Sets the real clock to an absolute time, runs the intents system once and returns the caster's
  // fire flag as that run left it. The flag is not reset here, so a false after a true means the
  // system cleared it.
  bool fire_at(double s) {
    // 2.5 s converts to exactly 2500000000 ns, so the boundary test really sits on the boundary.
    w.resource<app::Time<app::Real>>().elapsed_ns = static_cast<std::uint64_t>(s * 1e9);
    ecs::run_system_once(w, *intents);
    return w.get<sim::CastIntent>(caster)->fire;
  }
  // Health is changed before the message is written because the outcome is judged from the actor's
  // state when observe runs. The message copies dice, effect, spell and slot from the review, so
  // identity and payload match and only the outcome can fail; set those fields first.
  void trigger(float hp_after) {
    w.get_mut<sim::Health>(actor)->current = hp_after;
    auto& r = review();
    w.write_message(sim::RuneTriggered{.dice = r.damage_dice, .target = actor, .owner = caster,
                                       .reference_spell = r.reference_spell, .effect = r.effect, .spell = r.slot});
    ecs::run_system_once(w, *watch);
  }
};

TEST(RuneReviewIntents, CastsOnceAfterTwoAndAHalfSecondsOfPhaseOne) {
  Fixed f;
  EXPECT_FALSE(f.fire_at(2.5)) << "more than 2.5 s is needed";
  EXPECT_TRUE(f.fire_at(2.6));
  EXPECT_FALSE(f.fire_at(2.7)) << "never twice";
  EXPECT_TRUE(f.review().cast_requested);
}

// The times are all past the 2.5 s wait, so only the gate under test can hold the cast back. The
// cooldown is there from the start but shows only once slot 6 is readied.
TEST(RuneReviewIntents, TheCastWaitsForTheSlotToBeReadiedAndTheCooldown) {
  Fixed f;
  f.w.insert(f.caster, sim::ReadiedSpell{2});
  f.w.insert(f.caster, sim::CastCooldown{0.5f});
  EXPECT_FALSE(f.fire_at(3.0)) << "another slot is readied";
  f.w.get_mut<sim::ReadiedSpell>(f.caster)->slot = 6;
  EXPECT_FALSE(f.fire_at(3.1)) << "the cooldown still runs";
  f.w.get_mut<sim::CastCooldown>(f.caster)->seconds = 0.0f;
  EXPECT_TRUE(f.fire_at(3.2));
}

TEST(RuneReviewIntents, TheTriggerReviewWaitsForItsVisuals) {
  Fixed f;
  f.review().trigger_review = true;
  EXPECT_FALSE(f.fire_at(3.0));
  f.review().trigger_ready = true;
  EXPECT_TRUE(f.fire_at(3.1));
}

// One second is too early for a cast, so only movement is at work. The actor faces the same way in
// all three phases, while the wish to move along +z, from its seeded place towards the caster,
// appears in kWalking alone.
TEST(RuneReviewIntents, TheActorWalksOnlyInPhaseFive) {
  Fixed f;
  for (const std::uint8_t phase : {kAwaitGlyph, kWalking, kAfterTrigger}) {
    f.review().phase = phase;
    f.fire_at(1.0);
    const auto& move = *f.w.get<sim::MoveIntent>(f.actor);
    EXPECT_EQ(move.wish_dir.z, phase == kWalking ? 1.0f : 0.0f);
    EXPECT_EQ(move.yaw, 3.14159274f);
  }
}

// The evidence depends on the effect. Without one, health must have dropped if the dice have a
// count; a halt needs no evidence; a fatigue strike needs fatigue at 0; a heading twist needs a
// counted turn; bleeding needs a running status of equal strength.
TEST(RuneReviewObserve, OutcomesByEffect) {
  using sim::RuneEffect;
  struct Case {
    const char* what;
    std::optional<RuneEffect> effect;
    std::optional<sim::DamageDice> dice;
    float hp_after;
    std::function<void(Fixed&)> before;
    bool passes;
  };
  const auto twist = RuneEffect(sim::rune_payload::Status{{sim::StatusEffect(sim::StatusEffect::HeadingTwist{120}), 1.0f}});
  // The running status in the passing case has 5.0 as its second number against 6.0 here, so only
  // the strength has to agree: 6.0 passes and 5.0 fails.
  const auto bleed = RuneEffect(sim::rune_payload::Status{{sim::StatusEffect(sim::StatusEffect::Bleeding{6.0f}), 6.0f}});
  const auto strike = RuneEffect(sim::rune_payload::FatigueStrike{100.0f});
  const Case cases[] = {
      {"explosion that hurts", std::nullopt, sim::DamageDice{9, 4, 5}, 180.0f, {}, true},
      {"explosion leaving full health", std::nullopt, sim::DamageDice{9, 4, 5}, 200.0f, {}, false},
      {"burning rune with no dice count", std::nullopt, sim::DamageDice{0, 0, 0}, 200.0f, {}, true},
      {"halt", RuneEffect(sim::rune_payload::Halt{6.25f}), sim::DamageDice{0, 0, 0}, 200.0f, {}, true},
      {"fatigue strike emptied", strike, sim::DamageDice{0, 0, 0}, 200.0f,
       [](Fixed& f) { f.w.get_mut<sim::Fatigue>(f.actor)->value = 0.0f; }, true},
      {"fatigue strike missed", strike, sim::DamageDice{0, 0, 0}, 200.0f, {}, false},
      {"one heading twist", twist, sim::DamageDice{0, 0, 0}, 200.0f, [](Fixed& f) { f.review().heading_turns = 1; }, true},
      {"no heading twist", twist, sim::DamageDice{0, 0, 0}, 200.0f, {}, false},
      {"bleeding running", bleed, sim::DamageDice{0, 0, 0}, 200.0f,
       [](Fixed& f) { f.w.get_mut<sim::StatusEffects>(f.actor)->active.push_back({sim::StatusEffect(sim::StatusEffect::Bleeding{6.0f}), 5.0f}); },
       true},
      {"bleeding of another strength", bleed, sim::DamageDice{0, 0, 0}, 200.0f,
       [](Fixed& f) { f.w.get_mut<sim::StatusEffects>(f.actor)->active.push_back({sim::StatusEffect(sim::StatusEffect::Bleeding{5.0f}), 5.0f}); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixed f;
    f.review().effect = c.effect;
    f.review().damage_dice = c.dice;
    // Rows without a preparation hold an empty std::function, and calling that would throw.
    if (c.before) c.before(f);
    f.trigger(c.hp_after);
    // A trigger is recorded even when its outcome is judged a failure.
    ASSERT_EQ(f.review().triggers.size(), 1u);
    EXPECT_EQ(f.review().failure.has_value(), !c.passes) << f.review().failure.value_or("");
    if (!c.passes) {
      EXPECT_EQ(*f.review().failure, "Expected real rune outcome was absent");
    }
    EXPECT_EQ(f.review().target_hp_at_trigger, c.hp_after);
  }
}

TEST(RuneReviewObserve, IdentityMismatchIsRecordedAndOtherRunesAreIgnored) {
  Fixed f;
  // Spell 277 is not the reviewed 278, so this message must leave neither a trigger nor a failure.
  f.w.write_message(sim::RuneTriggered{.target = f.actor, .owner = f.caster, .reference_spell = 277});
  ecs::run_system_once(f.w, *f.watch);
  EXPECT_TRUE(f.review().triggers.empty());
  EXPECT_FALSE(f.review().failure);
  f.w.get_mut<sim::Health>(f.actor)->current = 180.0f;  // the outcome itself is sound
  // Only the owner is wrong here, the actor in place of the caster. The spell matches, so the
  // trigger counts as the review's own and is recorded together with the failure.
  f.w.write_message(sim::RuneTriggered{.dice = sim::DamageDice{9, 4, 5}, .target = f.actor, .owner = f.actor,
                                       .reference_spell = 278, .spell = 6});
  ecs::run_system_once(f.w, *f.watch);
  EXPECT_EQ(f.review().triggers.size(), 1u);
  EXPECT_EQ(f.review().failure, "Triggered identity or snapshotted payload mismatch");
}

}  // namespace
}  // namespace brindlemar::client::rune_review
