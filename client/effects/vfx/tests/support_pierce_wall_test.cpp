// Support scenes on buffed and healed players (one per target and kind, resistances by element, kept
// only while their effect lasts), pierce-hit effects on actors a spell passes through, and the scene
// of a conjured wall.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/vfx/cue_components.hpp"
#include "client/effects/vfx/pierce_hits.hpp"
#include "client/effects/vfx/support_models.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "client/effects/vfx/attach_wall.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::ecs::Entity;
using testing::class_of;
using testing::spell;
using testing::VfxWorld;
using Resistance = sim::StatusEffect::Resistance;

// The duration of 30 matters to the status bolt test, which expects it as the visual's lifetime.
data::SpellDef buff(std::string id, sim::StatusEffect effect, data::SpellKind kind = data::SpellKind::AllyBuff) {
  data::SpellDef s = spell(std::move(id), kind);
  s.effect = effect;
  s.effect_duration = 30;
  return s;
}

// Healer: heal_i, resist_heat (heat 25%), heat_shield (heat 40%), resist_cold (cold 25%), cramp (a slowing bolt),
// ward (a self-buff with a shield), haste_i (a self-buff without an effect).
data::GameContent support_content() {
  // A slot is a position in this list, from 0 for heal_i to 6 for haste_i. The tests below pass
  // these numbers, so reordering the list changes what they cast.
  data::GameContent c = testing::small_content();
  c.classes[1].spells = {spell("heal_i", data::SpellKind::Heal), buff("resist_heat", Resistance{1, 25}),
                         buff("heat_shield", Resistance{1, 40}), buff("resist_cold", Resistance{2, 25}),
                         buff("cramp", sim::StatusEffect::Slow{0.5f}, data::SpellKind::Projectile),
                         buff("ward", sim::StatusEffect::Shield{30}, data::SpellKind::SelfBuff),
                         spell("haste_i", data::SpellKind::SelfBuff)};
  return c;
}

// The smallest scene that can be instanced: one default node, which is also the root. Each call
// adds a new asset, so two calls give handles that compare as different.
SceneHandle a_scene(VfxWorld& world) {
  engine::scene::Scene scene;
  scene.nodes.push_back({});
  scene.roots = {0};
  return world.w().resource<engine::asset::Assets<engine::scene::Scene>>().add(std::move(scene));
}

// The members are initialised in the order they are declared, so the world has to stay first: the
// entities and the scene are created in it.
struct Support {
  VfxWorld world{support_content()};
  Entity healer = world.w().spawn(sim::ClassKind::Healer);
  Entity target = world.w().spawn(sim::StatusEffects{}, sim::Health{50, 100});
  SceneHandle scene = a_scene(world);

  // Every healer slot gets a model and an impact scene, so when a test sees no visual, the rule
  // under test withheld it and not an empty slot.
  Support() {
    for (auto& s : world.lookup().model_scenes[static_cast<std::size_t>(sim::ClassKind::Healer)]) s = scene;
    for (auto& s : world.lookup().impact_scenes[static_cast<std::size_t>(sim::ClassKind::Healer)]) s = scene;
  }
  // Writes straight into the target's active list. A buff message alone does not make the target
  // hold the effect, so tests call this first where the visual depends on it.
  void hold(sim::StatusEffect effect, float remaining = 10) {
    world.w().get_mut<sim::StatusEffects>(target)->active.push_back(sim::ActiveEffect{effect, remaining});
  }
  void heal(std::uint8_t slot) { world.w().write_message(sim::HealingApplied{healer, target, 10, slot}); }
  void buff(std::uint8_t slot) { world.w().write_message(sim::BuffApplied{healer, target, slot}); }
  // Counts only direct children of the target; visuals on the healer are left out.
  std::vector<Entity> visuals() {
    std::vector<Entity> out;
    for (auto [e, parent, v] : engine::ecs::query<Entity, const engine::ecs::ChildOf&, const SupportVisual&>(world.w()))
      if (parent.parent == target) out.push_back(e);
    return out;
  }
  // Empty for a plain visual, which is tied to no effect and goes by its lifetime.
  std::optional<sim::StatusEffect> kept_by(Entity visual) { return world.get<SupportVisual>(visual).effect; }
};

TEST(SupportModels, OneVisualPerTargetAndKindInAFrame) {
  Support s;
  // The target already holds a resistance while it is healed, which shows that the heal's visual
  // does not attach itself to whatever effect is present.
  s.hold(Resistance{1, 25});
  s.heal(0);
  s.heal(0);
  // A step of zero seconds handles the messages without letting time pass, so the lifetime read
  // below is still the full 3 seconds.
  s.world.step(0.0);
  ASSERT_EQ(s.visuals().size(), 1u);
  const Entity plain = s.visuals()[0];
  EXPECT_EQ(s.kept_by(plain), std::nullopt);
  EXPECT_EQ(s.world.get<sim::Lifetime>(plain).seconds, 3.0f);  // the heal's lifetime
  EXPECT_EQ(s.world.get<VfxSceneOrigin>(plain).role, "support");
  EXPECT_EQ(s.world.get<engine::scene::Transform>(plain).translation, Vec3(0, -0.96f, 0));

  // A resistance is a different kind from the heal, so it adds a second visual and leaves the
  // first in place.
  s.buff(1);
  s.world.step(0.0);
  ASSERT_EQ(s.visuals().size(), 2u);
  const Entity resist = s.visuals()[1];
  EXPECT_EQ(s.kept_by(resist), sim::StatusEffect(Resistance{1, 25}));
  EXPECT_EQ(s.world.w().get<sim::Lifetime>(resist), nullptr);  // kept by the effect, not by time
  EXPECT_EQ(s.world.get<VfxSceneOrigin>(resist).lifetime, std::nullopt);
}

TEST(SupportModels, AResistanceTheTargetDoesNotHoldShowsNothing) {
  for (float remaining : {-1.0f, 0.0f}) {  // never held; held but run out
    Support s;
    // At -1 nothing is added, at 0 the exact effect is in the list with no time left. Both must
    // give no visual, so finding a matching entry is not enough: it also needs time remaining.
    if (remaining >= 0) s.hold(Resistance{1, 25}, remaining);
    s.hold(Resistance{1, 40});  // the same element at another strength is another effect
    s.buff(1);
    s.world.step(0.0);
    EXPECT_TRUE(s.visuals().empty()) << remaining;
  }
}

TEST(SupportModels, TheSameElementReplacesAnotherStandsBeside) {
  Support s;
  // All three are held from the start, so each buff below finds its own effect and the outcome
  // depends only on which visuals already stand on the target.
  s.hold(Resistance{1, 25});
  s.hold(Resistance{1, 40});
  s.hold(Resistance{2, 25});
  s.buff(1);
  s.world.step(0.0);
  const Entity first = s.visuals().at(0);
  s.buff(2);  // heat again, stronger
  s.world.step(0.0);
  // Still one visual, but a new entity: the old one is removed and not updated, so an entity id
  // kept from before is no longer valid.
  ASSERT_EQ(s.visuals().size(), 1u);
  EXPECT_FALSE(s.world.w().exists(first));
  EXPECT_EQ(s.kept_by(s.visuals()[0]), sim::StatusEffect(Resistance{1, 40}));
  EXPECT_EQ(s.world.get<engine::scene::Transform>(s.visuals()[0]).scale, Vec3(1, 1, 1));
  s.buff(3);  // cold
  s.world.step(0.0);
  ASSERT_EQ(s.visuals().size(), 2u);
  for (Entity v : s.visuals()) {
    if (s.kept_by(v) == sim::StatusEffect(Resistance{2, 25})) {
      // Cold stands 2.5% wider in x and z at the same height, so its scene does not coincide with
      // the unscaled heat one on the same target.
      EXPECT_EQ(s.world.get<engine::scene::Transform>(v).scale, Vec3(1.025f, 1, 1.025f));
    }
  }
}

TEST(SupportModels, AStatusBoltShowsTheImpactSceneForTheEffectsDuration) {
  Support s;
  s.hold(sim::StatusEffect::Slow{0.5f});
  // Slot 4 is cramp, a projectile. Its visual is tied to the held effect and has a lifetime as
  // well, unlike an ally resistance, which has no lifetime at all.
  s.buff(4);
  s.world.step(0.0);
  ASSERT_EQ(s.visuals().size(), 1u);
  EXPECT_EQ(s.kept_by(s.visuals()[0]), sim::StatusEffect(sim::StatusEffect::Slow{0.5f}));
  // The 30 comes from the spell's effect_duration, not from the 10 seconds that hold() left on the
  // target's effect.
  EXPECT_EQ(s.world.get<sim::Lifetime>(s.visuals()[0]).seconds, 30.0f);
}

TEST(SupportModels, ASelfBuffWithAnEffectDressesItsCaster) {
  Support s;
  // Self-buffs are driven by the cast message, not by BuffApplied. The healer is spawned without
  // StatusEffects, so the ward's visual appears without any check that the effect is held.
  s.world.w().write_message(sim::SpellCast{s.healer, Vec3(0.0f), Vec3(0, 0, -1), 5});
  s.world.w().write_message(sim::SpellCast{s.healer, Vec3(0.0f), Vec3(0, 0, -1), 6});  // no effect: nothing
  s.world.step(0.0);
  std::size_t on_healer = 0;
  // Goes over the visuals of the whole world, so the check for an empty effect would also catch
  // one put on the wrong entity.
  for (auto [parent, v] : engine::ecs::query<const engine::ecs::ChildOf&, const SupportVisual&>(s.world.w())) {
    EXPECT_EQ(v.effect, std::nullopt);  // a shield from a self-buff is a plain visual
    on_healer += parent.parent == s.healer;
  }
  EXPECT_EQ(on_healer, 1u);
}

TEST(SupportModels, AVisualGoesWithItsEffectAndAtOnceWhenItsTargetDiesOrRespawns) {
  enum class End { Expires, Dies, Respawns };
  for (End end : {End::Expires, End::Dies, End::Respawns}) {
    Support s;
    const sim::StatusEffect shield = sim::StatusEffect::Shield{40};
    // The step below is longer than the 0.05 seconds left, yet the visual must survive it: the
    // visual keeps no countdown of its own and goes when the target stops holding the effect.
    s.hold(shield, 0.05f);
    // Spawned directly, without a buff message, so the test covers only how visuals are kept and
    // removed.
    const Entity visual = s.world.w().spawn(SupportVisual{shield}, engine::scene::Transform{},
                                            engine::ecs::ChildOf{s.target});
    const Entity plain = s.world.w().spawn(SupportVisual{}, engine::scene::Transform{}, engine::ecs::ChildOf{s.target});
    s.world.step(0.5);
    EXPECT_TRUE(s.world.w().exists(visual));
    // Turning at 0.65 radians per second.
    const engine::Quat turned = s.world.get<engine::scene::Transform>(visual).rotation;
    // 0.65 radians per second over the 0.5 second step gives 0.325.
    EXPECT_NEAR(glm::angle(turned), 0.325f, 1e-4f);
    // Only the first case takes the effect away. In the other two the shield is still in the list,
    // so the visual has to go because of the target's own state.
    switch (end) {
      case End::Expires: s.world.w().get_mut<sim::StatusEffects>(s.target)->active.clear(); break;
      case End::Dies: s.world.w().get_mut<sim::Health>(s.target)->current = 0; break;
      case End::Respawns: s.world.w().insert(s.target, sim::Respawning{5}); break;
    }
    s.world.step(0.016);
    EXPECT_FALSE(s.world.w().exists(visual)) << static_cast<int>(end);
    EXPECT_TRUE(s.world.w().exists(plain)) << static_cast<int>(end);  // a plain visual goes by its lifetime only
  }
}

// ---- Pierce hits.

struct Pierce {
  VfxWorld world;
  Entity caster = world.w().spawn(sim::ClassKind::Wizard);

  // Effects are found by spell id and only firebolt has one, so a hit from any other spell shows
  // nothing.
  Pierce() {
    world.w().init_resource<nif_effect::NifEffects>().pierce_hits.push_back(
        {"firebolt", std::make_shared<const nif_effect::EffectDef>()});
  }
  // Point and direction keep their defaults, so the place of an effect has to come from the
  // target's own components.
  sim::SpellHit hit(Entity target, std::uint8_t slot = 0) {
    sim::SpellHit h;
    h.attacker = caster;
    h.target = target;
    h.spell = slot;
    return h;
  }
  // std::get throws if an effect has any other kind of anchor, so this also checks that pierce
  // effects stay at a fixed place and do not follow the actor.
  std::vector<Vec3> effects_at() {
    std::vector<Vec3> out;
    for (const auto& instance : engine::ecs::query<const nif_effect::NifEffectInstance&>(world.w()))
      out.push_back(std::get<nif_effect::EffectAnchor::Fixed>(instance.anchor.place).position);
    return out;
  }
};

TEST(PierceHits, APassThroughShowsTheEffectUnlessTheSpellEndedThere) {
  Pierce p;
  const Entity still = p.world.w().spawn(engine::scene::Transform::from_xyz(1, 0, 0), sim::Velocity{}, sim::CastIntent{});
  const Entity ended = p.world.w().spawn(engine::scene::Transform::from_xyz(2, 0, 0), sim::Velocity{});
  p.world.w().write_message(p.hit(still));
  p.world.w().write_message(p.hit(ended));
  p.world.w().write_message(p.hit(still, 1));  // fireball has no pierce-hit effect
  // Written after the hits but in the same frame, and it still suppresses the hit on the actor
  // named in struck. The hit on the other actor, by the same caster, is unaffected.
  sim::SpellEnded end;
  end.owner = p.caster;
  end.struck = ended;
  p.world.w().write_message(end);
  p.world.step(0.0);
  // Neither aiming nor moving: at its own position.
  EXPECT_EQ(p.effects_at(), std::vector<Vec3>{Vec3(1, 0, 0)});
  for (auto [e, scoped] :
       engine::ecs::query<Entity, const engine::app::StateScoped<AppState>&>(p.world.w()))
    EXPECT_EQ(scoped.state, AppState::InGame);
}

TEST(PierceHits, TheEffectStandsBackAlongTheAimElseTheMotion) {
  struct Case {
    Vec3 velocity;
    std::optional<Vec3> aim;
    Vec3 at;
  };
  const float back = 0.15625f;
  // The effect stands at the target's position minus heading times 0.15625. Moving along -z gives
  // +0.15625 in z. An aim of (1, 5, 0) loses its vertical part and becomes +x, giving -0.15625 in
  // x. A horizontal aim of 0.05 is too short and falls back to the motion; a horizontal motion of
  // 0.05 is also too short, so there is no offset.
  for (const Case& c : {Case{Vec3(0, 0, -4), std::nullopt, Vec3(0, 0, back)},
                        Case{Vec3(0, 0, -4), Vec3(1, 5, 0), Vec3(-back, 0, 0)},      // aim wins
                        Case{Vec3(0, 0, -4), Vec3(0.05f, 1, 0), Vec3(0, 0, back)},   // too little aim
                        Case{Vec3(0.05f, -9, 0), std::nullopt, Vec3(0, 0, 0)}}) {   // falling straight
    // A new world for each case keeps earlier effects out of the count.
    Pierce p;
    const Entity target = p.world.w().spawn(engine::scene::Transform{}, sim::Velocity{c.velocity});
    if (c.aim) p.world.w().insert(target, sim::CastIntent{*c.aim});
    p.world.w().write_message(p.hit(target));
    p.world.step(0.0);
    const std::vector<Vec3> at = p.effects_at();
    ASSERT_EQ(at.size(), 1u);
    EXPECT_NEAR(glm::distance(at[0], c.at), 0.0f, 1e-6f);
  }
  // Without a velocity there is no heading at all, whatever the aim.
  const engine::scene::Transform origin;
  const sim::CastIntent aim{Vec3(1, 0, 0)};
  // Called directly with a null velocity, since a usable aim alone must not produce a heading.
  EXPECT_EQ(pierce_heading(PiercedActor{origin, nullptr, &aim}), std::nullopt);
}

// ---- Walls.

TEST(WallVisual, AWallGetsItsHealerSlotsSceneOnce) {
  VfxWorld world;
  const SceneHandle scene = a_scene(world);
  world.lookup().model_scenes[static_cast<std::size_t>(sim::ClassKind::Healer)][0] = scene;
  // Left with its default owner and slot, which resolve to the Healer's slot 0.
  sim::ConjuredWall with_scene;
  sim::ConjuredWall without_scene;
  without_scene.spell = 7;  // beyond the list: no scene there
  const Entity wall = world.w().spawn(with_scene);
  const Entity bare = world.w().spawn(without_scene);
  world.step(0.0);
  // The second frame tests the "once": attaching again would make the child count below 2.
  world.step(0.0);
  ASSERT_NE(world.w().get<WallVisual>(wall), nullptr);
  const auto& kids = world.get<engine::ecs::Children>(wall);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(world.get<engine::scene::SceneRoot>(kids[0]).scene, scene);
  EXPECT_EQ(world.get<SpellScenePolicy>(kids[0]).name, "heal_i");
  // The component is added only where a scene was attached, so a wall without a scene stays
  // unmarked.
  EXPECT_EQ(world.w().get<WallVisual>(bare), nullptr);
}

TEST(WallVisual, AWallOfAnOwnerWithAClassGetsThatClasssScene) {
  VfxWorld world;
  const SceneHandle healer = a_scene(world);
  const SceneHandle wizard = a_scene(world);
  // Both classes have a scene in slot 0, so only the owner's class can decide between them.
  world.lookup().model_scenes[static_cast<std::size_t>(sim::ClassKind::Healer)][0] = healer;
  world.lookup().model_scenes[static_cast<std::size_t>(sim::ClassKind::Wizard)][0] = wizard;
  const Entity caster = world.w().spawn(sim::ClassKind::Wizard);
  sim::ConjuredWall owned;
  // The owner is stored as the entity's bits, and the class is read from the ClassKind on that
  // entity.
  owned.owner = caster.to_bits();
  const Entity wall = world.w().spawn(owned);
  world.step(0.0);
  world.step(0.0);
  const auto& kids = world.get<engine::ecs::Children>(wall);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(world.get<engine::scene::SceneRoot>(kids[0]).scene, wizard);
  // The policy's name follows the class too: slot 0 of the Wizard is firebolt, where the unowned
  // wall got heal_i.
  EXPECT_EQ(world.get<SpellScenePolicy>(kids[0]).name, "firebolt");
}

}  // namespace
}  // namespace brindlemar::client::vfx

namespace brindlemar::client::vfx {
namespace {

// Where the library plays a buff's hit overlay it stands in for the support scene, except under a
// review of the authored scenes.
TEST(SupportModels, TheLibrarysOverlayStandsInUnlessTheAuthoredScenesAreReviewed) {
  for (const bool review : {false, true}) {
    Support s;
    s.world.w().init_resource<nif_effect::NifEffects>().overlays.push_back(
        {"effects/eshld1.json#eheat.png", std::make_shared<const nif_effect::EffectDef>()});
    // The presence of the resource is the whole switch; it carries no value here.
    if (review) s.world.w().insert_resource(AuthoredScenesReview{});
    // Needed in both passes: without the held resistance no support scene would appear anyway, and
    // the pass without review would prove nothing.
    s.hold(Resistance{1, 25});
    s.buff(1);
    s.world.step(0.016);
    EXPECT_EQ(s.visuals().size(), review ? 1u : 0u) << review;
  }
}

}  // namespace
}  // namespace brindlemar::client::vfx
