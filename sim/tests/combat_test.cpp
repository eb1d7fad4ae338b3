// The combat plugin: what it places, what it registers, and what keeps running after the match.
#include <gtest/gtest.h>

#include "sim/combat.hpp"
#include "sim/ecs.hpp"
#include "sim/nodes.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using engine::app::App;

// Adding the plugin fills in only what is absent. A clock at 0.5 and one buffered SpellCast placed
// beforehand survive it, while a bare app ends up with a clock of 0 and an empty buffer.
TEST(CombatPlugin, KeepsAnEarlierRegenClockAndBufferedMessages) {
  for (const bool placed_before : {false, true}) {
    App app;
    if (placed_before) {
      app.insert_resource(RegenClock{0.5f});
      app.add_message<SpellCast>();
      app.world().write_message(SpellCast{Entity(3, 0), {}, {}, 1});
    }
    app.add_plugins(SimPlugin{});
    EXPECT_EQ(app.world().resource<RegenClock>(), RegenClock{placed_before ? 0.5f : 0.0f});
    EXPECT_EQ(app.world().messages<SpellCast>()->len(), placed_before ? 1u : 0u);
    // The test never adds these two message types itself, so a non-null buffer shows that the
    // plugin registered them.
    EXPECT_NE(app.world().messages<KillingBlow>(), nullptr);
    EXPECT_NE(app.world().messages<PeriodicHit>(), nullptr);
  }
}

TEST(CombatPlugin, ProjectilesStillExpireAfterTheMatchEnded) {
  SimApp sim;
  // Set before the step, so the whole step runs in the ended phase.
  sim.res<MatchState>() = MatchState{MatchPhase::Ended{Team::Red}, 10.0f, 3600.0f};
  const Entity p = sim.world().spawn(Projectile{std::nullopt, 10, 30, 1, 0},
                                     engine::scene::Transform::from_xyz(0, 3, 0), Lifetime{0.01f});
  sim.step();
  EXPECT_FALSE(sim.world().exists(p));
  // Expiry is reported as well as carried out, and exactly once.
  EXPECT_EQ(sim.drain<SpellEnded>().size(), 1u);
}

TEST(CombatPlugin, ACastIsDeliveredAndStrikesWithinItsStep) {
  // Admitted in Input; a beam resolves in Combat and a projectile is moved and swept in the same step.
  for (const bool beam : {true, false}) {
    SimApp sim;
    const Entity caster = sim.spawn({Team::Red, ClassKind::Wizard, 1, Vec3(0, 1, 0)});
    // Straight ahead of the caster, whose aim is -z, at the same height.
    const Entity enemy = sim.spawn({Team::Blue, ClassKind::Wizard, 1, Vec3(0, 1, -2.5f)});
    EquippedSpell spell;
    spell.delivery = beam ? SpellDelivery(SpellDelivery::Beam{20}) : SpellDelivery(SpellDelivery::Projectile{60, 2});
    spell.damage = 15;
    spell.cost = 5;
    spell.element = 1;
    sim.world().insert(caster, spell);
    sim.get<CastIntent>(caster) = CastIntent{Vec3(0, 0, -1), 0, true};
    // Read before the step, so the later check is a plain difference: the full 15 must arrive.
    const float health = sim.get<Health>(enemy).current;
    sim.step();
    EXPECT_EQ(sim.drain<SpellCast>().size(), 1u) << beam;
    EXPECT_EQ(sim.get<Health>(enemy).current, health - 15.0f) << beam;
    const auto hits = sim.drain<SpellHit>();
    ASSERT_EQ(hits.size(), 1u) << beam;
    EXPECT_EQ(hits[0].target, enemy);
    // The two deliveries leave different traces: a beam reports a BeamCast and no SpellEnded, a
    // projectile the reverse, because its contact ends it.
    EXPECT_EQ(sim.drain<BeamCast>().size(), beam ? 1u : 0u);
    EXPECT_EQ(sim.drain<SpellEnded>().size(), beam ? 0u : 1u);
  }
}

TEST(CombatPlugin, AContactInTheLastTickOfALifetimeEndsItOnce) {
  SimApp sim;
  const Entity enemy = sim.spawn({Team::Blue, ClassKind::Wizard, 1, Vec3(0, 1, -2)});
  // At 60 per second a sixtieth of a second covers 1 unit, from z -0.5 to -1.5, towards an enemy
  // centred at -2. The lifetime of 0.01 runs out within that same step, so contact and expiry
  // compete and only the contact may be reported.
  const Entity p = sim.world().spawn(Projectile{std::nullopt, 10, 60, 1, 0},
                                     engine::scene::Transform::from_xyz(0, 1, -0.5f), Velocity{Vec3(0, 0, -60)},
                                     Lifetime{0.01f}, ProjectileSplash{3});
  sim.step();
  EXPECT_FALSE(sim.world().exists(p));
  const auto ended = sim.drain<SpellEnded>();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].struck, enemy);
  EXPECT_EQ(sim.drain<ProjectileDeathCue>().at(0).cause, DeathCueCause::PayloadContact);
  // Stopped at an actor: no splash.
  EXPECT_TRUE(sim.drain<SplashRequest>().empty());
}
