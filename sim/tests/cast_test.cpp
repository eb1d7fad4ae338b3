// Cast admission and spell delivery: the order of checks, casts with a cast time, costs, volleys,
// targets, the rune limit and what one caster's cast shows the next in the same step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "sim/cast.hpp"
#include "sim/delivery.hpp"
#include "sim/player.hpp"
#include "sim/runes.hpp"
#include "sim/tests/combat_scene.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::testing;
using combat::cancel_inactive_casts;
using combat::cast_spells;

namespace {

// NaN compares unequal to everything, itself included, so a check on a value that may hold it
// needs std::isnan beside the ==.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The baseline spell that the tests alter a field or two at a time. Its numbers are baked into
// their expectations: a cast takes 50 power to 40 and leaves a cooldown of 0.25, so a change here
// moves the results of most tests below.
EquippedSpell bolt() {
  EquippedSpell s;
  s.delivery = SpellDelivery::Projectile{30.0f, 3.0f};
  s.cost = 10.0f;
  s.damage = 20.0f;
  s.cooldown = 0.25f;
  s.element = 1;
  return s;
}

// The scene is driven in a fixed order: spawn a caster, give it a spell or a book, set its request
// with fire(), then step(). A step runs cast_spells and no other system, so projectiles stay where
// they were spawned and can be compared with exact positions.
struct CastScene : CombatScene {
  // A red wizard at (0, 1, 0) with 50 power that aims along -z.
  Entity caster(Vec3 at = Vec3(0, 1, 0), Team team = Team::Red, ClassKind kind = ClassKind::Wizard,
                std::uint8_t level = 1) {
    // The helper adds neither a spell nor a book. A test that inserts nothing more gets the
    // fallback projectile.
    const Entity e = rw.world.spawn(player_bundle({team, kind, level, at}));
    // Power is set after the spawn, so the costs are taken from 50 whatever class or level the
    // test asks for.
    get<Power>(e).current = 50.0f;
    // The aim has unit length, the slot is 0 and no request is pending yet, so a step before
    // fire() casts nothing.
    get<CastIntent>(e) = CastIntent{Vec3(0, 0, -1), 0, false};
    return e;
  }
  void book(Entity e, std::vector<EquippedSpell> spells) { rw.world.insert(e, SpellBook{std::move(spells)}); }
  // This only raises the request flag. The cast itself happens in the next step, which also clears
  // the flag unless the request is being held.
  void fire(Entity e) { get<CastIntent>(e).fire = true; }
  void step() { rw.run(cast_spells); }
};

}  // namespace

// The caster has neither a SpellBook nor an EquippedSpell here, so the costs, speed and lifetime
// below belong to the fallback and not to bolt().
TEST(CastSpells, WithoutBookOrEquippedSpellTheFallbackProjectileFlies) {
  CastScene s;
  const Entity c = s.caster();
  // The aim has length 2 to show that it is normalised: the message carries (0, 0, -1), and the
  // projectile flies at 30 rather than 60.
  s.get<CastIntent>(c).aim = Vec3(0, 0, -2);
  s.fire(c);
  s.step();

  const auto casts = s.rw.messages<SpellCast>();
  ASSERT_EQ(casts.size(), 1u);
  // The origin is the eye, 0.4 above the caster's y of 1, moved 1.2 along the aim: y 1.4 and z
  // -1.2.
  EXPECT_EQ(casts[0], (SpellCast{c, Vec3(0, 1.4f, -1.2f), Vec3(0, 0, -1), 0}));
  // The fallback costs 15, so 50 power becomes 35.
  EXPECT_EQ(s.get<Power>(c).current, 35.0f);
  EXPECT_EQ(s.get<CastCooldown>(c).seconds, 0.5f);
  EXPECT_FALSE(s.get<CastIntent>(c).fire);

  const auto shots = s.all_with<Projectile>();
  ASSERT_EQ(shots.size(), 1u);
  const Entity p = shots[0];
  EXPECT_EQ(s.get<Projectile>(p), (Projectile{c, 34.0f, 30.0f, 1, 0}));
  EXPECT_EQ(s.get<Velocity>(p).value, Vec3(0, 0, -30));
  EXPECT_EQ(s.get<Lifetime>(p).seconds, 3.0f);
  EXPECT_EQ(s.get<Transform>(p).translation, Vec3(0, 1.4f, -1.2f));
  EXPECT_EQ(s.get<ProjectileCastIdentity>(p), (ProjectileCastIdentity{ClassKind::Wizard, Team::Red}));
  // Components for optional features are left off entirely instead of being added with neutral
  // values, so other code may test for their presence.
  for (bool extra : {s.rw.world.has<Piercing>(p), s.rw.world.has<ProjectileBounce>(p),
                     s.rw.world.has<ProjectileSplash>(p), s.rw.world.has<DamageDice>(p)})
    EXPECT_FALSE(extra);
}

// Each row alters one spell and one caster, runs a single step and compares everything a cast may
// touch: messages, the Casting component, deliveries, power, cooldown and the request.
TEST(CastSpells, AdmissionChecksAndWhatARefusalLeaves) {
  struct Case {
    const char* name;
    std::function<void(EquippedSpell&)> spell;
    std::function<void(CastScene&, Entity)> caster;
    // Cast means delivered in this step, and Started means that a Casting component was added and
    // nothing is paid yet. Failed and Dropped both end the request, but only Failed sends a
    // CastFailed message.
    enum Outcome { Cast, Failed, Started, Dropped } outcome;
    float power_after;
    float cooldown_after;
  };
  // The generic lambda takes any arguments, so the same object fits both the spell and the caster
  // column.
  const auto none = [](auto&&...) {};
  // The inner lambda captures v by value because it runs long after this call has returned.
  const auto velocity = [](Vec3 v) { return [v](CastScene& s, Entity c) { s.get<Velocity>(c).value = v; }; };
  const auto cast_time = [](float t) { return [t](EquippedSpell& sp) { sp.cast_time = t; }; };
  // Limits are pinned from both sides, as with a cost of 50 against 50.5 when the caster has 50
  // power. The drift limit holds per horizontal axis: 1.71 on x and -1.71 on z make a speed of
  // about 2.42, yet the cast starts because neither part reaches 1.71875.
  const Case cases[] = {
      {"power exactly the cost", [](EquippedSpell& sp) { sp.cost = 50.0f; }, none, Case::Cast, 0.0f, 0.25f},
      {"power short of the cost", [](EquippedSpell& sp) { sp.cost = 50.5f; }, none, Case::Failed, 50.0f, 0.0f},
      {"cost not finite", [](EquippedSpell& sp) { sp.cost = kNaN; }, none, Case::Failed, 50.0f, 0.0f},
      {"power not finite", none, [](CastScene& s, Entity c) { s.get<Power>(c).current = kNaN; }, Case::Failed, kNaN,
       0.0f},
      {"the 0.002 s cast time is delivered at once", cast_time(0.002f), none, Case::Cast, 40.0f, 0.25f},
      {"0.0021 s goes through a cast time", cast_time(0.0021f), none, Case::Started, 50.0f, 0.0f},
      {"the 0.002 s cast time is still refused on the move", cast_time(0.002f), velocity({2, 0, 0}), Case::Failed,
       50.0f, 0.0f},
      {"any vertical speed blocks a cast time", cast_time(0.5f), velocity({0, 0.001f, 0}), Case::Failed, 50.0f, 0.0f},
      {"a drift below 1.71875 does not", cast_time(0.5f), velocity({1.71f, 0, -1.71f}), Case::Started, 50.0f, 0.0f},
      {"1.71875 on z does", cast_time(0.5f), velocity({0, 0, 1.71875f}), Case::Failed, 50.0f, 0.0f},
      {"a jump wish blocks a cast time", cast_time(0.5f),
       [](CastScene& s, Entity c) { s.get<MoveIntent>(c).jump = true; }, Case::Failed, 50.0f, 0.0f},
      {"moving is fine without a cast time", none,
       [](CastScene& s, Entity c) {
         // A horizontal speed of 3 and a vertical one of 0.5 would each block a cast time. The
         // bolt has none, so neither matters.
         s.get<Velocity>(c).value = Vec3(3, 0.5f, 0);
         s.get<MoveIntent>(c).wish_dir = Vec3(1, 0, 0);
       },
       Case::Cast, 40.0f, 0.25f},
      {"negative cast time", cast_time(-1.0f), none, Case::Failed, 50.0f, 0.0f},
      {"cast time not finite", cast_time(kNaN), none, Case::Failed, 50.0f, 0.0f},
      {"a capture wish with a fatigue pool", none,
       [](CastScene& s, Entity c) { s.get<BiasIntent>(c).request = true; }, Case::Failed, 50.0f, 0.0f},
      {"a zero aim is dropped without a word", none,
       [](CastScene& s, Entity c) { s.get<CastIntent>(c).aim = Vec3(0); }, Case::Dropped, 50.0f, 0.0f},
      {"an aim that is not finite too", none,
       [](CastScene& s, Entity c) { s.get<CastIntent>(c).aim = Vec3(kNaN, 0, 1); }, Case::Dropped, 50.0f, 0.0f},
      {"splash on a beam",
       [](EquippedSpell& sp) {
         // A range of 10 and a radius of 1 leave the pairing of beam and splash as the reason for
         // the refusal.
         sp.delivery = SpellDelivery::Beam{10};
         sp.splash_radius = 1;
       },
       none, Case::Failed, 50.0f, 0.0f},
      {"drag above 1", [](EquippedSpell& sp) { sp.drag = 1.5f; }, none, Case::Failed, 50.0f, 0.0f},
      {"ground step above 4", [](EquippedSpell& sp) { sp.ground_step = 4.5f; }, none, Case::Failed, 50.0f, 0.0f},
      {"unlimited bounces with a 60 s lifetime", [](EquippedSpell& sp) {
         // A count of 255 means no limit on bounces, so the lifetime has to bound the flight. 60 s
         // is the longest one accepted with it, and the next row fails with 61 s.
         sp.bounce = ProjectileBounce{0.5f, 255};
         sp.delivery = SpellDelivery::Projectile{30, 60};
       },
       none, Case::Cast, 40.0f, 0.25f},
      {"unlimited bounces with a longer lifetime", [](EquippedSpell& sp) {
         sp.bounce = ProjectileBounce{0.5f, 255};
         sp.delivery = SpellDelivery::Projectile{30, 61};
       },
       none, Case::Failed, 50.0f, 0.0f},
      {"33 bounces", [](EquippedSpell& sp) { sp.bounce = ProjectileBounce{0.5f, 33}; }, none, Case::Failed, 50.0f,
       0.0f},
      {"bounce on a piercing projectile", [](EquippedSpell& sp) {
         // Two targets make the projectile piercing. The same bounce has to be refused for that
         // reason, since two bounces are well inside the limit.
         sp.bounce = ProjectileBounce{0.5f, 2};
         sp.max_targets = 2;
       },
       none, Case::Failed, 50.0f, 0.0f},
      {"death ricochet with a bounce", [](EquippedSpell& sp) {
         sp.bounce = ProjectileBounce{0.5f, 2};
         sp.death_bounce = true;
       },
       none, Case::Failed, 50.0f, 0.0f},
      {"a rune effect on a projectile",
       [](EquippedSpell& sp) { sp.rune_effect = RuneEffect{RuneEffect::Halt{6.25f}}; }, none, Case::Failed, 50.0f,
       0.0f},
      {"an on-hit slow of 100 percent",
       [](EquippedSpell& sp) { sp.on_hit = ProjectileEffect{StatusEffect::FatigueRecoverySlow{100}, 2}; }, none,
       Case::Failed, 50.0f, 0.0f},
      {"an on-hit tunnel vision", [](EquippedSpell& sp) { sp.on_hit = ProjectileEffect{StatusEffect::TunnelVision{2}, 2}; },
       none, Case::Cast, 40.0f, 0.25f},
      {"a volley on a beam",
       [](EquippedSpell& sp) {
         // The volley is modest in count, spacing, distance and height, so it is the beam that
         // makes it invalid.
         sp.delivery = SpellDelivery::Beam{10};
         sp.volley = ProjectileVolley{2, 1, VolleyLayout::Row, 1, 1};
       },
       none, Case::Failed, 50.0f, 0.0f},
      {"a fatigue spell short of power keeps its 0.5 s cooldown",
       [](EquippedSpell& sp) {
         // A cost of 60 is more than the 50 power at hand. Other refusals in this table leave the
         // cooldown at 0, but a fatigue spell that fails on power or fatigue still has to wait 0.5
         // s.
         sp.cost = 60;
         sp.fatigue = FatigueCost{20, 10, 1};
       },
       none, Case::Failed, 50.0f, 0.5f},
      {"a fatigue spell short of fatigue",
       [](EquippedSpell& sp) { sp.fatigue = FatigueCost{20, 10, 1}; },
       [](CastScene& s, Entity c) { s.get<Fatigue>(c).value = 19.0f; }, Case::Failed, 50.0f, 0.5f},
      {"a fatigue spell keeps at least 0.5 s", [](EquippedSpell& sp) { sp.fatigue = FatigueCost{20, 10, 1}; }, none,
       Case::Cast, 40.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each row keeps messages, cooldowns and spawned entities of one row out of
    // the counts of the next.
    CastScene s;
    const Entity e = s.caster();
    EquippedSpell spell = bolt();
    // The spell is altered before it is inserted, and the caster after it has been spawned,
    // because the caster functions write to components that must already exist.
    c.spell(spell);
    s.rw.world.insert(e, spell);
    c.caster(s, e);
    s.fire(e);
    s.step();
    EXPECT_EQ(s.rw.messages<SpellCast>().size(), c.outcome == Case::Cast ? 1u : 0u);
    EXPECT_EQ(s.rw.messages<CastFailed>(),
              c.outcome == Case::Failed ? std::vector<CastFailed>{CastFailed{e}} : std::vector<CastFailed>{});
    EXPECT_EQ(s.rw.world.has<Casting>(e), c.outcome == Case::Started);
    // Projectiles and beam requests are added up so that a refused beam that was delivered anyway
    // shows up as well as a stray projectile.
    EXPECT_EQ(s.all_with<Projectile>().size() + s.rw.messages<BeamRequest>().size(), c.outcome == Case::Cast ? 1u : 0u);
    const float power = s.get<Power>(e).current;
    // The row with power that is not finite expects NaN to stay NaN, which == can't confirm, hence
    // the second half.
    EXPECT_TRUE(power == c.power_after || (std::isnan(power) && std::isnan(c.power_after))) << power;
    // Exact equality works because a step counts the old cooldown down before it sets the new one.
    // A fresh 0.25 is therefore not yet shortened by kDt.
    EXPECT_EQ(s.get<CastCooldown>(e).seconds, c.cooldown_after);
    // All four outcomes use up the request. A refused cast is not tried again until something sets
    // fire anew.
    EXPECT_FALSE(s.get<CastIntent>(e).fire);
    if (spell.fatigue && c.outcome == Case::Cast) {
      // The caster is level 1 and its pool starts at 100. The expected cost is asked of the spell
      // itself, so this line checks that it is paid, not how it grows with level.
      EXPECT_EQ(s.get<Fatigue>(e).value, 100.0f - spell.fatigue->at_level(1));
    }
    if (c.outcome == Case::Started) {
      EXPECT_EQ(s.get<Velocity>(e).value, Vec3(0));  // stopped to cast
    }
  }
}

// Self-targeted spells need no direction, but an aim whose length is infinite has the inverse 0 and
// leaves no direction at all: that turn ends without a word, like any other unusable aim.
TEST(CastSpells, SelfTargetedSpellsTakeAZeroAimButNotAnInfiniteOne) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Vec3 aim;
    bool cast;
    // This is compared only in rows that cast; in the others it is a filler.
    Vec3 direction;
  };
  const Case cases[] = {
      {"along -z", Vec3(0, 0, -2), true, Vec3(0, 0, -1)},
      {"zero", Vec3(0), true, Vec3(0)},
      {"not a number: no finite inverse, so zero", Vec3(kNaN, 0, 1), true, Vec3(0)},
      {"infinite", Vec3(kInf, 0, 0), false, Vec3(0)},
      {"infinite downwards beside a finite part", Vec3(1, -kInf, 0), false, Vec3(0)},
  };
  // These three deliveries can do without a direction: two act on the caster, and an ally buff
  // falls back to the caster when it finds nobody.
  const SpellDelivery deliveries[] = {SpellDelivery::SelfHeal{10}, SpellDelivery::SelfBuff{StatusEffect::Speed{20}, 5},
                                      SpellDelivery::AllyBuff{20, StatusEffect::Speed{20}, 5}};
  for (const SpellDelivery& delivery : deliveries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      CastScene s;
      const Entity e = s.caster();
      EquippedSpell spell = bolt();
      spell.delivery = delivery;
      s.rw.world.insert(e, spell);
      s.get<CastIntent>(e).aim = c.aim;
      s.fire(e);
      s.step();
      const auto casts = s.rw.messages<SpellCast>();
      ASSERT_EQ(casts.size(), c.cast ? 1u : 0u);
      if (c.cast) {
        EXPECT_EQ(casts[0].direction, c.direction);
      }
      // This holds for rows that don't cast too. An unusable aim is dropped, not refused, so no
      // message tells of it and the power stays at 50.
      EXPECT_TRUE(s.rw.messages<CastFailed>().empty());
      EXPECT_EQ(s.get<Power>(e).current, c.cast ? 40.0f : 50.0f);
      EXPECT_FALSE(s.get<CastIntent>(e).fire);
    }
  }
}

// The cost of 80 can't be met with 50 power, so the cast fails. Shadow must be gone all the same,
// which fixes the order: it is dropped before the cost is checked.
TEST(CastSpells, ARefusalAtTheCostStillDropsShadow) {
  CastScene s;
  const Entity e = s.caster();
  // The result of apply is asserted, because a Shadow that never took hold would make the check
  // for its absence pass for nothing.
  ASSERT_TRUE(s.get<StatusEffects>(e).apply(StatusEffect::Shadow{2}, 10));
  ASSERT_TRUE(s.get<StatusEffects>(e).apply(StatusEffect::Speed{20}, 10));
  EquippedSpell spell = bolt();
  spell.cost = 80;
  s.rw.world.insert(e, spell);
  s.fire(e);
  s.step();
  EXPECT_EQ(s.rw.messages<CastFailed>().size(), 1u);
  EXPECT_FALSE(s.get<StatusEffects>(e).has(StatusEffectKind::Shadow));
  // Speed shows that Shadow alone is taken away and the list of effects is not simply cleared.
  EXPECT_TRUE(s.get<StatusEffects>(e).has(StatusEffectKind::Speed));
}

TEST(CastSpells, SlotsReadyingAndHeldRequests) {
  // Another slot readied: the cooldown rises to at least 2 s, a longer one is kept, and the held
  // request fires once it has run out.
  struct Readying {
    float cooldown_before;
    float cooldown_after;  // the step counts down before it readies
  };
  // A cooldown of 0.3 is raised to 2 s exactly. One of 3 s is already longer, so it keeps its
  // value less the one step that has just been counted down.
  for (const Readying& c : {Readying{0.3f, 2.0f}, Readying{3.0f, 3.0f - kDt}}) {
    SCOPED_TRACE(c.cooldown_before);
    CastScene s;
    const Entity e = s.caster();
    s.book(e, {bolt(), bolt()});
    // Slot 0 is marked as readied and slot 1 is requested below, so the step sees a change of
    // slot. Without this line the case would not start from another slot.
    s.rw.world.insert(e, ReadiedSpell{0});
    s.get<CastCooldown>(e).seconds = c.cooldown_before;
    s.get<CastIntent>(e).slot = 1;
    s.fire(e);
    s.step();
    EXPECT_EQ(s.get<ReadiedSpell>(e).slot, 1);
    EXPECT_EQ(s.get<CastCooldown>(e).seconds, c.cooldown_after);
    EXPECT_TRUE(s.get<CastIntent>(e).fire);
    int steps = 0;
    // No further fire() is needed, as the request set above is still held. The bound of 400 steps
    // ends the loop if the cast never comes; 3 s takes about 180.
    while (s.rw.messages<SpellCast>().empty() && steps < 400) {
      s.step();
      ++steps;
    }
    EXPECT_NEAR(steps * kDt, c.cooldown_after, 1.5f * kDt);  // one step of rounding either way
    // at() throws when the loop has run out without a cast, where [] would read past the end.
    EXPECT_EQ(s.rw.messages<SpellCast>().at(0).spell, 1);
    // Waiting for the cooldown is not a failure, so the many steps with a held request must not
    // have sent a message.
    EXPECT_TRUE(s.rw.messages<CastFailed>().empty());
  }
  // A crouched actor keeps its request and casts on the first step after it stands up.
  {
    CastScene s;
    const Entity e = s.caster();
    s.get<Posture>(e).crouched = true;
    s.fire(e);
    s.step();
    // The second step shows that the request outlives more than one refusal to act.
    s.step();
    EXPECT_TRUE(s.rw.messages<SpellCast>().empty());
    EXPECT_TRUE(s.get<CastIntent>(e).fire);
    s.get<Posture>(e).crouched = false;
    s.step();
    EXPECT_EQ(s.rw.messages<SpellCast>().size(), 1u);
  }
  // Slots that cannot cast: past the book's end, or unavailable. The request is dropped silently.
  for (const auto& [slot, spells] :
       {std::pair<std::uint8_t, std::vector<EquippedSpell>>{2, {bolt(), bolt()}},
        std::pair<std::uint8_t, std::vector<EquippedSpell>>{0, {EquippedSpell{}}}}) {
    // A book of two has slots 0 and 1, so slot 2 is the first past its end. The other case asks
    // for a default EquippedSpell, which counts as unavailable.
    CastScene s;
    const Entity e = s.caster();
    s.book(e, spells);
    s.get<CastIntent>(e).slot = slot;
    s.fire(e);
    s.step();
    EXPECT_FALSE(s.get<CastIntent>(e).fire);
    EXPECT_TRUE(s.rw.messages<SpellCast>().empty());
    EXPECT_TRUE(s.rw.messages<CastFailed>().empty());
  }
  // A capture in progress refuses a requested cast.
  {
    CastScene s;
    const Entity e = s.caster();
    // Here the capture is already running in BiasChannel. The admission table covers the other
    // half, a mere wish in BiasIntent.
    s.get<BiasChannel>(e).target = BiasTarget{BiasTarget::Earthnode{1}};
    s.fire(e);
    s.step();
    EXPECT_EQ(s.rw.messages<CastFailed>().size(), 1u);
    EXPECT_FALSE(s.get<CastIntent>(e).fire);
  }
}

// The three parts follow a Casting component to its possible ends: interrupted, released and paid,
// or refused at release. In all of them the power stays untouched until the release.
TEST(CastSpells, CastTimesRunInterruptWindDownAndRelease) {
  // Interrupted by a jump after 0.5 s of a 1 s cast: 1 s of wind-down that swallows requests.
  {
    CastScene s;
    const Entity e = s.caster();
    EquippedSpell spell = bolt();
    spell.cast_time = 1.0f;
    s.rw.world.insert(e, spell);
    s.fire(e);
    s.step();
    ASSERT_TRUE(s.rw.world.has<Casting>(e));
    for (int i = 0; i < 30; ++i) s.step();
    // The step that starts the cast does not count it down. Thirty steps later, 0.5 s of the 1 s
    // is gone, and the tolerance is far too small to hide a step too many.
    EXPECT_NEAR(s.get<Casting>(e).remaining, 0.5f, 1e-5f);
    s.get<MoveIntent>(e).jump = true;
    s.step();
    // A negative value marks the wind-down, so remaining must not be read as time left to the
    // release without a look at its sign.
    EXPECT_EQ(s.get<Casting>(e).remaining, -1.0f);
    // The jump wish is taken back so that the wind-down alone is what swallows the requests below.
    s.get<MoveIntent>(e).jump = false;
    int winding = 0;
    while (s.rw.world.has<Casting>(e) && winding < 200) {
      // The flag is raised anew each time because the step before has cleared it.
      s.fire(e);
      s.step();
      EXPECT_FALSE(s.get<CastIntent>(e).fire);
      ++winding;
    }
    EXPECT_NEAR(winding * kDt, 1.0f, kDt);
    EXPECT_TRUE(s.rw.messages<SpellCast>().empty());
    EXPECT_TRUE(s.rw.messages<CastFailed>().empty());
    // The cost is due at release, so an interrupted cast has nothing to give back.
    EXPECT_EQ(s.get<Power>(e).current, 50.0f);
  }
  // A cast time that runs out pays and delivers at release; a fatigue spell waits for its cooldown.
  for (const bool fatigue : {false, true}) {
    CastScene s;
    const Entity e = s.caster();
    EquippedSpell spell = bolt();
    spell.cast_time = 0.2f;
    if (fatigue) spell.fatigue = FatigueCost{20, 10, 1};
    s.rw.world.insert(e, spell);
    s.fire(e);
    // This step starts the cast and is not counted. The 0.2 s then take about 12 steps, and the
    // 0.5 s cooldown set for the fatigue spell about 30.
    s.step();
    int steps = 0;
    while (s.rw.messages<SpellCast>().empty() && steps < 200) {
      s.step();
      ++steps;
    }
    EXPECT_NEAR(steps * kDt, fatigue ? 0.5f : 0.2f, kDt) << fatigue;
    // One cost of 10 is paid, at release; the start of the cast doesn't charge as well.
    EXPECT_EQ(s.get<Power>(e).current, 40.0f);
    EXPECT_FALSE(s.rw.world.has<Casting>(e));
  }
  // A release that can no longer pay is refused then.
  {
    CastScene s;
    const Entity e = s.caster();
    EquippedSpell spell = bolt();
    spell.cast_time = 0.1f;
    s.rw.world.insert(e, spell);
    s.fire(e);
    s.step();
    // The caster could afford the cost of 10 when it began. Lowering its power to 5 now shows that
    // the cost is checked again at release and was not set aside at the start.
    s.get<Power>(e).current = 5.0f;
    // Ten steps are about 0.17 s, enough for the 0.1 s cast and a few steps more, so a refusal
    // that repeated itself would show in the count.
    for (int i = 0; i < 10; ++i) s.step();
    EXPECT_EQ(s.rw.messages<CastFailed>().size(), 1u);
    EXPECT_TRUE(s.rw.messages<SpellCast>().empty());
    EXPECT_FALSE(s.rw.world.has<Casting>(e));
  }
}

// Both cast_spells and cancel_inactive_casts can end a cast in progress, and each notices a
// different set of reasons. Whichever does it, the cast and any new request vanish without a
// message.
TEST(CastSpells, CastsInProgressEndWithoutEffect) {
  struct Case {
    const char* name;
    std::function<void(CastScene&, Entity)> make;
    bool in_admission, in_clean_up;  // which of the two systems drops it
  };
  const Case cases[] = {
      {"dead", [](CastScene& s, Entity e) { s.get<Health>(e).current = 0.0f; }, true, true},
      {"stunned", [](CastScene& s, Entity e) { s.get<StatusEffects>(e).apply(StatusEffect::Stun{}, 1); }, true, true},
      {"respawning", [](CastScene& s, Entity e) { s.rw.world.insert(e, Respawning{3}); }, false, true},
      {"match over",
       [](CastScene& s, Entity) {
         s.rw.world.resource<MatchState>() = MatchState{MatchPhase::Ended{Team::Blue}, 1, 3600};
       },
       false, true},
      {"spell changed in the book", [](CastScene& s, Entity e) { s.get<SpellBook>(e).spells[0].damage = 21; }, true,
       false},
  };
  for (const Case& c : cases) {
    for (const bool admission : {true, false}) {
      // Pairs that are not expected to end the cast are skipped, so this test says nothing about
      // what happens in them.
      if (!(admission ? c.in_admission : c.in_clean_up)) continue;
      SCOPED_TRACE(std::string(c.name) + (admission ? " in cast admission" : " in clean-up"));
      CastScene s;
      const Entity e = s.caster();
      EquippedSpell spell = bolt();
      spell.cast_time = 1.0f;
      // The spell goes in through a book, since one case changes it there: damage of 21 instead of
      // 20 is enough for the cast to no longer match its slot.
      s.book(e, {spell});
      s.fire(e);
      s.step();
      ASSERT_TRUE(s.rw.world.has<Casting>(e));
      c.make(s, e);
      // A second request is raised on top of the cast in progress, to check that it is dropped
      // along with the cast and doesn't start a new one.
      s.fire(e);
      if (admission) s.step();
      else s.rw.run(cancel_inactive_casts);
      EXPECT_FALSE(s.rw.world.has<Casting>(e));
      EXPECT_FALSE(s.get<CastIntent>(e).fire);
      EXPECT_TRUE(s.rw.messages<CastFailed>().empty());
      EXPECT_TRUE(s.rw.messages<SpellCast>().empty());
    }
  }
}

// This calls spawn_points directly and without a map, so only the geometry and the limits of a
// volley decide the result.
TEST(SpawnPoints, VolleyLayouts) {
  const Vec3 at(0, 1, 0);
  const Vec3 eye = at + Vec3(0, 0.4f, 0);
  const Vec3 ahead(0, 0, -1);
  // With the defaults a point lies 2 ahead and 1 above the feet. The feet are at y 0, one below
  // the caster's position, so level volleys come out at y 1.
  const auto volley = [](std::uint8_t n, VolleyLayout layout, float spacing = 1, float distance = 2, float height = 1) {
    EquippedSpell s = bolt();
    s.volley = ProjectileVolley{n, spacing, layout, distance, height};
    return s;
  };
  const float up30 = std::sin(std::numbers::pi_v<float> / 6);
  struct Case {
    const char* name;
    EquippedSpell spell;
    Vec3 aim;
    // An empty optional means that spawn_points must return false, not that it yields an empty
    // list.
    std::optional<std::vector<Vec3>> points;
  };
  // Rows run from left to right and are centred: two points 1 apart sit at -0.5 and 0.5. A column
  // adds spacing to the distance, 2 + 2 * 1 = 4 for the first of three. Pitch shifts the height by
  // 1/480 per degree, so 30 degrees up give 1 + 0.0625. Straight down would take 0.1875 from a
  // height of 0.1, and the base stops at 0 instead of going below the feet.
  const Case cases[] = {
      {"no volley: 1.2 ahead of the eye", bolt(), ahead, std::vector<Vec3>{{0, 1.4f, -1.2f}}},
      {"a row of three", volley(3, VolleyLayout::Row), ahead, std::vector<Vec3>{{-1, 1, -2}, {0, 1, -2}, {1, 1, -2}}},
      {"an even row is centred", volley(2, VolleyLayout::Row), ahead, std::vector<Vec3>{{-0.5f, 1, -2}, {0.5f, 1, -2}}},
      {"a column, first farthest", volley(3, VolleyLayout::Column), ahead,
       std::vector<Vec3>{{0, 1, -4}, {0, 1, -3}, {0, 1, -2}}},
      {"two rows of five: three in front, two raised behind", volley(5, VolleyLayout::TwoRows), ahead,
       std::vector<Vec3>{{-1, 1, -2}, {0, 1, -2}, {1, 1, -2}, {-0.5f, 2, -2}, {0.5f, 2, -2}}},
      {"facing +x turns the row", volley(2, VolleyLayout::Row), Vec3(1, 0, 0),
       std::vector<Vec3>{{2, 1, -0.5f}, {2, 1, 0.5f}}},
      {"looking 30 degrees up lifts the base by 30/480", volley(1, VolleyLayout::Row, 1, 0, 1),
       Vec3(0, up30, -std::cos(std::numbers::pi_v<float> / 6)), std::vector<Vec3>{{0, 1.0625f, 0}}},
      {"looking straight down keeps the base at the feet", volley(1, VolleyLayout::Row, 0, 0, 0.1f), Vec3(0, -1, 0),
       std::vector<Vec3>{{0, 0, 0}}},
      {"no volley of 0", volley(0, VolleyLayout::Row), ahead, std::nullopt},
      {"no volley of 33", volley(33, VolleyLayout::Row), ahead, std::nullopt},
      {"spacing above 32", volley(2, VolleyLayout::Row, 32.5f), ahead, std::nullopt},
      {"height above 8", volley(2, VolleyLayout::Row, 1, 2, 8.5f), ahead, std::nullopt},
      {"distance not finite", volley(2, VolleyLayout::Row, 1, kNaN), ahead, std::nullopt},
  };
  // The vector is reused from row to row, so the size check also catches points left over from an
  // earlier call.
  std::vector<Vec3> out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ok = combat::spawn_points(c.spell, at, eye, c.aim, nullptr, out);
    ASSERT_EQ(ok, c.points.has_value());
    // What a refused call leaves in out is not part of the contract tested here.
    if (!ok) continue;
    ASSERT_EQ(out.size(), c.points->size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i].x, (*c.points)[i].x, 1e-5f) << i;
      EXPECT_NEAR(out[i].y, (*c.points)[i].y, 1e-5f) << i;
      EXPECT_NEAR(out[i].z, (*c.points)[i].z, 1e-5f) << i;
    }
  }
}

// The column reaches 4.5, 4 and 3.5 from x 5 towards -x, which puts its points at x 0.5, 1 and
// 1.5. None of them lies in the rock at x 2 to 4; the volley is refused because the rock stands
// between them and the caster.
TEST(SpawnPoints, APointBehindTerrainRefusesTheVolley) {
  // The caster stands in tile (2, 2); tile (1, 2), x 2 to 4, is solid rock.
  const Vec3 at(5, 1, 5);
  // The run without rock proves that the same points are accepted in the open, so neither distance
  // nor spacing causes the refusal.
  for (const bool rock : {false, true}) {
    const MapDef map = grid_arena([](int, int) { return std::pair{0.0f, test::kInf}; },
                                  rock ? std::vector<TileCell>{{1, 2}} : std::vector<TileCell>{});
    EquippedSpell s = bolt();
    s.volley = ProjectileVolley{3, 0.5f, VolleyLayout::Column, 3.5f, 1};
    std::vector<Vec3> out;
    EXPECT_EQ(combat::spawn_points(s, at, at + Vec3(0, 0.4f, 0), Vec3(-1, 0, 0), &map, out), !rock) << rock;
  }
  // Through the whole cast: one CastFailed, nothing spawned or paid.
  CastScene s;
  s.arena(grid_arena([](int, int) { return std::pair{0.0f, test::kInf}; }, {{1, 2}}));
  const Entity e = s.caster({5, 1, 5});
  EquippedSpell spell = bolt();
  spell.volley = ProjectileVolley{3, 0.5f, VolleyLayout::Column, 3.5f, 1};
  s.rw.world.insert(e, spell);
  s.get<CastIntent>(e).aim = Vec3(-1, 0, 0);
  s.fire(e);
  s.step();
  EXPECT_EQ(s.rw.messages<CastFailed>().size(), 1u);
  EXPECT_TRUE(s.all_with<Projectile>().empty());
  // The spawn points have to be settled before the cost is taken, or a blocked volley would be
  // paid for.
  EXPECT_EQ(s.get<Power>(e).current, 50.0f);
}

TEST(CastSpells, AVolleySpawnsEveryPointAndNamesTheFirst) {
  CastScene s;
  const Entity e = s.caster();
  EquippedSpell spell = bolt();
  spell.volley = ProjectileVolley{3, 1, VolleyLayout::Row, 2, 1};
  // A limit of two targets is what adds the Piercing component checked below.
  spell.max_targets = 2;
  spell.splash_radius = 1.5f;
  spell.damage_dice = DamageDice{6, 2, 1};
  s.rw.world.insert(e, spell);
  s.fire(e);
  s.step();
  ASSERT_EQ(s.rw.messages<SpellCast>().size(), 1u);
  // The message has room for one origin and takes the first point, the left end of the row at x
  // -1, not its middle.
  EXPECT_EQ(s.rw.messages<SpellCast>()[0].origin, Vec3(-1, 1, -2));
  const auto shots = s.all_with<Projectile>();
  ASSERT_EQ(shots.size(), 3u);
  for (const Entity p : shots) {
    // Each projectile carries its own Piercing with an empty start and the full limit of 2; the
    // three don't share their targets.
    EXPECT_EQ(s.get<Piercing>(p), (Piercing{{}, 2}));
    EXPECT_EQ(s.get<ProjectileSplash>(p).radius, 1.5f);
    EXPECT_EQ(s.get<DamageDice>(p), (DamageDice{6, 2, 1}));
  }
  EXPECT_EQ(s.get<Power>(e).current, 40.0f);  // one cost for the whole volley
}

TEST(CastSpells, SupportTargetsAndTheirTies) {
  const EquippedSpell ally_buff = [] {
    EquippedSpell s = bolt();
    s.delivery = SpellDelivery::AllyBuff{20, StatusEffect::Speed{20}, 5};
    return s;
  }();
  const EquippedSpell transfer = [] {
    EquippedSpell s = bolt();
    s.delivery = SpellDelivery::Transfer{20, 10, 5};
    return s;
  }();
  // Two allies entered at the same distance: the smaller entity, whatever the storage order.
  for (const bool reversed : {false, true}) {
    CastScene s;
    const Entity c = s.caster();
    // This returns a spawner instead of an entity, so that spawn_reversed can decide when each
    // ally is created. The scene is captured by reference, while x is copied because it is gone
    // when the spawner runs.
    const auto ally = [&](float x) { return [&s, x] { return s.caster({x, 1, -6}); }; };
    // The allies stand 0.5 to either side of the aim, which makes their distances equal. Swapping
    // the spawners moves the smaller entity to the other side, so a choice by side would fail in
    // one of the two runs.
    const auto [first, second] =
        reversed ? spawn_reversed(s.rw.world, ally(0.5f), ally(-0.5f)) : spawn_reversed(s.rw.world, ally(-0.5f), ally(0.5f));
    s.rw.world.insert(c, ally_buff);
    s.fire(c);
    s.step();
    const auto requests = s.rw.messages<SupportRequest>();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, first) << reversed;
    EXPECT_NE(requests[0].target, second);
  }
  // Nobody in the aim: an ally buff falls back to the caster, a transfer is refused.
  for (const bool is_transfer : {false, true}) {
    CastScene s;
    const Entity c = s.caster();
    s.caster({6, 1, -6});  // an ally off the aim
    // The blue actor stands right in the aim and would be the nearest target if teams were
    // ignored.
    s.caster({0, 1, -6}, Team::Blue);
    s.rw.world.insert(c, is_transfer ? transfer : ally_buff);
    s.fire(c);
    s.step();
    const auto requests = s.rw.messages<SupportRequest>();
    EXPECT_EQ(requests.size(), is_transfer ? 0u : 1u);
    if (!is_transfer) {
      EXPECT_EQ(requests[0].target, c);
    }
    EXPECT_EQ(s.rw.messages<CastFailed>().size(), is_transfer ? 1u : 0u);
  }
}

TEST(CastSpells, CastersGoInEntityOrderAndSeeEachOther) {
  // A blue caster conjures a wall between a red caster and its ally. The wall hides the ally only from
  // a caster that comes after it in entity order, whatever the storage order.
  EquippedSpell wall = bolt();
  wall.delivery = SpellDelivery::ConjureWall{WallSpec{4, 2, 1, 3, 100, 10}};
  EquippedSpell ally_buff = bolt();
  ally_buff.delivery = SpellDelivery::AllyBuff{20, StatusEffect::Speed{20}, 5};
  // Both orders are run with the same positions, so a different target can come only from who is
  // handled first.
  for (const bool builder_first : {true, false}) {
    CastScene s;
    const auto builder = [&] {
      const Entity e = s.caster({1, 1, 0}, Team::Blue);
      s.rw.world.insert(e, wall);
      return e;
    };
    const auto buffer = [&] {
      const Entity e = s.caster({0, 1, 0}, Team::Red);
      s.rw.world.insert(e, ally_buff);
      return e;
    };
    // spawn_reversed returns the entity of its second spawner as first, and that is the smaller
    // one. The spawner that should come first in entity order is therefore passed last.
    const auto [first, second] =
        builder_first ? spawn_reversed(s.rw.world, buffer, builder) : spawn_reversed(s.rw.world, builder, buffer);
    const Entity red = builder_first ? second : first;
    // The ally is spawned after both casters and never fires, so it takes no part in their order.
    const Entity ally = s.caster({0, 1, -6});
    s.fire(first);
    s.fire(second);
    s.step();
    const auto requests = s.rw.messages<SupportRequest>();
    ASSERT_EQ(requests.size(), 1u) << builder_first;
    // When the builder goes first its wall already hides the ally, and the buff falls back to the
    // red caster. In the other order the buff finds the ally before the wall exists.
    EXPECT_EQ(requests[0].target, builder_first ? red : ally) << builder_first;
    // The wall is there after the step in both runs, so the ally was not hit merely because the
    // wall had failed.
    EXPECT_EQ(s.all_with<ConjuredWall>().size(), 1u);
    const auto casts = s.rw.messages<SpellCast>();
    ASSERT_EQ(casts.size(), 2u);
    EXPECT_EQ(casts[0].caster, first);
  }
}

TEST(CastSpells, RuneLimitRefusesOnceWithBothMessages) {
  EquippedSpell rune = bolt();
  rune.delivery = SpellDelivery::PlaceRune{30};
  struct Case {
    const char* name;
    ClassKind kind;
    std::uint8_t level;
    std::vector<float> rune_lives;
    std::optional<std::uint64_t> cap;  // none when the rune is placed
  };
  // The limit depends on class and level, and it is the number already placed that counts: four
  // runes at level 5 leave no room, three leave room for one.
  const Case cases[] = {
      {"an eldritch of level 5 holds four", ClassKind::Eldritch, 5, {5, 5, 5, 5}, 4},
      {"an eldritch of level 5 with three places a fourth", ClassKind::Eldritch, 5, {5, 5, 5}, std::nullopt},
      {"an eldritch of level 30 holds nine", ClassKind::Eldritch, 30, std::vector<float>(9, 5.0f), 9},
      {"a wizard holds one", ClassKind::Wizard, 12, {5}, 1},
      {"a rune at lifetime 0 no longer counts", ClassKind::Wizard, 12, {0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CastScene s;
    const Entity e = s.caster({0, 1, 0}, Team::Red, c.kind, c.level);
    // The runes belong to the caster and stand in a row 3 apart behind it, away from its aim along
    // -z.
    for (std::size_t i = 0; i < c.rune_lives.size(); ++i) {
      s.rw.world.spawn(PlacedRune{e, 5, std::nullopt, std::nullopt, 0, 1},
                       Transform::from_xyz(static_cast<float>(i) * 3.0f, 0, 5), Lifetime{c.rune_lives[i]});
    }
    s.rw.world.insert(e, rune);
    s.fire(e);
    s.step();
    if (c.cap) {
      EXPECT_EQ(s.rw.messages<CastFailed>(), std::vector<CastFailed>{CastFailed{e}});
      // The message carries the limit itself, so a listener need not work it out from class and
      // level.
      EXPECT_EQ(s.rw.messages<RuneCapReached>(), (std::vector<RuneCapReached>{RuneCapReached{e, *c.cap}}));
      EXPECT_EQ(s.get<Power>(e).current, 50.0f);
    } else {
      EXPECT_TRUE(s.rw.messages<CastFailed>().empty());
      EXPECT_EQ(s.rw.messages<SpellCast>().size(), 1u);
      // The rune at lifetime 0 doesn't count towards the limit but still exists after this step,
      // since cast_spells doesn't remove it. The row with one such rune ends with two.
      EXPECT_EQ(s.all_with<PlacedRune>().size(), c.rune_lives.size() + 1);
    }
  }
}

// Rows differ in what stands before the caster and in the kind of dismissal. A check covers both
// the messages and whether the wall and the rune still exist.
TEST(CastSpells, DismissalsFindOwnWallsAndRunes) {
  const auto spell = [](SpellDelivery d) {
    EquippedSpell s = bolt();
    s.delivery = d;
    return s;
  };
  struct Case {
    const char* name;
    SpellDelivery delivery;
    bool own_wall, other_wall_in_front, rune_ahead;
    bool cast;
    // These two are read only when the row has an own wall or a rune; otherwise they are fillers.
    bool wall_left, rune_left;
  };
  // The rune at z -4 is nearer than the own wall at z -5, yet dispel takes the wall and leaves the
  // rune, so walls come first. Finding nothing is a failure for dispel but not for dismissing all
  // runes. In the last row the wall is only 5 away, so the reach of 33 itself is what gets
  // refused.
  const Case cases[] = {
      {"dispel with nothing found is refused", SpellDelivery::DispelRune{10}, false, false, false, false, false, false},
      {"dispel takes the rune ahead", SpellDelivery::DispelRune{10}, false, false, true, true, false, false},
      {"dispel aimed at an own wall dismisses the wall", SpellDelivery::DispelRune{10}, true, false, true, true, false,
       true},
      {"a wall of another owner in front hides the own wall", SpellDelivery::DismissWall{10}, true, true, false,
       false, true, false},
      {"dismiss runes with none in range is still a cast", SpellDelivery::DismissRunes{10}, false, false, false, true,
       false, false},
      {"dismiss runes removes those in range", SpellDelivery::DismissRunes{10}, false, false, true, true, false,
       false},
      {"a dismissal reaching past 32 is refused", SpellDelivery::DismissWall{33}, true, false, false, false, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CastScene s;
    const Entity e = s.caster();
    std::optional<Entity> own;
    if (c.own_wall) own = s.wall({0, 0, -5}, {4, 2, 1}, 0, 0, 100, e);
    // This wall gets no owner argument and stands at z -3, between the caster and its own wall at
    // z -5, so it is the first one the aim meets.
    if (c.other_wall_in_front) s.wall({0, 0, -3}, {4, 2, 1});
    std::optional<Entity> rune;
    // The rune is 0.3 to the side and 0.5 below the eye, so dispel has to accept a near miss and
    // not just a point exactly on the aim.
    if (c.rune_ahead)
      rune = s.rw.world.spawn(PlacedRune{e, 5, std::nullopt, std::nullopt, 0, 1}, Transform::from_xyz(0.3f, 0.9f, -4),
                              Lifetime{5});
    s.rw.world.insert(e, spell(c.delivery));
    s.fire(e);
    s.step();
    EXPECT_EQ(s.rw.messages<SpellCast>().size(), c.cast ? 1u : 0u);
    EXPECT_EQ(s.rw.messages<CastFailed>().size(), c.cast ? 0u : 1u);
    // The entities are looked up by id, which tells a removed wall apart from a different one that
    // is still standing.
    if (own) {
      EXPECT_EQ(s.rw.world.exists(*own), c.wall_left);
    }
    if (rune) {
      EXPECT_EQ(s.rw.world.exists(*rune), c.rune_left);
    }
  }
}
