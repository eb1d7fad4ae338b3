// The cues where a projectile bounced, ended or died on the ground: which library effects play, which
// authored cue scenes appear, how they hang under their roots and how death cues are thrown.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/spell_motion_dispatch/cue_pose.hpp"
#include "client/effects/vfx/cues.hpp"
#include "client/effects/vfx/late_cues.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::ecs::Entity;
using testing::VfxWorld;

// Each test fills the effect library, the table of authored scenes or both, writes bounce, end or
// death messages through Cues, runs a step, and counts what was spawned. Library effects show up
// as bounce puffs or effect instances, authored scenes as roots with a VfxSceneOrigin and a
// Lifetime. Several tests offer both sources for the same spell, so that the absence of one proves
// that the other took its place. Sources must be in place before the step that reads the message.
// Empty effect definitions will do, because these tests look at which cue is chosen and not at
// what it draws.
nif_effect::EffectHandle an_effect() { return std::make_shared<const nif_effect::EffectDef>(); }

// The caster is spawned in its member initializer, so `world` has to stay declared before it.
struct Cues {
  VfxWorld world;
  Entity caster = world.w().spawn(sim::ClassKind::Wizard);

  // The first call creates the library and later calls return the same one, so even a bare call
  // leaves an empty library in the world.
  nif_effect::NifEffects& effects() { return world.w().init_resource<nif_effect::NifEffects>(); }
  // A scene loaded by path keeps a path from which a model id can be taken, which the posed cue
  // test needs; blank_scene has none.
  SceneHandle load(std::string_view path) {
    return world.w().resource<engine::asset::AssetServer>().load<engine::scene::Scene>(path);
  }
  // The smallest scene that can be spawned: one default node, with index 0 as its only root.
  SceneHandle blank_scene() {
    engine::scene::Scene scene;
    scene.nodes.push_back({});
    scene.roots = {0};
    return world.w().resource<engine::asset::Assets<engine::scene::Scene>>().add(std::move(scene));
  }
  // Slot 0 is the Wizard's firebolt, the spell under which the tests register their effects and
  // scenes.
  void bounce(Vec3 at, Vec3 direction, std::uint8_t slot = 0) {
    world.w().write_message(sim::SpellBounce{caster, at, direction, slot, std::nullopt});
  }
  // `damaged` fills the message's last field, the one that marks an end as having dealt damage.
  // The projectile came along -z at 8 units per second.
  void end(Vec3 at, bool damaged, std::optional<Entity> struck = std::nullopt, std::uint8_t slot = 0,
           std::optional<sim::ProjectileCastIdentity> identity = std::nullopt) {
    world.w().write_message(sim::SpellEnded{caster, struck, at, Vec3(0, 0, -8), identity, slot, damaged});
  }
  std::size_t puffs() { return world.all<BouncePuff>().size(); }
  // A posed cue's child carries a VfxSceneOrigin with the same role, so the Lifetime is what tells
  // the root from it. Without that test a posed cue would be counted twice.
  std::vector<Entity> roots(std::string_view role) {
    std::vector<Entity> out;
    for (Entity e : world.all<VfxSceneOrigin>())
      if (world.get<VfxSceneOrigin>(e).role == role && world.w().has<sim::Lifetime>(e)) out.push_back(e);
    return out;
  }
  // Returns a reference into the live content, so changes must be made before the step that reads
  // them.
  data::SpellDef& firebolt() { return world.w().resource<LoadedContent>().content.classes[0].spells[0]; }
};

TEST(BounceEffects, OneBounceSeenTwiceWithinTwoUnitsShowsOnce) {
  struct Case {
    float apart;
    std::size_t shown;
  };
  // The two distances lie on either side of the two-unit limit: 1.5 merges the bounces into one,
  // 2.5 keeps both.
  for (const Case c : {Case{1.5f, 1}, Case{2.5f, 2}}) {
    Cues cues;
    cues.effects().bounces.push_back({"firebolt", an_effect()});
    cues.bounce(Vec3(0, 1, 0), Vec3(0.6f, 0.8f, 0));
    cues.bounce(Vec3(c.apart, 1, 0), Vec3(0.6f, 0.8f, 0));
    cues.world.step(0.016);
    EXPECT_EQ(cues.puffs(), c.shown) << c.apart;
    // Another caster's bounce at the same spot is not a duplicate.
    cues.world.w().write_message(sim::SpellBounce{cues.world.w().spawn(sim::ClassKind::Wizard), Vec3(0, 1, 0),
                                                  Vec3(0.6f, 0.8f, 0), 0, std::nullopt});
    cues.world.step(0.016);
    // The added bounce stands exactly where the first one did and differs only in its caster, so
    // the count has to go up by one.
    EXPECT_EQ(cues.puffs(), c.shown + 1) << c.apart;
  }
}

TEST(BounceEffects, NoMoreThanEightPlayAtOnce) {
  Cues cues;
  cues.effects().bounces.push_back({"firebolt", an_effect()});
  // The bounces are 3 units apart, more than the merging distance, so only the limit can reduce
  // nine to eight.
  for (int i = 0; i < 9; ++i) cues.bounce(Vec3(3.0f * static_cast<float>(i), 1, 0), Vec3(0.6f, 0.8f, 0));
  cues.world.step(0.016);
  EXPECT_EQ(cues.puffs(), kMaxBouncePuffs);
  // This spot is far from the row, so the bounce is refused for want of room and not as a
  // duplicate.
  cues.bounce(Vec3(0, 1, 30), Vec3(0.6f, 0.8f, 0));
  cues.world.step(0.016);
  EXPECT_EQ(cues.puffs(), kMaxBouncePuffs);
  // Removing one puff brings the count to seven, and the next bounce takes the free place. The
  // limit applies to puffs that exist now, not to a running total.
  cues.world.w().despawn(cues.world.all<BouncePuff>().front());
  cues.bounce(Vec3(0, 1, 30), Vec3(0.6f, 0.8f, 0));
  cues.world.step(0.016);
  EXPECT_EQ(cues.puffs(), kMaxBouncePuffs);
}

TEST(BounceEffects, AStraightOrFarBounceShowsNeitherEffectNorModel) {
  struct Case {
    const char* what;
    Vec3 at, direction;
  };
  // The first two directions are the extremes: one has no horizontal part, the other no vertical
  // part. The third case has a good direction but lies 25 units from the player, who stands at the
  // origin.
  for (const Case c : {Case{"straight up", Vec3(0, 1, 0), Vec3(0, 1, 0)},
                       Case{"along the ground", Vec3(0, 1, 0), Vec3(1, 0, 0)},
                       Case{"beyond 20 units of the local player", Vec3(25, 1, 0), Vec3(0.6f, 0.8f, 0)}}) {
    Cues cues;
    cues.world.w().spawn(LocalPlayer{}, engine::scene::Transform{});
    // Both a library effect and an authored scene are on offer, so an empty result means that the
    // bounce itself was turned down.
    cues.effects().bounces.push_back({"firebolt", an_effect()});
    cues.world.lookup().bounce_scenes[0][0] = TimedScene{cues.blank_scene(), 1.0f};
    cues.bounce(c.at, c.direction);
    cues.world.step(0.016);
    EXPECT_EQ(cues.puffs(), 0u) << c.what;
    EXPECT_TRUE(cues.roots("bounce").empty()) << c.what;
  }
}

TEST(CueScenes, WithoutAMotionModeTheRootHoldsTheSceneItself) {
  Cues cues;
  const SceneHandle scene = cues.load("models/spells/photon_hit.glb#Scene0");
  // The table is indexed by class and then by slot, so [0][0] is the Wizard's firebolt. The two
  // lifetimes differ so that a mix-up between bounce and death would show.
  cues.world.lookup().bounce_scenes[0][0] = TimedScene{scene, 0.8f};
  cues.world.lookup().death_scenes[0][0] = TimedScene{scene, 0.6f};
  cues.bounce(Vec3(1, 2, 3), Vec3(0.6f, 0.8f, 0));
  cues.end(Vec3(4, 1, 0), false);
  cues.world.step(0.016);
  for (const auto& [role, life] : {std::pair{"bounce", 0.8f}, std::pair{"death", 0.6f}}) {
    const auto roots = cues.roots(role);
    ASSERT_EQ(roots.size(), 1u) << role;
    const Entity root = roots[0];
    EXPECT_EQ(cues.world.get<sim::Lifetime>(root).seconds, life);
    EXPECT_EQ(cues.world.get<VfxSceneOrigin>(root).lifetime, life);
    EXPECT_EQ(cues.world.get<engine::scene::SceneRoot>(root).scene, scene);
    EXPECT_EQ(cues.world.get<SpellScenePolicy>(root).name, "firebolt");
    EXPECT_TRUE(cues.world.all<LateCueMotion>().empty());
  }
}

TEST(CueScenes, APosedCueModelHangsOnAChildThatTheLateCueAnimationPoses) {
  Cues cues;
  // The presence of this resource moves the model from the root to a child. It has to be there
  // before the bounce is handled.
  cues.world.w().insert_resource(spell_motion::MotionMode::Proposed);
  const SceneHandle scene = cues.load("models/spells/photon_hit.glb#Scene0");
  cues.world.lookup().bounce_scenes[0][0] = TimedScene{scene, 1.0f};
  cues.bounce(Vec3(1, 2, 3), Vec3(0.6f, 0.8f, 0));
  cues.world.step(0.016);
  const auto roots = cues.roots("bounce");
  ASSERT_EQ(roots.size(), 1u);
  // The root keeps the place and the lifetime, while the child's transform is free for the
  // animation to overwrite.
  EXPECT_FALSE(cues.world.w().has<engine::scene::SceneRoot>(roots[0]));
  const auto children = cues.world.all<LateCueMotion>();
  ASSERT_EQ(children.size(), 1u);
  const Entity child = children[0];
  EXPECT_EQ(cues.world.w().parent_of(child), roots[0]);
  // The id is the file name from the scene's path, without folder, extension or scene label.
  EXPECT_EQ(cues.world.get<LateCueMotion>(child).model_id, "photon_hit");
  EXPECT_EQ(cues.world.get<LateCueMotion>(child).duration, 1.0f);
  EXPECT_EQ(cues.world.get<VfxSceneOrigin>(child).role, "bounce");

  // A cue of 1 s whose root has 0.75 s left stands at 0.25 s, plus the overstep.
  cues.world.w().get_mut<sim::Lifetime>(roots[0])->seconds = 0.75f;
  cues.world.step(0.005);
  const auto& fixed = cues.world.w().resource<engine::app::Time<engine::app::Fixed>>();
  // Read after the step, since the step changes it. The conversion from nanoseconds is done in
  // double before narrowing: an overstep of 5,000,000 ns is 0.005 s and puts the cue at 0.255 s.
  const float overstep = static_cast<float>(static_cast<double>(fixed.overstep_ns) * 1e-9);
  EXPECT_NEAR(late_cue_age(1.0f, 0.75f, overstep), 0.25f + overstep, 1e-6f);
  // The expected pose comes from the same function and the same age, which is why the transforms
  // can be compared exactly.
  const auto pose = spell_motion_dispatch::cue_model_pose("photon_hit", spell_motion::MotionMode::Proposed,
                                                          late_cue_age(1.0f, 0.75f, overstep), 1.0f);
  ASSERT_TRUE(pose);
  EXPECT_EQ(cues.world.get<engine::scene::Transform>(child), *pose);
}

// The age is the duration less the time left plus the overstep, held between 0 and the duration.
// With 1.5 s left of a 1 s cue it would be -0.5 and becomes 0; with -0.5 s left and 0.01 s of
// overstep it would be 1.51 and becomes 1.
TEST(LateCueAge, ClampsToTheCue) {
  EXPECT_EQ(late_cue_age(1.0f, 0.75f, 0.0f), 0.25f);
  EXPECT_EQ(late_cue_age(1.0f, 1.5f, 0.0f), 0.0f);
  EXPECT_EQ(late_cue_age(1.0f, -0.5f, 0.01f), 1.0f);
}

TEST(DeathCues, AHitCueOnlyForAnEndThatDealtDamage) {
  for (const bool damaged : {false, true}) {
    Cues cues;
    cues.world.lookup().hit_scenes[0][0] = TimedScene{cues.blank_scene(), 0.5f};
    const Entity target = cues.world.w().spawn(engine::scene::Transform{}, sim::Velocity{Vec3(3, 0, 0)});
    cues.effects();  // a library without a rider for the spell
    // The target is named in both runs, so the damage flag is the only difference between them.
    cues.end(Vec3(0, 1, 0), damaged, target);
    cues.world.step(0.016);
    EXPECT_EQ(cues.roots("hit").size(), damaged ? 1u : 0u);
  }
}

TEST(DeathCues, AnEndWithoutItsCasterShowsTheWizardsCue) {
  Cues cues;
  cues.world.lookup().death_scenes[0][0] = TimedScene{cues.blank_scene(), 0.7f};
  cues.world.w().write_message(
      sim::SpellEnded{std::nullopt, std::nullopt, Vec3(0, 1, 0), Vec3(0, 0, -8), std::nullopt, 0, false});
  cues.world.step(0.016);
  const auto roots = cues.roots("death");
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(cues.world.get<VfxSceneOrigin>(roots[0]).class_kind, sim::ClassKind::Wizard);
  // With no caster to refer to, the origin holds the placeholder entity. Code that reads this
  // field must expect it.
  EXPECT_EQ(cues.world.get<VfxSceneOrigin>(roots[0]).caster, Entity::PLACEHOLDER);
}

TEST(DeathCues, ARiderOnTheDamagedTargetReplacesTheHitCue) {
  Cues cues;
  // The hit scene is on offer as well, so its absence below shows that the rider replaced it.
  cues.world.lookup().hit_scenes[0][0] = TimedScene{cues.blank_scene(), 0.5f};
  cues.effects().riders.push_back({"firebolt", an_effect()});
  const Entity target = cues.world.w().spawn(engine::scene::Transform::from_xyz(2, 0, 0), sim::Velocity{Vec3(3, 0, 0)});
  cues.end(Vec3(0, 1, 0), true, target);
  cues.world.step(0.016);
  EXPECT_TRUE(cues.roots("hit").empty());
  const auto instances = cues.world.all<nif_effect::NifEffectInstance>();
  ASSERT_EQ(instances.size(), 1u);
  const auto& anchor = cues.world.get<nif_effect::NifEffectInstance>(instances[0]).anchor;
  // get_if gives null for any other kind of anchor, so this also checks that the rider is set at a
  // fixed place and not tied to the moving target.
  const auto* fixed = std::get_if<nif_effect::EffectAnchor::Fixed>(&anchor.place);
  ASSERT_NE(fixed, nullptr);
  EXPECT_NEAR(fixed->position.x, 2.0f - 0.15625f, 1e-6f);  // moved back against its motion
}

TEST(DeathCues, MotionOutsideItsRangesShowsNoDeathCue) {
  struct Case {
    const char* what;
    std::uint8_t count;
    float horizontal_spread;
    std::size_t pieces;
  };
  // The first three motions each break one range: too few pieces, too many, or too wide a spread.
  // Such a motion yields no pieces at all; it is not clamped to the nearest valid value.
  for (const Case c : {Case{"count 0", 0, 30, 0}, Case{"count 33", 33, 30, 0}, Case{"spread 400", 3, 400, 0},
                       Case{"three pieces", 3, 30, 3}}) {
    Cues cues;
    cues.world.lookup().death_scenes[0][0] = TimedScene{cues.blank_scene(), 0.7f};
    // As the content would give it, so the end is the death cue's alone and no fizzle draws.
    cues.firebolt().death_model = "models/spells/firebolt_death.glb";
    cues.firebolt().death_lifetime = 0.7f;
    cues.firebolt().death_motion = data::DeathMotion{c.count, 4.0f, 9.0f, c.horizontal_spread, 20.0f,
                                                     sim::ProjectileBounce{0.5f, 2}};
    // Taken before the end is written, so the draws of this one cue can be counted.
    const std::uint32_t before = cues.world.w().resource<VfxRng>().state;
    cues.end(Vec3(0, 1, 0), false);
    cues.world.step(0.016);
    const auto roots = cues.roots("death");
    EXPECT_EQ(roots.size(), c.pieces) << c.what;
    VfxRng expected{before};
    // Each piece takes two draws, so three pieces advance the generator six times. A rejected
    // motion must leave it untouched, or later random effects would change.
    for (std::size_t i = 0; i < 2 * c.pieces; ++i) expected.next();
    EXPECT_EQ(cues.world.w().resource<VfxRng>().state, expected.state) << c.what;
    for (Entity root : roots) {
      const DeathDebris& debris = cues.world.get<DeathDebris>(root);
      EXPECT_TRUE(debris.bounces);
      EXPECT_EQ(debris.restitution, 0.5f);
      EXPECT_EQ(debris.bounces_left, 2);
      EXPECT_EQ(debris.gravity, 9.0f);
      // The spreads turn the direction of the throw but leave its speed at the 4 units per second
      // given in the motion.
      EXPECT_NEAR(glm::length(debris.velocity), 4.0f, 1e-4f);
      // Thrown back the way the projectile came (it flew along -z), within the spreads.
      EXPECT_GT(debris.velocity.z, 0.0f);
    }
  }
}

// An end that carries a team with its own death effect holds back the authored cue but starts no
// effect instance itself. That effect is started by a separate ProjectileDeathCue message, as
// TeamDeathCues shows, which explains the zero in both counts of the last case.
TEST(DeathCues, ALibraryEffectOrATeamDeathEffectTakesThePlaceOfTheDeathCue) {
  // All three cases carry the same red identity, so only the contents of the library differ.
  const sim::ProjectileCastIdentity red{sim::ClassKind::Wizard, sim::Team::Red};
  struct Case {
    const char* what;
    bool death_effect, team_effect;
    std::size_t cues, instances;
  };
  for (const Case c : {Case{"neither", false, false, 1, 0}, Case{"death effect", true, false, 0, 1},
                       Case{"team death effect", false, true, 0, 0}}) {
    Cues cues;
    cues.world.lookup().death_scenes[0][0] = TimedScene{cues.blank_scene(), 0.7f};
    if (c.death_effect) cues.effects().deaths.push_back({"firebolt", an_effect()});
    if (c.team_effect) cues.effects().team_deaths.push_back({"firebolt", sim::Team::Red, an_effect()});
    cues.end(Vec3(0, 1, 0), false, std::nullopt, 0, red);
    cues.world.step(0.016);
    EXPECT_EQ(cues.roots("death").size(), c.cues) << c.what;
    EXPECT_EQ(cues.world.all<nif_effect::NifEffectInstance>().size(), c.instances) << c.what;
  }
}

TEST(TeamDeathCues, PlayOnlyWithAHeadingAndAChildPlacement) {
  struct Case {
    const char* what;
    std::optional<Vec3> heading;
    std::optional<sim::Team> team;
    bool placed;
    std::size_t shown;
  };
  // Each case after the first takes away one requirement, so every one of heading, team and
  // placement is shown to be necessary.
  for (const Case c : {Case{"placed", Vec3(1, 0, 0), sim::Team::Blue, true, 1},
                       Case{"no heading", std::nullopt, sim::Team::Blue, true, 0},
                       Case{"no team", Vec3(1, 0, 0), std::nullopt, true, 0},
                       Case{"no child placement", Vec3(1, 0, 0), sim::Team::Blue, false, 0}}) {
    Cues cues;
    // Created as non-const so that the placement can be set first; the library then takes it as a
    // pointer to const.
    auto effect = std::make_shared<nif_effect::EffectDef>();
    if (c.placed) effect->child_placement = nif_effect::format::ChildPlacement{};
    cues.effects().team_deaths.push_back({"firebolt", sim::Team::Blue, effect});
    sim::ProjectileDeathCue cue;
    cue.position = Vec3(0, 1, 0);
    cue.heading = c.heading;
    cue.identity = sim::ProjectileCastIdentity{sim::ClassKind::Wizard, c.team};
    cues.world.w().write_message(cue);
    cues.world.step(0.016);
    EXPECT_EQ(cues.world.all<nif_effect::NifEffectInstance>().size(), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace brindlemar::client::vfx

namespace brindlemar::client::vfx {
namespace {

// A review of the authored scenes keeps the library's bounce and death effects out of their place.
TEST(CueScenes, UnderAnAuthoredScenesReviewTheAuthoredCuesShowInsteadOfTheLibrarys) {
  for (const bool review : {false, true}) {
    Cues cues;
    // The resource has no settings here; being present is what switches the choice.
    if (review) cues.world.w().insert_resource(AuthoredScenesReview{});
    // Both sources are filled in both runs, so each event has an effect and a scene to choose
    // from, and the counts show which one won.
    cues.effects().bounces.push_back({"firebolt", an_effect()});
    cues.effects().deaths.push_back({"firebolt", an_effect()});
    cues.world.lookup().bounce_scenes[0][0] = TimedScene{cues.blank_scene(), 0.5f};
    cues.world.lookup().death_scenes[0][0] = TimedScene{cues.blank_scene(), 0.7f};
    cues.bounce(Vec3(0, 1, 0), Vec3(0.6f, 0.8f, 0));
    // The end is placed 4 units from the bounce and has its own role, so the two cues are counted
    // separately.
    cues.end(Vec3(4, 1, 0), false);
    cues.world.step(0.016);
    EXPECT_EQ(cues.puffs(), review ? 0u : 1u) << review;
    EXPECT_EQ(cues.roots("bounce").size(), review ? 1u : 0u) << review;
    EXPECT_EQ(cues.roots("death").size(), review ? 1u : 0u) << review;
  }
}

}  // namespace
}  // namespace brindlemar::client::vfx
