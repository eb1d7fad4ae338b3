// Projectile hits: the order of projectiles and candidates, owners, piercing, shields, protection,
// bounces, ricochets, wall damage, and the ground-following sub-steps over real tile grids.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "sim/ground_follow.hpp"
#include "sim/lifetimes.hpp"
#include "sim/movement.hpp"
#include "sim/projectile_hits.hpp"
#include "sim/tests/combat_scene.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::testing;
using combat::projectile_hits;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Shots are placed where movement would have left them, and then the hit system runs alone. It
// finds the path of the step by going back from the translation along the velocity.
struct HitScene : CombatScene {
  Entity owner;
  // The owner stands far from the lines of fire, so it is struck only where a test moves it into
  // the path.
  HitScene() { owner = rw.player(Team::Blue, Vec3(50, 1, 50)); }

  // A projectile that movement has just carried from `from` along v for one step.
  Entity shot(Vec3 from, Vec3 v, float damage = 20.0f, std::uint8_t element = 1) {
    // A step is 1/60 s, so a shot from x = 3 at speed 180 is spawned at x = 6 and sweeps the 3
    // units between.
    return rw.world.spawn(Projectile{owner, damage, glm::length(v), element, 3},
                          Transform::from_translation(from + v * kDt), Velocity{v}, Lifetime{3});
  }
  // A ground-following projectile; movement leaves those where they are.
  Entity glider(Vec3 at, Vec3 v, float step, bool grounded) {
    // The translation is the start of the coming motion, not its end, because the hit system
    // itself moves a projectile on the ground.
    const Entity e = rw.world.spawn(Projectile{owner, 20, glm::length(v), 1, 3}, Transform::from_translation(at),
                                    Velocity{v}, Lifetime{3}, ProjectileGroundStep{step, grounded});
    return e;
  }
  // Red by default, against the Blue owner, so an actor can be struck unless a test says
  // otherwise.
  Entity actor(Vec3 at, Team team = Team::Red, float health = 100.0f) { return rw.player(team, at, health); }
  void step() { rw.run(projectile_hits); }
  Vec3 at(Entity e) { return get<Transform>(e).translation; }
};

void expect_near(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

TEST(ProjectileHits, TwoShotsAtOneActorGoInEntityOrder) {
  HitScene s;
  // Less health than one shot's damage: 30 - 40 leaves -10, as health is not held at zero.
  const Entity target = s.actor({5, 1, 0}, Team::Red, 30.0f);
  const auto shoot = [&] { return s.shot({3, 1, 0}, {180, 0, 0}, 40.0f); };
  // Both shots cover the same path, so only the entity order can decide which one lands. first is
  // the smaller entity.
  const auto [first, second] = spawn_reversed(s.rw.world, shoot, shoot);
  s.step();
  // The first kills; the second ignores the dead actor and flies on.
  EXPECT_EQ(s.get<Health>(target).current, -10.0f);
  EXPECT_FALSE(s.rw.world.exists(first));
  ASSERT_TRUE(s.rw.world.exists(second));
  // 3 + 3 = 6: the second shot keeps the place movement gave it, behind the dead actor.
  EXPECT_EQ(s.at(second), Vec3(3, 1, 0) + Vec3(180, 0, 0) * kDt);
  const auto hits = s.rw.messages<SpellHit>();
  ASSERT_EQ(hits.size(), 1u);
  // Contact comes 0.75 before the actor's centre at x = 5. The hit message carries a unit
  // direction, the end message below the full velocity.
  EXPECT_EQ(hits[0], (SpellHit{s.owner, target, Vec3(4.25f, 1, 0), Vec3(1, 0, 0), std::nullopt, std::nullopt, 3}));
  EXPECT_EQ(s.rw.messages<SpellEnded>(),
            (std::vector<SpellEnded>{{s.owner, target, Vec3(4.25f, 1, 0), Vec3(180, 0, 0), std::nullopt, 3, true}}));
  EXPECT_EQ(s.rw.messages<ProjectileDeathCue>().at(0).projectile, first);
  EXPECT_EQ(s.rw.messages<KillingBlow>(), std::vector<KillingBlow>{(KillingBlow{target, s.owner})});
  EXPECT_EQ(s.get<LastCombat>(target).value, 0.0f);
}

// The actors stand 0.5 to either side of the line of flight, so a shot enters both at the same
// distance and only the entity can break the tie.
TEST(ProjectileHits, EqualEntryDistancesGoToTheSmallerEntity) {
  for (const bool piercing : {false, true}) {
    HitScene s;
    // z is captured by value, because the inner function is called after the outer one has
    // returned.
    const auto actor = [&](float z) { return [&s, z] { return s.actor({5, 1, z}); }; };
    const auto [first, second] = spawn_reversed(s.rw.world, actor(0.5f), actor(-0.5f));
    const Entity p = s.shot({3, 1, 0}, {180, 0, 0});
    if (piercing) s.rw.world.insert(p, Piercing{{}, 2});
    s.step();
    const auto hits = s.rw.messages<SpellHit>();
    ASSERT_EQ(hits.size(), piercing ? 2u : 1u);
    EXPECT_EQ(hits[0].target, first);
    if (piercing) {
      EXPECT_EQ(hits[1].target, second);
    }
    // The end message names the last actor struck: the second for a piercing shot, the only one
    // otherwise.
    EXPECT_EQ(s.rw.messages<SpellEnded>().at(0).struck, piercing ? second : first);
  }
}

TEST(ProjectileHits, WhoMayBeStruck) {
  struct Case {
    const char* name;
    // Bounces already made. Only after one can the owner be struck by its own projectile.
    std::uint16_t rebounds;
    std::optional<std::uint8_t> piercing;
    bool owner_in_path;  // else a team mate of the owner stands there
    bool struck;
  };
  // Piercing shuts the owner out even after a bounce, and a team mate is passed over although the
  // shot has bounced.
  const Case cases[] = {
      {"the owner, before any bounce", 0, std::nullopt, true, false},
      {"the owner, after a bounce", 1, std::nullopt, true, true},
      {"the owner, by a piercing projectile after a bounce", 1, std::uint8_t{3}, true, false},
      {"a team mate of the owner", 1, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitScene s;
    Entity in_path = s.owner;
    // The owner is moved and not spawned again, so that the projectile still refers to it.
    if (c.owner_in_path) s.get<Transform>(s.owner).translation = Vec3(5, 1, 0);
    else in_path = s.actor({5, 1, 0}, Team::Blue);
    const Entity p = s.shot({3, 1, 0}, {180, 0, 0});
    if (c.rebounds) s.rw.world.insert(p, ProjectileRebounds{c.rebounds});
    if (c.piercing) s.rw.world.insert(p, Piercing{{}, *c.piercing});
    s.step();
    EXPECT_EQ(s.get<Health>(in_path).current < s.get<Health>(in_path).max, c.struck);
    // A projectile that strikes nobody must fly on, not merely do no harm.
    EXPECT_EQ(s.rw.world.exists(p), !c.struck);
    // Hurting oneself pays nothing.
    EXPECT_TRUE(s.rw.messages<KillingBlow>().empty());
    // Contact sets the time since combat to 0; 7 is the value the scene's untouched players have.
    EXPECT_EQ(s.get<LastCombat>(s.owner).value, c.struck ? 0.0f : 7.0f);
  }
}

TEST(ProjectileHits, PiercingCounts) {
  struct Case {
    // The number of actors the projectile may still strike. 0 behaves like 1: the first contact is
    // still paid out before the projectile ends.
    std::uint8_t remaining;
    std::size_t struck;
  };
  for (const Case c : {Case{3, 3}, Case{2, 2}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE(int{c.remaining});
    HitScene s;
    const Entity a = s.actor({4, 1, 0});
    const Entity b = s.actor({6, 1, 0});
    const Entity d = s.actor({8, 1, 0});
    // 480 / 60 = 8 units, from x = 2 to 10, so all three actors lie within one step.
    const Entity p = s.shot({2, 1, 0}, {480, 0, 0});
    s.rw.world.insert(p, Piercing{{}, c.remaining});
    s.step();
    const auto hits = s.rw.messages<SpellHit>();
    ASSERT_EQ(hits.size(), c.struck);
    const Entity order[] = {a, b, d};
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].target, order[i]);
    // The projectile ends on its last permitted strike, so with 2 remaining the actor at x = 6 is
    // named and the one at x = 8 is left alone.
    EXPECT_EQ(s.rw.messages<SpellEnded>().at(0).struck, order[c.struck - 1]);
    EXPECT_FALSE(s.rw.world.exists(p));
  }
}

// Damage, interruption, messages and the carried effect are decided separately: a shield stops the
// first two but lets the effect through, while spawn protection stops them all.
TEST(ProjectileHits, ShieldsAndSpawnProtection) {
  struct Case {
    const char* name;
    std::optional<float> shield;
    bool protected_;
    float health_after;
    bool interrupted, hit_message, silent_end, effect;
    std::optional<bool> struck_named;
  };
  // The shot does 20 damage. Without a shield 100 becomes 80; a shield of 100 takes the whole
  // amount, so no damage is left to interrupt a cast or to send a hit message.
  const Case cases[] = {
      {"an open hit", std::nullopt, false, 80, true, true, true, true, true},
      {"fully absorbed by a shield", 100.0f, false, 100, false, false, false, true, true},
      {"spawn protection ends the projectile harmlessly", std::nullopt, true, 100, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitScene s;
    const Entity target = s.actor({5, 1, 0});
    if (c.shield) {
      // The shield must really be in place, or the absorbed case would test an open hit.
      ASSERT_TRUE(s.get<StatusEffects>(target).apply(StatusEffect::Shield{*c.shield}, 5));
    }
    if (c.protected_) s.rw.world.insert(target, ValhallaProtection{2});
    // The target is given a cast, a capture channel and a request for one, so that each case can
    // show which of them the contact ends.
    s.rw.world.insert(target, Casting{EquippedSpell{}, 0.5f, 0});
    s.get<BiasChannel>(target).target = BiasTarget{BiasTarget::Earthnode{2}};
    s.get<BiasIntent>(target).request = true;
    const Entity p = s.shot({3, 1, 0}, {180, 0, 0});
    s.rw.world.insert(p, ProjectileEffect{StatusEffect::TunnelVision{2}, 3});
    s.step();
    EXPECT_EQ(s.get<Health>(target).current, c.health_after);
    // A remaining time of -1 marks the cast as interrupted; 0.5 is the value set above.
    EXPECT_EQ(s.get<Casting>(target).remaining, c.interrupted ? -1.0f : 0.5f);
    EXPECT_EQ(s.get<BiasIntent>(target).request, !c.interrupted);
    EXPECT_EQ(s.get<StatusEffects>(target).has(StatusEffectKind::TunnelVision), c.effect);
    // Any unprotected contact ends the capture channel and counts as combat for both sides.
    EXPECT_EQ(s.get<BiasChannel>(target).is_idle(), !c.protected_);
    EXPECT_EQ(s.get<LastCombat>(target).value, c.protected_ ? 7.0f : 0.0f);
    EXPECT_EQ(s.get<LastCombat>(s.owner).value, c.protected_ ? 7.0f : 0.0f);
    EXPECT_EQ(s.rw.messages<SpellHit>().size(), c.hit_message ? 1u : 0u);
    const auto ended = s.rw.messages<SpellEnded>();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].silent, c.silent_end);
    // After a shielded contact the actor is still named; under spawn protection the end message
    // names nobody.
    EXPECT_EQ(ended[0].struck, c.struck_named.value_or(false) ? std::optional<Entity>(target) : std::nullopt);
    // The death cue comes in all three cases, since the projectile ends in each.
    EXPECT_EQ(s.rw.messages<ProjectileDeathCue>().size(), 1u);
    EXPECT_FALSE(s.rw.world.exists(p));
  }
}

// An actor counts only if it is entered before the obstacle; an equal distance goes to the wall.
TEST(ProjectileHits, ActorsMustBeStrictlyNearerThanTheObstacle) {
  // A wall whose near face lies exactly at the actor's near face: the wall stops the projectile.
  for (const float wall_z : {-9.5f, -9.0f}) {
    HitScene s;
    const Entity target = s.actor({0, 1, -10});
    // The wall is 0.5 thick. At -9.5 its near face is at -9.25, exactly where the shot would enter
    // the actor at -10 + 0.75; at -9 the face is at -8.75 and plainly first.
    const Entity wall = s.wall({0, 0, wall_z}, {4, 3, 0.5f});
    // 300 / 60 = 5 units, from z = -6 to -11, enough to reach both wall and actor.
    s.shot({0, 1, -6}, {0, 0, -300});
    s.step();
    const bool wall_first = wall_z == -9.0f;
    EXPECT_EQ(s.get<Health>(target).current, 100.0f) << wall_z;
    EXPECT_LT(s.get<Health>(wall).current, 100.0f) << wall_z;
    // The end position tells which face stopped the shot in each of the two cases.
    EXPECT_EQ(s.rw.messages<SpellEnded>().at(0).position.z, wall_first ? -8.75f : -9.25f);
  }
}

TEST(ProjectileHits, TerrainWinsATieWithAWall) {
  // A conjured wall flush with the flat arena's boundary at x = 29.5: the terrain is the obstacle.
  HitScene s;
  // 29.75 less half the thickness of 0.5 puts the wall's face at 29.5 too.
  const Entity wall = s.wall({29.75f, 0, 0}, {0.5f, 3, 4});
  s.shot({28, 1, 0}, {180, 0, 0});
  s.step();
  // Full health shows that the wall was not taken as the obstacle, though both lie at the same
  // distance.
  EXPECT_EQ(s.get<Health>(wall).current, 100.0f);
  ASSERT_EQ(s.rw.messages<SpellEnded>().size(), 1u);
  EXPECT_NEAR(s.rw.messages<SpellEnded>()[0].position.x, 29.5f, 1e-5f);
}

TEST(ProjectileHits, AWallBounceTurnsBothHorizontalComponentsBack) {
  // Kept as it is: whatever way the wall faces, x and z both turn back and y is left alone.
  HitScene s;
  s.wall({0, 0, 1.1f}, {8, 4, 0.2f});
  const Entity p = s.shot({0, 1, 0}, {30, 6, 60});
  s.rw.world.insert(p, ProjectileBounce{0.5f, 3});
  s.step();
  ASSERT_TRUE(s.rw.world.exists(p));
  // With a factor of 0.5, 30 becomes -15 and 60 becomes -30. The wall faces along z, so a true
  // reflection would have kept the sign of x; y keeps its 6 and is not scaled either.
  EXPECT_EQ(s.get<Velocity>(p).value, Vec3(-15, 6, -30));
}

TEST(ProjectileHits, BouncesBetweenWalls) {
  struct Case {
    const char* name;
    ProjectileBounce bounce;
    float speed;
    bool alive;
    std::uint16_t rebounds;
    std::size_t shown;  // SpellBounce messages
  };
  // At 900 a step covers 15 units. The first wall is 0.4 away and each crossing is 0.8, which
  // leaves room for about 19 contacts, so the limit of 16 is what stops the shot. In the last case
  // the factor leaves a speed of 30 * 0.001 = 0.03: the rebound is counted, but no message is
  // sent.
  const Case cases[] = {
      // The 16th bounce of a step ends the motion for that step, at the bounce point.
      {"unlimited bounces stop for the step at the 16th", {1.0f, 255}, 900.0f, true, 16, 16},
      {"three bounces, then it breaks on the fourth wall", {1.0f, 3}, 900.0f, false, 3, 3},
      {"a bounce too slow across the ground is not shown", {0.001f, 1}, 30.0f, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitScene s;
    // Two walls across z with their inner faces at z = -0.4 and 0.4.
    s.wall({0, 0, -0.5f}, {4, 2, 0.2f});
    const Entity far = s.wall({0, 0, 0.5f}, {4, 2, 0.2f});
    const Entity p = s.shot({0, 1, 0}, {0, 0, c.speed});
    s.rw.world.insert(p, c.bounce);
    s.step();
    EXPECT_EQ(s.rw.world.exists(p), c.alive);
    EXPECT_EQ(s.rw.messages<SpellBounce>().size(), c.shown);
    if (c.alive) {
      EXPECT_EQ(s.get<ProjectileRebounds>(p).count, c.rebounds);
      // 255 stands for unlimited and is not counted down; the slow shot has used its single
      // bounce.
      EXPECT_EQ(s.get<ProjectileBounce>(p).remaining, c.bounce.remaining == 255 ? 255 : 0);
      const float z = s.at(p).z;
      // A stopped shot rests 0.001 off a face, at 0.4 - 0.001. The slow one is let off, since it
      // drifts on for the rest of the step.
      EXPECT_TRUE(std::fabs(std::fabs(z) - 0.399f) < 1e-4f || c.shown == 0) << z;
    } else {
      const auto ended = s.rw.messages<SpellEnded>();
      ASSERT_EQ(ended.size(), 1u);
      // Breaking on a wall still sends an end message, but struck is kept for actors.
      EXPECT_EQ(ended[0].struck, std::nullopt);
      // Element 1 against a wall of element 0: half the damage, truncated.
      EXPECT_EQ(s.get<Health>(far).current + s.get<Health>(s.all_with<ConjuredWall>()[0]).current, 190.0f);
    }
    if (c.shown) {
      // The shot starts towards +z, and the bounce is reported on the wall's face, not at the
      // place 0.001 off it.
      EXPECT_NEAR(s.rw.messages<SpellBounce>()[0].point.z, 0.4f, 1e-6f);
    }
  }
}

TEST(ProjectileHits, BounceOffTerrainKeepsTheVerticalRule) {
  // On the flat arena the floor reflects y; a wall reverses both horizontal components.
  HitScene s;
  const Entity p = s.shot({0, 0.5f, 0}, {30, -60, 0});
  s.rw.world.insert(p, ProjectileBounce{0.5f, 2});
  s.step();
  ASSERT_TRUE(s.rw.world.exists(p));
  // The floor turns -60 into 60, and the factor of 0.5 then scales both parts: (30, 60) becomes
  // (15, 30).
  EXPECT_EQ(s.get<Velocity>(p).value, Vec3(15, 30, 0));
  EXPECT_EQ(s.get<ProjectileBounce>(p).remaining, 1);
  const auto bounces = s.rw.messages<SpellBounce>();
  ASSERT_EQ(bounces.size(), 1u);
  // The floor is 0.5 below and the fall is 60, so contact comes halfway through the step, when x
  // has covered half of 0.5.
  expect_near(bounces[0].point, {0.25f, 0, 0});
  // The rest of the step is flown upwards after the bounce, so the shot does not end on the floor.
  EXPECT_GT(s.at(p).y, 0.0f);
}

TEST(ProjectileHits, DeathRicochets) {
  // At an actor: the payload lands, the projectile rests just short of the contact and keeps its speed.
  {
    HitScene s;
    const Entity target = s.actor({5, 1, 0});
    const Entity p = s.shot({3, 1, 0}, {180, 0, 0});
    // Not spent yet: the projectile survives its first ending contact once, and the contact sets
    // the flag.
    s.rw.world.insert(p, DeathRicochet{false});
    s.step();
    ASSERT_TRUE(s.rw.world.exists(p));
    EXPECT_TRUE(s.get<DeathRicochet>(p).spent);
    EXPECT_EQ(s.get<Health>(target).current, 80.0f);
    // Stopping 0.001 before the contact at 4.25 keeps the projectile outside the actor.
    EXPECT_EQ(s.at(p), Vec3(4.25f - 0.001f, 1, 0));
    EXPECT_EQ(s.get<Velocity>(p).value, Vec3(180, 0, 0));
    // The bounce it is given has a factor of 0.2 and no bounces left, so it serves the ricochet
    // and cannot extend it.
    EXPECT_EQ(s.get<ProjectileBounce>(p), (ProjectileBounce{0.2f, 0}));
    EXPECT_EQ(s.get<ProjectileGravity>(p).acceleration, 9.375f);
    // Meeting an actor is not a rebound; only the floor case below counts one.
    EXPECT_FALSE(s.rw.world.has<ProjectileRebounds>(p));
    EXPECT_TRUE(s.rw.messages<SpellEnded>().empty());
    EXPECT_EQ(s.rw.messages<ProjectileDeathCue>().size(), 1u);
    // Its next contact removes it without a word.
    s.rw.clear<ProjectileDeathCue>();
    s.get<Health>(target).current = 100.0f;
    // Places the shot as if movement had carried it from x = 4.2, just before the actor's near
    // face at 4.25, so that the next sweep must meet the actor again.
    s.get<Transform>(p).translation = Vec3(4.2f, 1, 0) + Vec3(180, 0, 0) * kDt;
    s.step();
    EXPECT_FALSE(s.rw.world.exists(p));
    // The spent projectile is removed at the contact, but its payload is not delivered a second
    // time.
    EXPECT_EQ(s.get<Health>(target).current, 100.0f);
    EXPECT_TRUE(s.rw.messages<ProjectileDeathCue>().empty());
  }
  // At the floor: a fifth of the reflected speed, one rebound, shown even when slow.
  {
    HitScene s;
    const Entity p = s.shot({0, 0.5f, 0}, {0.1f, -60, 0});
    s.rw.world.insert(p, DeathRicochet{false});
    // The splash belongs to the ending contact, so it must be asked for although the projectile
    // lives on.
    s.rw.world.insert(p, ProjectileSplash{2});
    s.step();
    ASSERT_TRUE(s.rw.world.exists(p));
    // The reflected velocity is (0.1, 60), and a fifth of it is (0.02, 12).
    expect_near(s.get<Velocity>(p).value, {0.02f, 12, 0}, 1e-6f);
    EXPECT_EQ(s.get<ProjectileRebounds>(p).count, 1);
    EXPECT_EQ(s.rw.messages<SpellBounce>().size(), 1u);
    EXPECT_EQ(s.rw.messages<SplashRequest>().size(), 1u);
    EXPECT_TRUE(s.rw.messages<SpellEnded>().empty());
  }
}

// A mirrored projectile may disappear here, but damage and messages are not its to give.
TEST(ProjectileHits, MirroredProjectilesOnlyMove) {
  HitScene s;
  const Entity target = s.actor({5, 1, 0});
  const Entity wall = s.wall({12, 0, 0}, {0.5f, 2, 4});
  // 600 / 60 = 10 units, from x = 3 to 13, which crosses the actor at 5 and the wall at 12 in one
  // step.
  const Entity p = s.shot({3, 1, 0}, {600, 0, 0});
  s.rw.world.insert(p, MirroredProjectile{});
  s.step();
  EXPECT_EQ(s.get<Health>(target).current, 100.0f);
  EXPECT_EQ(s.get<Health>(wall).current, 100.0f);
  // It is removed on its way, and yet none of the three messages below appears.
  EXPECT_FALSE(s.rw.world.exists(p));
  EXPECT_TRUE(s.rw.messages<SpellHit>().empty());
  EXPECT_TRUE(s.rw.messages<SpellEnded>().empty());
  EXPECT_TRUE(s.rw.messages<ProjectileDeathCue>().empty());
}

TEST(WallDamage, ElementsOfWallAndProjectile) {
  struct Case {
    float raw;
    std::uint8_t wall, projectile;
    float damage;
  };
  // The same element does nothing, certain pairs do the full amount, and the rest do half with the
  // fraction cut off: 7 gives 3 and 9 gives 4. The pairing has a direction: wall 6 takes the full
  // 7 from shot 5, but wall 5 takes only 3 from shot 6. Raw damage of zero or less gives 0 and
  // never heals a wall.
  const Case cases[] = {
      {7, 1, 1, 0},  {7, 1, 2, 7},  {7, 1, 3, 3},  {7, 2, 1, 7}, {7, 3, 4, 7}, {7, 4, 3, 7}, {7, 6, 5, 7},
      {7, 7, 1, 7},  {7, 7, 2, 3},  {7, 0, 0, 0},  {7, 0, 1, 3}, {7, 5, 6, 3}, {7, 5, 5, 0}, {9, 8, 1, 4},
      {-3, 1, 2, 0}, {0, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(combat::wall_damage(c.raw, c.wall, c.projectile), c.damage)
        << c.raw << " wall " << int{c.wall} << " shot " << int{c.projectile};
}

// A sub-step ends at whichever comes first: 0.25 of travel, the next line of the quarter-unit
// lattice, or the end of the time left.
TEST(GroundFollow, GroundedSubStepsEndJustPastTheLattice) {
  const MapDef map = grid_arena([](int, int) { return std::pair{0.0f, test::kInf}; });
  // Points into map, which has to stay alive as long as the cases use it.
  const TileGrid* grid = &*map.grid;
  // An origin at x = 0.05 moves the lattice lines to 0.05, 0.3 and so on.
  const TileGrid shifted = test::grid_from(test::open_rows(8, 8), 0.05f, 0.0f);
  struct Case {
    const char* name;
    const TileGrid* grid;
    Vec3 p0, v;
    float dt;
  };
  // From 0.1 the next line is 0.15 away; the extra 0.00001 carries the point over the line, so
  // that the next sub-step does not start on it. With two axes moving, x needs 0.05 to reach 0.25
  // and z needs 0.1 to reach 5, so x decides. On the shifted grid the next line from 0.1 is 0.3,
  // which is 0.2 away.
  const Case cases[] = {
      {"along +x from 0.1: just past 0.25", grid, {0.1f, 0.001f, 5}, {30, 0, 0}, (0.15f + 0.00001f) / 30.0f},
      {"along -x from 0.1: just past 0", grid, {0.1f, 0.001f, 5}, {-30, 0, 0}, (0.1f + 0.00001f) / 30.0f},
      {"on a line: the 0.25 of travel comes first", grid, {0.5f, 0.001f, 5}, {30, 0, 0}, 0.25f / 30.0f},
      {"the nearer of the two axes", grid, {0.2f, 0.001f, 5.1f}, {30, 0, -30}, (0.05f + 0.00001f) / 30.0f},
      {"lattice anchored at the grid origin", &shifted, {0.1f, 0.001f, 5}, {30, 0, 0}, (0.2f + 0.00001f) / 30.0f},
      {"slow: the remaining time", grid, {0.1f, 0.001f, 5}, {1, 0, 0}, kDt},
      {"flat arena: 0.25 of travel", nullptr, {0.1f, 0.001f, 5}, {30, 0, 0}, 0.25f / 30.0f},
      {"not moving across: the remaining time", grid, {0.1f, 0.001f, 5}, {0, -3, 0}, kDt},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(combat::grounded_substep(c.grid, c.p0, c.v, kDt), c.dt, 1e-7f) << c.name;
}

TEST(GroundFollow, StepsUpRefusesHighStepsAndDropsToLand) {
  struct Case {
    const char* name;
    float ahead;  // floor of the tiles from x = 8 on
    // The highest rise the glider may climb while it is on the ground.
    float step;
    std::optional<float> floor_after;  // none: it broke on the step's face
  };
  const Case cases[] = {
      {"a step of 0.5 climbed with step 0.5", 0.5f, 0.5f, 0.5f},
      {"a step of 0.5 climbed with step 2", 0.5f, 2.0f, 0.5f},
      {"a step of 1 refused with step 0.5", 1.0f, 0.5f, std::nullopt},
      {"a drop of 2: runs off the edge and lands below", -2.0f, 0.5f, -2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitScene s;
    // Columns are 2 units wide, so column 4 begins at x = 8, half a unit ahead of the glider.
    s.arena(grid_arena([&](int col, int) { return std::pair{col >= 4 ? c.ahead : 0.0f, test::kInf}; }));
    const Entity p = s.glider({7.5f, 0.001f, 5}, {6, 0, 0}, c.step, true);
    s.rw.world.insert(p, ProjectileGravity{9.375f});
    bool left_ground = false;
    // Sixty steps are one second, or 6 units of travel. The fall of 2 units under 9.375 takes
    // about 0.65 s of it, so the glider has time to land again. Only gravity and hits run, because
    // the hit system moves the glider.
    for (int i = 0; i < 60 && s.rw.world.exists(p); ++i) {
      s.rw.run(movement::apply_projectile_gravity);
      s.step();
      if (s.rw.world.exists(p) && !s.get<ProjectileGroundStep>(p).grounded) left_ground = true;
    }
    if (!c.floor_after) {
      ASSERT_FALSE(s.rw.world.exists(p));
      const auto ended = s.rw.messages<SpellEnded>();
      ASSERT_EQ(ended.size(), 1u);
      // It breaks on the vertical face at the tile border and does not enter the raised tiles.
      EXPECT_NEAR(ended[0].position.x, 8.0f, 1e-4f);
      continue;
    }
    ASSERT_TRUE(s.rw.world.exists(p));
    EXPECT_TRUE(s.get<ProjectileGroundStep>(p).grounded);
    // A grounded projectile rides 0.001 above the floor, on the new level as on the old one.
    EXPECT_NEAR(s.at(p).y, *c.floor_after + 0.001f, 1e-5f);
    EXPECT_GT(s.at(p).x, 9.0f);
    EXPECT_EQ(s.get<Velocity>(p).value.y, 0.0f);
    // Climbing must happen without losing the ground even for a step; only the drop may clear the
    // flag.
    EXPECT_EQ(left_ground, c.ahead < 0.0f);
    EXPECT_TRUE(s.rw.messages<SpellEnded>().empty());
  }
}

TEST(GroundFollow, AFallLandsOnTheFloorAndGlidesOn) {
  // A ground-following projectile dropping onto the flat arena's floor lands and glides on.
  HitScene s;
  // It starts 0.2 up and falls 0.5 in a step, so it reaches the floor part of the way through and
  // has to glide for the rest.
  const Entity p = s.glider({0, 0.2f, 0}, {30, -30, 0}, 0.5f, false);
  s.step();
  ASSERT_TRUE(s.rw.world.exists(p));
  EXPECT_TRUE(s.get<ProjectileGroundStep>(p).grounded);
  EXPECT_FLOAT_EQ(s.at(p).y, 0.001f);
  // Landing takes away the fall and leaves the horizontal speed whole, unlike a bounce, which
  // scales it.
  EXPECT_EQ(s.get<Velocity>(p).value, Vec3(30, 0, 0));
  EXPECT_NEAR(s.at(p).x, 0.5f, 1e-4f);  // the whole step's travel, landing included
  // A landing is not announced as a bounce.
  EXPECT_TRUE(s.rw.messages<SpellBounce>().empty());
}

TEST(GroundFollow, WhenGroundModeApplies) {
  // Ground mode moves from the translation; normal mode sweeps the step it was carried. An actor just
  // behind the translation is met only in normal mode.
  struct Case {
    const char* name;
    float step;
    bool ground_mode;
  };
  // Ground mode needs a finite step above 0 and no larger than 4; with any other value the
  // projectile is handled like an ordinary one.
  const Case cases[] = {
      {"step 0.5", 0.5f, true},   {"step 4", 4.0f, true},          {"step 0", 0.0f, false},
      {"negative", -1.0f, false}, {"not finite", kNaN, false},     {"above 4", 4.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitScene s;
    const Entity target = s.actor({5, 1, 0});
    // Normal mode sweeps from x = 3 to 6 and meets the actor at 5; ground mode starts at 6 and
    // moves away from it.
    const Entity p = s.glider({6, 1, 0}, {180, 0, 0}, c.step, false);
    s.step();
    EXPECT_EQ(s.get<Health>(target).current < 100.0f, !c.ground_mode);
    EXPECT_EQ(s.rw.world.exists(p), c.ground_mode);
  }
  // A glider that is not finite is removed without a word.
  for (const Vec3 v : {Vec3(kNaN, 0, 0), Vec3(0, std::numeric_limits<float>::infinity(), 0)}) {
    HitScene s;
    const Entity p = s.glider({6, 1, 0}, v, 0.5f, true);
    s.step();
    // A velocity that is not finite cannot give a usable path, so the projectile goes before any
    // contact is looked for.
    EXPECT_FALSE(s.rw.world.exists(p));
    EXPECT_TRUE(s.rw.messages<ProjectileDeathCue>().empty());
  }
}

TEST(GroundFollow, GroundedOnTheFlatArenaPassesItsWalls) {
  // Kept as it is: a grounded segment without a grid tests no terrain, so it crosses x = 29.5; an
  // airborne one breaks there.
  for (const bool grounded : {true, false}) {
    HitScene s;
    // 30 / 60 = 0.5 of travel carries it from 29.3 to 29.8, across the boundary at 29.5.
    const Entity p = s.glider({29.3f, grounded ? 0.001f : 1.0f, 0}, {30, 0, 0}, 0.5f, grounded);
    s.step();
    EXPECT_EQ(s.rw.world.exists(p), grounded);
    if (grounded) {
      EXPECT_GT(s.at(p).x, 29.5f);
    } else {
      EXPECT_NEAR(s.rw.messages<SpellEnded>().at(0).position.x, 29.5f, 1e-5f);
    }
  }
}

TEST(GroundFollow, ASpentRicochetGlidingOffTheFlatArenaStillEnds) {
  // It never touches anything and never ages; the safety end removes it after 60 s frozen.
  SimApp sim;
  // It has no owner and its ricochet is already spent, so the next contact would end it. The
  // lifetime of 1 s does not run down in this state, which leaves the time limit as the only end.
  const Entity p = sim.world().spawn(Projectile{std::nullopt, 20, 6, 1, 0}, Transform::from_xyz(0, 0.001f, 0),
                                     Velocity{Vec3(6, 0, 0)}, Lifetime{1}, ProjectileGroundStep{0.5f, true},
                                     DeathRicochet{true});
  bool outside = false;
  int steps = 0;
  // 60 s are 3600 steps; the bound of 4000 keeps the test finite if the projectile is never
  // removed.
  while (sim.world().exists(p) && steps < 4000) {
    sim.step();
    ++steps;
    if (sim.world().exists(p) && sim.get<Transform>(p).translation.x > 29.5f) outside = true;
  }
  // At 6 units a second it passes x = 29.5 after about 5 s, so it spends most of its time beyond
  // the arena's edge.
  EXPECT_TRUE(outside);
  EXPECT_FALSE(sim.world().exists(p));
  // Two steps of slack allow for the step in which the limit is noticed and for rounding in the
  // sum.
  EXPECT_NEAR(steps * kDt, combat::kRicochetFrozenLimitSecs, 2 * kDt);
}

TEST(GroundFollow, GlidersAndBouncersStayInTheOpenOnEveryArena) {
  // From each team's spawn, gliders along the floor and bouncing shots at eye height in eight
  // directions: while they live they are never inside the terrain and never below it.
  for (const MapId id : kMapIds) {
    const MapDef map = map_def(id);
    // clear_at is asked of the grid, so an arena without one has nothing to check here.
    if (!map.grid) continue;
    SCOPED_TRACE(std::string(map_id_name(id)));
    HitScene s;
    s.arena(map);
    // Moved far away so that the owner of the gliders does not stand at a spawn, in the way of the
    // bouncers, which have no owner.
    s.get<Transform>(s.owner).translation = Vec3(1e4f, 0, 1e4f);
    std::vector<Entity> shots;
    for (const Vec3& spawn : map.spawns) {
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 4.0f;
        const Vec3 dir(std::sin(a), 0.0f, std::cos(a));
        // A spawn is a standing centre, 1 above its floor, so this puts the glider 0.001 above the
        // ground, the height at which it rides.
        const Entity glider = s.glider(spawn - Vec3(0, 1.0f - 0.001f, 0), dir * 20.0f, 0.5f, true);
        s.rw.world.insert(glider, ProjectileGravity{9.375f});
        shots.push_back(glider);
        const Entity bouncer = s.rw.world.spawn(Projectile{std::nullopt, 20, 30, 1, 3},
                                                Transform::from_translation(spawn + Vec3(0, 0.4f, 0)),
                                                Velocity{dir * 30.0f + Vec3(0, 2, 0)}, Lifetime{30},
                                                ProjectileBounce{0.8f, 255}, ProjectileGravity{9.375f});
        shots.push_back(bouncer);
      }
    }
    for (int step = 0; step < 240; ++step) {
      s.rw.run(movement::apply_projectile_gravity);
      // Movement comes before the hits because the sweep goes back over the step just taken. It
      // carries the bouncers only; the gliders are moved in the hit system.
      s.rw.run(movement::integrate_motion);
      s.step();
      for (const Entity p : shots) {
        // Gliders break on steps and walls in the course of the 4 seconds; the check concerns
        // those still alive.
        if (!s.rw.world.exists(p)) continue;
        const Vec3 at = s.at(p);
        ASSERT_TRUE(map.grid->clear_at(at)) << "step " << step << " at " << at.x << " " << at.y << " " << at.z;
      }
    }
    // Bouncers with unlimited bounces are still flying: the check above had something to look at.
    bool flying = false;
    // Each round pushed a glider and then a bouncer, so the odd places hold the bouncers.
    for (std::size_t i = 1; i < shots.size(); i += 2) flying = flying || s.rw.world.exists(shots[i]);
    EXPECT_TRUE(flying);
  }
}
