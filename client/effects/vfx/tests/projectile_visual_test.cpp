// Dressing new projectiles: what each kind of spell gets, the flight effect table, flicker phases,
// model poses without a motion mode, and the camera-facing cards of the soft-glow review.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/vfx/bolts.hpp"
#include "client/effects/vfx/projectile_visual.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::ecs::Entity;
using testing::class_of;
using testing::spell;
using testing::VfxWorld;

// Launches projectiles in a test world, steps one frame and checks what was hung on them.
// content() adds slots 5 and 6 to the Wizard's five spells and a second class. launch() makes a
// bare sim::Projectile, which is dressed during the next step; parts() then lists its children by
// role, while flights() finds the effects that follow it as separate entities. Slots are places in
// these spell lists, so a spell put in earlier would shift the numbers the tests use.
data::GameContent content() {
  data::SpellDef hidden = spell("ice_javelin");
  hidden.invisible_projectile = true;
  data::GameContent c = testing::small_content();  // Wizard: firebolt, fireball, ice_shards_i, ice_axe, flame_nova
  c.classes[0].spells.push_back(hidden);             // 5
  c.classes[0].spells.push_back(spell("mystery"));   // 6: a borrowed look
  c.classes.push_back(class_of(sim::ClassKind::Eldritch, {spell("void_bolt"), spell("utter_void")}));
  return c;
}

struct Projectiles {
  VfxWorld world;
  Entity caster;

  // The caster is on the Red team, which matters where a flight entry is given for one team.
  explicit Projectiles(VfxSwitches switches = {}) : world(content(), switches) {
    caster = world.w().spawn(sim::ClassKind::Wizard, sim::Team::Red);
  }

  // This only spawns the projectile. Its visual parts do not exist until the world is stepped.
  Entity launch(std::uint8_t slot, Entity owner) {
    sim::Projectile p;
    p.owner = owner;
    p.spell = slot;
    return world.w().spawn(p, sim::Velocity{Vec3(0, 0, -12)}, engine::scene::Transform{});
  }
  Entity launch(std::uint8_t slot) { return launch(slot, caster); }

  // A projectile without any parts may have no Children at all, and the list is then empty.
  std::vector<Entity> parts(Entity projectile, std::uint32_t role) {
    std::vector<Entity> out;
    if (const auto* children = world.w().get<engine::ecs::Children>(projectile))
      for (Entity c : *children)
        if (const auto* part = world.w().get<BoltPart>(c); part && part->role == role) out.push_back(c);
    return out;
  }
  // A flight effect is no child of its projectile, so it is found through its anchor. Effects with
  // another kind of anchor give null from get_if and are passed over.
  std::vector<Entity> flights(Entity projectile) {
    std::vector<Entity> out;
    for (auto [e, instance] : engine::ecs::query<Entity, const nif_effect::NifEffectInstance&>(world.w())) {
      const auto* follow = std::get_if<nif_effect::EffectAnchor::Follow>(&instance.anchor.place);
      if (follow && follow->entity == projectile) out.push_back(e);
    }
    return out;
  }
  // Entries are added at the end, and their order counts because the first match wins. No team
  // means every team, and an empty effect definition is enough to be picked.
  void give_flight(std::string name, std::optional<sim::Team> team) {
    world.w().init_resource<nif_effect::NifEffects>().projectiles.push_back(
        {std::move(name), team, std::make_shared<const nif_effect::EffectDef>()});
  }
  // One empty node makes a valid scene, so a spell can have a model without a file.
  SceneHandle model_scene() {
    engine::scene::Scene scene;
    scene.nodes.push_back({});
    scene.roots = {0};
    return world.w().resource<engine::asset::Assets<engine::scene::Scene>>().add(std::move(scene));
  }
};

TEST(ProjectileVisual, ABoltGetsItsPartsLightAndTrail) {
  Projectiles p;
  const Entity bolt = p.launch(0);
  // A step of zero seconds runs the systems but leaves the clock at 0, which is the time the
  // expected flicker is worked out for.
  p.world.step(0.0);
  const ProjectileVisual& visual = p.world.get<ProjectileVisual>(bolt);
  EXPECT_EQ(visual.model_id, "firebolt");
  EXPECT_EQ(visual.look, 0u);
  EXPECT_EQ(p.world.get<SpellCue>(bolt).name, "firebolt");
  EXPECT_TRUE(p.world.w().has<TrailEmitter>(bolt));
  ASSERT_EQ(p.parts(bolt, BoltPart::Core).size(), 1u);
  ASSERT_EQ(p.parts(bolt, BoltPart::Glow).size(), 1u);
  const Entity core = p.parts(bolt, BoltPart::Core)[0];
  // Already flickering in its first frame (at time 0).
  const BoltSignals at_start = bolt_signals(flicker_phase(bolt), 1.0f, 0.0f);
  // The flicker scales the whole core, whose own shape is stretched 2.6 times along z.
  EXPECT_EQ(p.world.get<engine::scene::Transform>(core).scale, at_start.flicker * Vec3(1, 1, 2.6f));
  EXPECT_EQ(p.world.get<engine::render::Mesh3d>(core).handle, p.world.assets().bolt_core_mesh);
  EXPECT_EQ(p.world.get<engine::render::MeshMaterial3d<>>(core).handle, p.world.assets().looks[0].core);
  ASSERT_EQ(p.parts(bolt, BoltPart::Light).size(), 1u);
  const VfxLight& light = p.world.get<VfxLight>(p.parts(bolt, BoltPart::Light)[0]);
  // The light's strength follows the same phase and starts from 110000.
  EXPECT_EQ(light.intensity, at_start.light * 110000.0f);
  EXPECT_EQ(light.range, 7.0f);
  EXPECT_TRUE(p.parts(bolt, BoltPart::Spark).empty());
}

TEST(ProjectileVisual, AnInvisibleProjectileGetsNothingUntilItsProjectileIsAddedAgain) {
  Projectiles p;
  const Entity hidden = p.launch(5);
  // The second step shows that the projectile is passed over for good and not just dressed a frame
  // late.
  p.world.step(0.0);
  p.world.step(0.0);
  EXPECT_FALSE(p.world.w().has<ProjectileVisual>(hidden));
  EXPECT_FALSE(p.world.w().has<TrailEmitter>(hidden));
  // Replacing the component is no new projectile; removing and adding it again is.
  sim::Projectile again;
  again.owner = p.caster;
  again.spell = 0;
  p.world.w().insert(hidden, again);
  p.world.step(0.0);
  EXPECT_FALSE(p.world.w().has<ProjectileVisual>(hidden));
  // No step is needed between the removal and the insert for the projectile to count as new.
  p.world.w().remove<sim::Projectile>(hidden);
  p.world.w().insert(hidden, again);
  p.world.step(0.0);
  EXPECT_TRUE(p.world.w().has<ProjectileVisual>(hidden));
}

TEST(ProjectileVisual, ABorrowedLookHasNoFlightEffectButKeepsItsLight) {
  Projectiles p;
  // The entry is open to every team, so the team cannot be the reason why the borrowed look gets
  // no effect.
  p.give_flight("firebolt", std::nullopt);
  const Entity borrowed = p.launch(6);
  const Entity own = p.launch(0);
  p.world.step(0.0);
  // Both projectiles use look row 0. The missing model name is what marks this one as borrowed and
  // keeps the firebolt's flight effect away from it.
  EXPECT_EQ(p.world.get<ProjectileVisual>(borrowed).model_id, std::nullopt);
  EXPECT_EQ(p.world.get<ProjectileVisual>(borrowed).look, 0u);
  EXPECT_TRUE(p.flights(borrowed).empty());
  EXPECT_EQ(p.parts(borrowed, BoltPart::Light).size(), 1u);
  EXPECT_EQ(p.parts(borrowed, BoltPart::Core).size(), 1u);
  EXPECT_EQ(p.flights(own).size(), 1u);
}

TEST(ProjectileVisual, AFlightEffectWithoutAModelShowsLightAndSparksButNoBoltOrTrail) {
  Projectiles p;
  // The entry is for Red alone and is reached through the caster's team.
  p.give_flight("flame_nova", sim::Team::Red);
  const Entity nova = p.launch(4);
  p.world.step(0.0);
  EXPECT_EQ(p.flights(nova).size(), 1u);
  EXPECT_FALSE(p.world.w().has<TrailEmitter>(nova));
  EXPECT_TRUE(p.parts(nova, BoltPart::Core).empty());
  EXPECT_TRUE(p.parts(nova, BoltPart::Glow).empty());
  EXPECT_EQ(p.parts(nova, BoltPart::Light).size(), 1u);
  // The sparks are told apart by their index, which also sets the phase of their pulse.
  const auto sparks = p.parts(nova, BoltPart::Spark);
  ASSERT_EQ(sparks.size(), 3u);
  const float phase = flicker_phase(nova);
  // An offset of 1.9 radians for each index keeps the three sparks out of step. The pulse runs
  // from 0.7 to 1.0, so a spark's scale stays between 0.112 and 0.16.
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.world.get<BoltPart>(sparks[i]).index, i);
    // Already pulsing in its first frame (at time 0).
    const float pulse = 0.85f + 0.15f * std::sin(phase + 1.9f * static_cast<float>(i));
    EXPECT_NEAR(p.world.get<engine::scene::Transform>(sparks[i]).scale.x, 0.16f * pulse, 1e-6f);
  }
}

TEST(ProjectileVisual, TheFirstFlightEntryForTheTeamOrEveryTeamWins) {
  nif_effect::NifEffects effects;
  // The three definitions are equal in content. The checks compare pointers, so each needs an
  // object of its own.
  const auto red = std::make_shared<const nif_effect::EffectDef>();
  const auto any = std::make_shared<const nif_effect::EffectDef>();
  const auto blue = std::make_shared<const nif_effect::EffectDef>();
  effects.projectiles = {{"fireball", sim::Team::Red, red}, {"fireball", std::nullopt, any},
                         {"fireball", sim::Team::Blue, blue}};
  EXPECT_EQ(flight_effect(effects, "fireball", sim::Team::Red), red);
  // The order of the list comes before the better fit: the entry for every team stands ahead of
  // the Blue one, so Blue gets the general effect.
  EXPECT_EQ(flight_effect(effects, "fireball", sim::Team::Blue), any);
  // Without a team the Red entry does not match, and the search goes on to the general one.
  EXPECT_EQ(flight_effect(effects, "fireball", std::nullopt), any);
  EXPECT_EQ(flight_effect(effects, "firebolt", sim::Team::Red), nullptr);
}

TEST(ProjectileVisual, FlickerPhasesComeFromTheLow12BitsOfTheRow) {
  Projectiles p;
  const Entity a = p.launch(0);
  const Entity b = p.launch(0);
  p.world.step(0.0);
  EXPECT_NE(p.world.get<BoltFlicker>(a).phase, p.world.get<BoltFlicker>(b).phase);
  EXPECT_EQ(p.world.get<BoltFlicker>(a).phase, 0.618034f * static_cast<float>(a.index));
  // 4096 + 7 has the same low 12 bits as 7, so both give 7 * 0.618034, about 4.326. The
  // generations 0 and 3 make no difference.
  EXPECT_EQ(flicker_phase(Entity(4096 + 7, 0)), flicker_phase(Entity(7, 3)));
}

TEST(ProjectileVisual, WithoutAMotionModeTheIceAxeSpinsAndTheFireboltKeepsItsBasePose) {
  Projectiles p;
  // The scenes are indexed by class and then slot, and they are set before the launch because the
  // projectile is dressed just once, when it is new.
  p.world.lookup().model_scenes[0][0] = p.model_scene();
  p.world.lookup().model_scenes[0][3] = p.model_scene();
  p.world.step(0.3);  // the clock off zero
  const Entity fire = p.launch(0);
  const Entity axe = p.launch(3);
  p.world.step(0.0);
  // The launch velocity points along -z, so this is the pose of a model that faces its flight and
  // has no motion of its own.
  const engine::Quat facing = engine::scene::Transform{}.looking_at(Vec3(0, 0, -1)).rotation;
  for (Entity bolt : {fire, axe}) {
    EXPECT_TRUE(p.parts(bolt, BoltPart::Core).empty());
    ASSERT_EQ(p.parts(bolt, BoltPart::Model).size(), 1u);
    EXPECT_TRUE(p.world.w().has<engine::scene::SceneRoot>(p.parts(bolt, BoltPart::Model)[0]));
  }
  const Entity fire_model = p.parts(fire, BoltPart::Model)[0];
  const auto& fire_pose = p.world.get<engine::scene::Transform>(fire_model);
  EXPECT_EQ(fire_pose.rotation, facing);
  EXPECT_EQ(fire_pose.translation, Vec3(0.0f));
  EXPECT_EQ(fire_pose.scale, Vec3(1.0f));
  const auto& axe_pose = p.world.get<engine::scene::Transform>(p.parts(axe, BoltPart::Model)[0]);
  // For two unit quaternions this is 0 when they describe the same rotation, whatever their sign.
  // A value above 0.0001 means that the axe is turned by more than about 1.6 degrees.
  EXPECT_GT(1.0f - std::abs(glm::dot(axe_pose.rotation, facing)), 1e-4f);
  // The ice axe flies without a light; the scene part waits for its instance.
  EXPECT_TRUE(p.parts(axe, BoltPart::Light).empty());
  const SpellScenePolicy& policy = p.world.get<SpellScenePolicy>(fire_model);
  EXPECT_EQ(policy.name, "firebolt");
  EXPECT_EQ(policy.family, SpellFamily::Energy);
  p.world.step(0.0);  // the scene is instanced
  EXPECT_TRUE(p.world.get<SpellScenePolicy>(fire_model).ready);
  EXPECT_TRUE(p.world.get<SpellScenePolicy>(fire_model).applied);
}

TEST(ProjectileVisual, UnderSoftGlowADarkCoreStaysASphereWhileGlowAndSparksBecomeCards) {
  // The switch goes in with the construction of the world, before any projectile is dressed.
  Projectiles p(VfxSwitches{.soft_glow = true});
  const Entity eldritch = p.world.w().spawn(sim::ClassKind::Eldritch);
  const Entity dark = p.launch(1, eldritch);  // utter_void
  const Entity bright = p.launch(0);
  p.world.step(0.0);
  const VfxAssets& a = p.world.assets();
  const Entity core = p.parts(dark, BoltPart::Core).at(0);
  EXPECT_EQ(p.world.get<engine::render::Mesh3d>(core).handle, a.bolt_core_mesh);
  // A dark core keeps its mesh and must not be turned towards the camera either, so both the mesh
  // and the marker are checked.
  EXPECT_FALSE(p.world.w().has<SoftGlowBillboard>(core));
  const Entity glow = p.parts(dark, BoltPart::Glow).at(0);
  EXPECT_EQ(p.world.get<engine::render::Mesh3d>(glow).handle, a.card_mesh);
  EXPECT_EQ(p.world.get<SoftGlowBillboard>(glow).scale, 0.27f);
  const auto sparks = p.parts(dark, BoltPart::Spark);
  ASSERT_EQ(sparks.size(), 3u);
  for (Entity s : sparks) {
    EXPECT_EQ(p.world.get<engine::render::Mesh3d>(s).handle, a.card_mesh);
    EXPECT_TRUE(p.world.w().has<SoftGlowBillboard>(s));
  }
  // The firebolt is the counterpart: its core does become a card, so the sphere above comes from
  // the dark look and not from a switch without effect.
  const Entity bright_core = p.parts(bright, BoltPart::Core).at(0);
  EXPECT_EQ(p.world.get<engine::render::Mesh3d>(bright_core).handle, a.card_mesh);
  EXPECT_EQ(p.world.get<SoftGlowBillboard>(bright_core).scale, 0.13f);
}

TEST(TravellingLight, TwelveOwnLooksFlyWithoutALight) {
  for (std::string_view dark : {"smite", "ice_axe", "wounding", "judgement", "ice_shards_i", "ice_shards_ii",
                                "searing_light", "minor_wounding", "clerical_wrath", "reflective_ice_i",
                                "clerical_wrath_ii", "clerical_wrath_iii"})
    EXPECT_FALSE(projectile_has_travelling_light(dark)) << dark;
  // Names are compared exactly. A capital letter or a trailing space makes "smite" a different
  // name, which then keeps its light.
  for (std::string_view lit : {"firebolt", "fireball", "Smite", "smite ", ""})
    EXPECT_TRUE(projectile_has_travelling_light(lit)) << lit;
  // No name stands for a borrowed look, which keeps its light like the borrowed projectile further
  // up.
  EXPECT_TRUE(projectile_has_travelling_light(std::nullopt));
}

}  // namespace
}  // namespace brindlemar::client::vfx
