// Actor and projectile motion: the wish turned into velocity, jumps, lifts, projectile gravity,
// integration through steps, ledges, ceilings and walls, and posture.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/movement.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using engine::Vec3;
namespace fixtures = brindlemar::sim::test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Downward acceleration used in the expected values; it must match the actors' gravity. One tick
// takes off 9.375 / 60 = 0.15625, so a take-off at 4.6875 reads 4.53125 after its first step.
constexpr float kG = 9.375f;

// A SimPlugin app with helpers to place actors on a chosen arena and steer them.
struct MoveScene {
  SimApp sim;

  // Read from the app's fixed clock, so expected values follow the step length the simulation
  // really uses.
  float dt() { return sim.res<engine::app::Time<engine::app::Fixed>>().timestep_secs(); }

  // Replaces the whole map resource: apart from id and grid, the definition keeps its defaults.
  // Scenes that never call this run on the app's own flat arena.
  void arena(std::optional<TileGrid> grid, MapId id = MapId::DemoArena) {
    MapDef def;
    def.id = id;
    def.grid = std::move(grid);
    sim.world().insert_resource(std::move(def));
  }

  // The position is 1 above the feet: y = 1 stands on a floor at height 0, and y = 5 on one at
  // height 4.
  Entity actor(Vec3 at) { return sim.spawn(PlayerSpawn{.position = at}); }

  // `foot` is the middle of the wall's base. The length runs along x at yaw 0 and along z after a
  // quarter turn. The lifetime of 1000 s outlasts the tests.
  Entity wall(Vec3 foot, float length, float height, float thickness, float yaw = 0.0f) {
    Transform t = Transform::from_translation(foot);
    t.rotation = glm::angleAxis(yaw, Vec3(0.0f, 1.0f, 0.0f));
    return sim.world().spawn(ConjuredWall{0, 0, 0, length, height, thickness, false}, t, Health{100.0f, 100.0f},
                             Lifetime{1000.0f});
  }

  // Looked up anew on each call. What is written stays in force over the following steps until the
  // test changes it, so a wish or a held key is set once.
  MoveIntent& intent(Entity e) { return sim.get<MoveIntent>(e); }
  Vec3 pos(Entity e) { return sim.get<Transform>(e).translation; }
  Vec3 vel(Entity e) { return sim.get<Velocity>(e).value; }
  void effect(Entity e, StatusEffect fx, float seconds = 100.0f) {
    // Straight into the list: some rows hold values the admission rule would refuse.
    ActiveEffect entry;
    entry.effect = fx;
    entry.remaining = seconds;
    sim.get<StatusEffects>(e).active.push_back(entry);
  }
};

// Tiles 2 units wide from the origin; `floor(col, row)` and `ceiling(col, row)` in 1/32 units.
TileGrid height_grid(int w, int h, const std::function<std::int16_t(int, int)>& floor,
                     const std::function<std::int16_t(int, int)>& ceiling = [](int, int) { return kOpenTop; }) {
  // Starts from open tiles and then gives each its heights, where 32 is one world unit. The last
  // field, 0, selects the flat profile; the default ceiling is open.
  return fixtures::with_tile_heights(fixtures::grid_from(fixtures::open_rows(w, h)), [&](int c, int r) {
    return HeightRecord{floor(c, r), ceiling(c, r), 0};
  });
}

std::string show(Vec3 v) { return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")"; }

// Compares each axis on its own, so the tolerance bounds each component and not the distance.
void expect_near(Vec3 got, Vec3 want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what << " got " << show(got);
  EXPECT_NEAR(got.y, want.y, tol) << what << " got " << show(got);
  EXPECT_NEAR(got.z, want.z, tol) << what << " got " << show(got);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Horizontal wish

TEST(MoveIntent, SettledGroundVelocity) {
  // Yaw 0 faces -z: forward is -z, the lateral axis +x.
  const float hurt_run = [] {
    // Run speed 6 times 0.95 is 5.7. With 10 of 100 health the actor is 15 points below a quarter
    // of its maximum and loses 15 percent: 5.7 - 0.855 = 4.845.
    float f = 6.0f * 0.95f;
    return f - f * (0.25f * 100.0f - 10.0f) / 100.0f;
  }();
  struct Case {
    const char* name;
    Vec3 wish;
    bool run = false;
    bool descend = false;
    bool channelling = false;
    std::vector<StatusEffect> effects;
    std::optional<Health> health;
    Vec3 expected;
  };
  // Walking is 3.4375. Each axis gets its own speed and the diagonal is not normalised. Backwards
  // is 3.4375 * 0.75 = 2.578125, two slows of 0.5 give 3.4375 * 0.25 = 0.859375, and crouching has
  // slightly different speeds sideways and forward. Values that are not finite are dropped, while
  // finite slows are clamped to 0..1.
  const Case cases[] = {
      {.name = "walk", .wish = {0, 0, -1}, .expected = {0, 0, -3.4375f}},
      {.name = "run straight ahead", .wish = {0, 0, -1}, .run = true, .expected = {0, 0, -6.0f}},
      {.name = "run while strafing walks", .wish = {1, 0, 0}, .run = true, .expected = {3.4375f, 0, 0}},
      {.name = "run while channelling walks",
       .wish = {0, 0, -1},
       .run = true,
       .channelling = true,
       .expected = {0, 0, -3.4375f}},
      {.name = "backwards: three quarters", .wish = {0, 0, 1}, .expected = {0, 0, 2.578125f}},
      {.name = "diagonal: full speed on both axes", .wish = {1, 0, -1}, .expected = {3.4375f, 0, -3.4375f}},
      {.name = "crouched diagonal", .wish = {1, 0, -1}, .descend = true, .expected = {2.2916667f, 0, -2.28125f}},
      {.name = "speed 100 percent",
       .wish = {0, 0, -1},
       .effects = {StatusEffect::Speed{100}},
       .expected = {0, 0, -6.875f}},
      {.name = "two slows multiply",
       .wish = {0, 0, -1},
       .effects = {StatusEffect::Slow{0.5f}, StatusEffect::Slow{0.5f}},
       .expected = {0, 0, -0.859375f}},
      {.name = "slow above 1 counts as 1",
       .wish = {0, 0, -1},
       .effects = {StatusEffect::Slow{2.0f}},
       .expected = {0, 0, -3.4375f}},
      {.name = "slow below 0 stops", .wish = {0, 0, -1}, .effects = {StatusEffect::Slow{-1.0f}}, .expected = {0, 0, 0}},
      {.name = "NaN slow is ignored",
       .wish = {0, 0, -1},
       .effects = {StatusEffect::Slow{kNaN}},
       .expected = {0, 0, -3.4375f}},
      {.name = "infinite speed is ignored",
       .wish = {0, 0, -1},
       .effects = {StatusEffect::Speed{kInf}},
       .expected = {0, 0, -3.4375f}},
      {.name = "badly hurt runner",
       .wish = {0, 0, -1},
       .run = true,
       .health = Health{10.0f, 100.0f},
       .expected = {0, 0, -hurt_run}},
      {.name = "NaN wish stands", .wish = {kNaN, 0, -1}, .expected = {0, 0, 0}},
  };

  for (const Case& c : cases) {
    MoveScene w;
    const Entity e = w.actor({0, 1, 0});
    w.sim.step();  // the level rules fill the pools on the first step
    MoveIntent& in = w.intent(e);
    in.wish_dir = c.wish;
    in.run = c.run;
    in.descend = c.descend;
    if (c.channelling) {
      // The channel rules end every channel on this arena, but leave actors without BiasCooldown
      // alone (as the online client does for its predicted player), so this one stays.
      w.sim.world().remove<BiasCooldown>(e);
      w.sim.get<BiasChannel>(e).target = BiasTarget{BiasTarget::Earthnode{1}};
    }
    // Added after the first step and with 100 s to run, so the effects are still active when the
    // speed is read 5 s later.
    for (const auto& fx : c.effects) w.effect(e, fx);
    if (c.health) {
      // Has to come after the first step, which fills the pools and would overwrite the low
      // health.
      w.sim.get<Health>(e) = *c.health;
      w.sim.get<LastCombat>(e).value = -1000.0f;  // in combat: health regeneration leaves it hurt
    }
    // Five seconds, long enough for acceleration to finish, so only the settled speed is compared.
    w.sim.step(300);
    expect_near(w.vel(e), c.expected, 1e-5f, c.name);
  }
}

TEST(MoveIntent, AirborneLimits) {
  // A fast runner who jumps keeps at most the air speed forward from the jump tick on.
  {
    MoveScene w;
    const Entity e = w.actor({0, 1, 0});
    w.intent(e).wish_dir = {0, 0, -1};
    w.intent(e).run = true;
    // Two seconds of running reach the full 6.0, which the assertion needs: a slower actor would
    // meet the air limit without being cut.
    w.sim.step(120);
    ASSERT_FLOAT_EQ(w.vel(e).z, -6.0f);
    w.intent(e).jump = true;
    w.sim.step();
    // Released at once, so the actor can't take off a second time.
    w.intent(e).jump = false;
    EXPECT_GT(w.vel(e).y, 0.0f);
    // Even the weakest take-off, 4.21875, stays up for 2 * 4.21875 / 9.375 = 0.9 s, or 54 ticks,
    // over level ground, so these 40 ticks lie within the flight. The height check ends the loop
    // if it lands sooner.
    for (int i = 0; i < 40 && w.pos(e).y > 1.0f; ++i) {
      EXPECT_GE(w.vel(e).z, -3.4375f) << "tick " << i;
      w.sim.step();
    }
  }
  // Backwards in the air is limited only by the air speed.
  {
    MoveScene w;
    // In 150 ticks gravity covers at most about 0.5 * 9.375 * 2.5^2 = 29 units, so from a height
    // of 60 the actor is still falling when it is measured.
    const Entity e = w.actor({0, 60, 0});
    w.intent(e).wish_dir = {0, 0, 1};
    w.sim.step(150);
    ASSERT_GT(w.pos(e).y, 1.0f);
    // The full 3.4375, not the 2.578125 that walking backwards on the ground gives.
    EXPECT_FLOAT_EQ(w.vel(e).z, 3.4375f);
  }
}

TEST(MoveIntent, CastsAndStunsHoldTheActor) {
  struct Case {
    const char* name;
    // Remaining cast time, empty for no cast. Zero still counts as a cast in progress; a negative
    // value marks a cancelled one, which no longer holds the actor.
    std::optional<float> casting;
    bool stun;
    bool held;
  };
  const Case cases[] = {
      {"cast in progress", 0.0f, false, true},
      {"cancelled cast", -1.0f, false, false},
      {"stunned", std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    MoveScene w;
    const Entity e = w.actor({0, 1, 0});
    w.intent(e).wish_dir = {0, 0, -1};
    // The actor first gets up to speed, so that a hold is seen to stop it within one tick and not
    // merely to keep it from starting.
    w.sim.step(60);
    ASSERT_LT(w.vel(e).z, -3.0f) << c.name;
    if (c.casting) {
      // Without a cast request cast admission leaves the cast as it is (it would end it for the wish).
      w.sim.world().remove<CastIntent>(e);
      w.sim.world().insert(e, Casting{.remaining = *c.casting});
    }
    if (c.stun) w.effect(e, StatusEffect::Stun{});
    // Pressed in the same tick as the hold, so one step shows that both walking and jumping are
    // blocked.
    w.intent(e).jump = true;
    w.sim.step();
    if (c.held) {
      EXPECT_EQ(w.vel(e).x, 0.0f) << c.name;
      EXPECT_EQ(w.vel(e).z, 0.0f) << c.name;
      EXPECT_EQ(w.pos(e).y, 1.0f) << c.name << ": no jump";
    } else {
      EXPECT_LT(w.vel(e).z, -3.0f) << c.name;
      EXPECT_GT(w.pos(e).y, 1.0f) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Jumps

TEST(Jump, TakeOffSpeed) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> strength;
    std::vector<StatusEffect> effects;
    bool press;
    float take_off;  // before this tick's gravity
    bool effects_left;
  };
  // Take-off is 4.6875 * term / 150, with 150 as the term at strength 50. Strength 0 gives 135 and
  // a factor of 0.9, strength 150 gives 180 and 1.2. A jump effect replaces the strength term
  // instead of multiplying it: strength 0 with 50 percent gives 1.5, not 1.35. Missing attributes
  // count as neutral.
  const Case cases[] = {
      {"neutral strength", 50, {}, true, 4.6875f, false},
      {"strength 0: term 135", 0, {}, true, 4.6875f * 0.9f, false},
      {"strength 1 truncates toward zero: term 136", 1, {}, true, 4.6875f * 136.0f / 150.0f, false},
      {"strength 150: term 180", 150, {}, true, 5.625f, false},
      {"strength above 150 counts as 150", 400, {}, true, 5.625f, false},
      {"no attributes", std::nullopt, {}, true, 4.6875f, false},
      {"improved jump 50 percent, used up", 0, {StatusEffect::ImprovedJump{50}}, true, 4.6875f * 1.5f, false},
      {"jump effect without pressing, used up", 50, {StatusEffect::Jump{50}}, false, 4.6875f * 1.5f, false},
      {"improved jump waits for a press", 50, {StatusEffect::ImprovedJump{50}}, false, 0.0f, true},
  };
  for (const Case& c : cases) {
    MoveScene w;
    const Entity e = w.actor({0, 1, 0});
    if (c.strength) w.sim.get<Attributes>(e).scores[Attributes::Strength] = *c.strength;
    else w.sim.world().remove<Attributes>(e);
    for (const auto& fx : c.effects) w.effect(e, fx);
    w.intent(e).jump = c.press;
    w.sim.step();
    // A take-off of 0 means the actor stays on the floor, where the speed is exactly 0 and no
    // gravity remains. Otherwise one tick of gravity has already been taken off.
    const float expected = c.take_off > 0.0f ? c.take_off - kG * w.dt() : 0.0f;
    EXPECT_FLOAT_EQ(w.vel(e).y, expected) << c.name;
    // A jump effect is removed in the tick that uses it, while an improved jump stays in the list
    // until the key is pressed.
    EXPECT_EQ(!w.sim.get<StatusEffects>(e).active.empty(), c.effects_left) << c.name;
  }
}

TEST(Jump, JumpEffectFiresOnce) {
  MoveScene w;
  const Entity e = w.actor({0, 1, 0});
  w.effect(e, StatusEffect::Jump{20});
  w.sim.step();
  const float first = w.vel(e).y;
  EXPECT_FLOAT_EQ(first, 4.6875f * 1.2f - kG * w.dt());
  // One hop lasts 2 * 5.625 / 9.375 = 1.2 s, about 72 ticks. An effect that kept firing would be
  // in its third hop after 200 ticks, so standing still here shows that it fired once.
  w.sim.step(200);
  EXPECT_EQ(w.pos(e).y, 1.0f);
  EXPECT_EQ(w.vel(e).y, 0.0f) << "landed and stayed";
}

TEST(Jump, AirWalkCarriesAndEndsOnJumpOrDescend) {
  for (const bool descend : {false, true}) {
    MoveScene w;
    const Entity e = w.actor({0, 5, 0});
    w.effect(e, StatusEffect::AirWalk{8.0f});
    // Longer than 1 on purpose: the speed is still the effect's 8, not 16.
    w.intent(e).wish_dir = {0, 0, -2};
    w.sim.step(10);
    EXPECT_FLOAT_EQ(w.vel(e).z, -8.0f) << "set at once, at the effect's speed";
    EXPECT_EQ(w.vel(e).y, 0.0f) << "no gravity";
    EXPECT_EQ(w.pos(e).y, 5.0f);
    (descend ? w.intent(e).descend : w.intent(e).jump) = true;
    // The key ends the effect and gravity acts in this same tick. Jump only cancels the walk; it
    // gives no upward push.
    w.sim.step();
    EXPECT_TRUE(w.sim.get<StatusEffects>(e).active.empty()) << descend;
    EXPECT_LT(w.pos(e).y, 5.0f) << "falls again";
  }
}

// ---------------------------------------------------------------------------------------------
// Dead actors

TEST(MoveIntent, DeadActorsFreezeOnClosedArenasAndDriftElsewhere) {
  struct Case {
    MapId id;
    bool frozen;
  };
  for (const Case& c : {Case{MapId::VezuviroKeep, true}, Case{MapId::DuelArena, false}}) {
    MoveScene w;
    // Eight tiles of 2 units make a floor of 16 by 16, so the actor at (5, 5) is well inside and
    // the edge plays no part.
    w.arena(height_grid(8, 8, [](int, int) { return std::int16_t{0}; }), c.id);
    const Entity e = w.actor({5, 1, 5});
    w.sim.world().insert(e, Respawning{3.0f});
    w.sim.get<Health>(e).current = 0.0f;
    // Not zero on any axis, so a frozen actor shows that old motion is cleared and not just that
    // new motion is refused.
    w.sim.get<Velocity>(e).value = {1, 2, 3};
    w.intent(e).wish_dir = {1, 0, 0};
    w.sim.step();
    if (c.frozen) {
      EXPECT_EQ(w.vel(e), Vec3(0.0f));
      EXPECT_EQ(w.pos(e), Vec3(5, 1, 5));
    } else {
      // The full walking speed after one step, although the velocity started at 1: no acceleration
      // is applied.
      EXPECT_FLOAT_EQ(w.vel(e).x, 3.4375f) << "a ghost moves at full speed at once";
      EXPECT_GT(w.pos(e).x, 5.0f);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Vertical forces

TEST(VerticalMotion, LiftRisesAndSettles) {
  MoveScene w;
  // The lift is tile (1, 1), which covers 2 to 4 on both axes; the actor stands at its centre.
  w.arena(height_grid(3, 3, [](int, int) { return std::int16_t{0}; }).with_levitators(std::vector<TileCell>{{1, 1}}));
  const Entity e = w.actor({3, 1, 3});
  w.intent(e).jump = true;
  // The speed grows evenly to 5.46875 within 60 ticks, so after 59 it must still be below that.
  w.sim.step(59);
  EXPECT_LT(w.vel(e).y, 5.46875f);
  w.sim.step();
  EXPECT_NEAR(w.vel(e).y, 5.46875f, 1e-4f) << "full lift speed after one second";
  w.sim.step(5);
  EXPECT_EQ(w.vel(e).y, 5.46875f) << "and no faster";
  const float high = w.pos(e).y;
  EXPECT_GT(high, 3.0f);

  w.intent(e).jump = false;
  // Half a second at the same rate takes off half the speed.
  w.sim.step(30);
  EXPECT_NEAR(w.vel(e).y, 5.46875f / 2.0f, 1e-3f) << "decays at the lift rate";
  // Thirty more ticks would do by the numbers; the extra one absorbs rounding. The speed stops at
  // exactly 0 and doesn't turn into a fall.
  w.sim.step(31);
  EXPECT_EQ(w.vel(e).y, 0.0f);
  const float hover = w.pos(e).y;
  w.sim.step(30);
  EXPECT_EQ(w.pos(e).y, hover) << "a rider without keys hangs still";
  EXPECT_GT(hover, high);

  w.intent(e).descend = true;
  // Ten seconds are ample for the way down; the floor then holds the actor at exactly 1.
  w.sim.step(600);
  EXPECT_EQ(w.pos(e).y, 1.0f) << "sinks back to the floor";
}

TEST(VerticalMotion, ProjectileGravityAndGroundSteps) {
  struct Case {
    const char* name;
    std::optional<ProjectileGroundStep> ground;
    bool falls;
  };
  // Gliding needs the flag and a step above 0 and up to 4. NaN fails such comparisons, so that
  // projectile falls like a plain one. With the flag off, gravity still applies.
  const Case cases[] = {
      {"plain projectile", std::nullopt, true},
      {"gliding at the step limit", ProjectileGroundStep{4.0f, true}, false},
      {"step above the limit flies", ProjectileGroundStep{4.1f, true}, true},
      {"not gliding: falls, moved by combat", ProjectileGroundStep{2.0f, false}, true},
      {"NaN step flies", ProjectileGroundStep{kNaN, true}, true},
      {"zero step flies", ProjectileGroundStep{0.0f, true}, true},
  };
  for (const Case& c : cases) {
    MoveScene w;
    const Entity p =
        w.sim.world().spawn(Projectile{}, ProjectileGravity{kG}, Velocity{{10, 0, 0}}, Transform::from_xyz(0, 3, 0));
    if (c.ground) w.sim.world().insert(p, *c.ground);
    w.sim.step();
    EXPECT_EQ(w.vel(p).y, c.falls ? -kG * w.dt() : 0.0f) << c.name;
    // Moved once: by integration, or for a glider by the combat sweep alone.
    EXPECT_EQ(w.pos(p).x, 10.0f * w.dt()) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Integration on a grid

TEST(Integration, SubStepCounts) {
  const float dt = MoveScene{}.dt();
  struct Case {
    float vx, vz;
    std::uint32_t n;
  };
  // At 60 units a second a tick covers 1 unit, cut into 8 pieces of 1/8; at 61 it takes 9. The
  // sign doesn't matter. There is at least one sub-step, also for standing still or NaN, and at
  // most 256, so an infinite or huge speed can't make the loop endless.
  const Case cases[] = {
      {0, 0, 1},   {3, 0, 1},      {60, 0, 8},   {0, -60, 8},  {-7.5f, 61, 9},
      {kNaN, 0, 1}, {kInf, 0, 256}, {1e9f, 0, 256}, {0, -1e30f, 256},
  };
  for (const Case& c : cases) EXPECT_EQ(movement::sub_steps(dt, c.vx, c.vz), c.n) << c.vx << ", " << c.vz;
}

TEST(Integration, HugeSpeedIsCutIntoCappedSubSteps) {
  // A lift rider takes its speed at once; an absurd Speed effect must not freeze the tick.
  MoveScene w;
  w.arena(height_grid(3, 3, [](int, int) { return std::int16_t{0}; }).with_levitators(std::vector<TileCell>{{1, 1}}));
  const Entity e = w.actor({3, 1, 3});
  w.effect(e, StatusEffect::Speed{1e30f});
  w.intent(e).wish_dir = {1, 0, 0};
  // Even cut into 256 pieces, each piece is far longer than the 6 units of the grid, so all are
  // refused and the sideways speed is dropped.
  w.sim.step();
  EXPECT_EQ(w.pos(e), Vec3(3, 1, 3)) << "every sub-step leaves the grid and is refused";
  EXPECT_EQ(w.vel(e).x, 0.0f);
}

TEST(Integration, StepsUpOrSlidesAlongTheEdge) {
  struct Case {
    std::int16_t rise;  // 1/32 units
    bool climbs;
  };
  for (const Case& c : {Case{38, true}, Case{40, false}}) {  // 1.1875 and 1.25
    const float rise = static_cast<float>(c.rise) / 32.0f;
    MoveScene w;
    // Columns 2 and 3 are raised, so the edge lies at x = 4.
    w.arena(height_grid(4, 3, [&](int col, int) { return col >= 2 ? c.rise : std::int16_t{0}; }));
    const Entity e = w.actor({2.5f, 1, 1});
    // The sideways part of the wish lets a blocked actor move on along the edge instead of
    // standing still.
    w.intent(e).wish_dir = {1, 0, 0.5f};
    for (int i = 0; i < 60; ++i) {
      w.sim.step();
      const float y = w.pos(e).y;
      // Only two heights are allowed: a climb is done within one tick, and a refused step must not
      // lift the actor even briefly.
      EXPECT_TRUE(y == 1.0f || (c.climbs && y == 1.0f + rise)) << "rise " << rise << " tick " << i << " y " << y;
    }
    if (c.climbs) {
      EXPECT_GT(w.pos(e).x, 4.5f);
      EXPECT_EQ(w.pos(e).y, 1.0f + rise);
    } else {
      // The actor reaches 0.45 to each side, so the edge at 4 stops it at 3.55; 1e-4 or less of
      // slack is not needed here because the bound is only an upper one.
      EXPECT_LE(w.pos(e).x, 3.55f);
      EXPECT_GT(w.pos(e).z, 2.0f) << "slides along the edge";
    }
  }
}

TEST(Integration, WalksOffALedgeAndLands) {
  MoveScene w;
  // Column 0 is 128 / 32 = 4 units high and ends at x = 2, so the actor starts on it at y = 5.
  w.arena(height_grid(4, 3, [](int col, int) { return col == 0 ? std::int16_t{128} : std::int16_t{0}; }));
  const Entity e = w.actor({1, 5, 3});
  w.intent(e).wish_dir = {1, 0, 0};
  bool left_the_ledge = false;
  for (int i = 0; i < 120; ++i) {
    w.sim.step();
    const Vec3 p = w.pos(e);
    EXPECT_GE(p.y, 1.0f);
    // The actor is carried as long as its trailing side, 0.45 behind the centre, is still over the
    // ledge, which is until x = 2.45.
    if (p.x - 0.45f < 2.0f) {
      EXPECT_EQ(p.y, 5.0f) << "on the ledge while the probe overlaps it";
    } else if (p.y < 5.0f) {
      left_the_ledge = true;
    }
  }
  // Makes sure the fall was really seen, since the checks inside the loop would also pass for an
  // actor that never left.
  EXPECT_TRUE(left_the_ledge);
  EXPECT_EQ(w.pos(e).y, 1.0f);
  EXPECT_EQ(w.vel(e).y, 0.0f);
}

TEST(Integration, GroundedOnARampVerticalSpeedIsExactlyZero) {
  // Cast admission refuses any vertical speed, so walking up or standing on a slope must leave
  // exactly 0, not a small negative remainder of gravity.
  Profile ramp{};
  // Eight samples per tile side, each 4 higher than the last along x, give 0 to 28. The next
  // column starts at 32, so the slope runs on across tile borders without a step and rises 1 unit
  // per 2-unit tile.
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) ramp[static_cast<std::size_t>(r * 8 + k)] = static_cast<std::int16_t>(4 * k);
  const TileGrid grid = fixtures::with_tile_heights(
      fixtures::grid_from(fixtures::open_rows(6, 3)),
      [](int c, int) { return HeightRecord{static_cast<std::int16_t>(32 * c), kOpenTop, 1}; },
      {ProfileEntry{0, {}}, ProfileEntry{1, ramp}});
  MoveScene w;
  w.arena(grid);
  const Entity e = w.actor({1, 1, 3});
  w.intent(e).wish_dir = {1, 0, 0};
  float start = 0.0f;
  for (int i = 0; i < 150; ++i) {
    // One hundred ticks of climbing, then fifty of standing on the slope; both must keep the
    // vertical speed at exactly 0.
    if (i == 100) {
      w.intent(e).wish_dir = Vec3(0.0f);
      start = w.pos(e).y;
    }
    w.sim.step();
    EXPECT_EQ(w.vel(e).y, 0.0f) << "tick " << i;
  }
  // Without real height gained, the zeros above would prove nothing about slopes.
  EXPECT_GT(start, 3.0f) << "climbed";
}

TEST(Integration, LowCeilingsAndPosture) {
  // Column 1 has a ceiling `ceiling` above a floor of 0; columns 0 and 2 are open.
  struct Case {
    const char* name;
    std::int16_t ceiling;  // 1/32 units
    bool descend;
    bool passes;
  };
  const Case cases[] = {
      {"2.1875: forced to crouch, stands again after", 70, false, true},
      {"1.5 stops a standing actor", 48, false, false},
      {"1.5 lets a crouched one through", 48, true, true},
  };
  for (const Case& c : cases) {
    MoveScene w;
    w.arena(height_grid(3, 3, [](int, int) { return std::int16_t{0}; },
                        [&](int col, int) { return col == 1 ? c.ceiling : kOpenTop; }));
    const Entity e = w.actor({0.7f, 1, 3});
    w.intent(e).wish_dir = {1, 0, 0};
    w.intent(e).descend = c.descend;
    bool crouched_inside = false;
    // Four seconds: at the crouched forward speed of 2.28125 that is about 9 units, more than the
    // 3.75 needed to get past the low column.
    for (int i = 0; i < 240; ++i) {
      w.sim.step();
      const float x = w.pos(e).x;
      // Between 2.45 and 3.55 the actor's whole width of 0.9 lies under column 1, which spans 2 to
      // 4, so the posture there depends on the low ceiling alone.
      if (x > 2.45f && x < 3.55f) crouched_inside = crouched_inside || w.sim.get<Posture>(e).crouched;
      EXPECT_EQ(w.pos(e).y, 1.0f) << c.name;
    }
    // Beyond 4.45 the trailing side has left the column as well. The blocked actor must not get
    // that far.
    EXPECT_EQ(w.pos(e).x > 4.45f, c.passes) << c.name;
    if (c.passes) {
      EXPECT_TRUE(crouched_inside) << c.name;
      // Once outside, the posture follows the key again: forced crouching ends, wanted crouching
      // stays.
      EXPECT_EQ(w.sim.get<Posture>(e).crouched, c.descend) << c.name << ": posture after leaving";
    }
  }
}

TEST(Integration, JumpIntoACeiling) {
  MoveScene w;
  // A ceiling of 96 / 32 = 3 units. A neutral jump would rise 4.6875^2 / (2 * 9.375) = 1.17, to y
  // = 2.17, so the limit at 2 cuts it short.
  w.arena(height_grid(3, 3, [](int, int) { return std::int16_t{0}; }, [](int, int) { return std::int16_t{96}; }));
  const Entity e = w.actor({3, 1, 3});
  w.intent(e).jump = true;
  w.sim.step();
  w.intent(e).jump = false;
  float highest = 0.0f;
  for (int i = 0; i < 60; ++i) {
    const float before = w.pos(e).y;
    w.sim.step();
    highest = std::fmax(highest, w.pos(e).y);
    // Picks only the tick in which the head arrives. Keeping upward speed there would hold the
    // actor against the ceiling until gravity used it up.
    if (w.pos(e).y == 2.0f && before < 2.0f) {
      EXPECT_LE(w.vel(e).y, 0.0f) << "upward speed lost at the ceiling";
    }
  }
  EXPECT_EQ(highest, 2.0f) << "head at the ceiling: top - 2 + 1";
  EXPECT_EQ(w.pos(e).y, 1.0f);
}

TEST(Integration, StartingOverClosedTerrainWalksOut) {
  // The probe of an actor at x = 3.7 reaches into the closed column 2.
  for (const float dir : {-1.0f, 1.0f}) {
    MoveScene w;
    // Closes the whole of column 2, from x = 4 to 6. With a reach of 0.45 the actor extends to
    // 4.15, so it overlaps closed tiles before its first move.
    w.arena(fixtures::grid_from(fixtures::open_rows(3, 3, {{2, 0}, {2, 1}, {2, 2}})));
    const Entity e = w.actor({3.7f, 1, 3});
    w.intent(e).wish_dir = {dir, 0, 0};
    w.sim.step(3);
    // An overlap that exists from the start must not block movement, or the actor could never get
    // free.
    EXPECT_NE(w.pos(e).x, 3.7f) << "moves either way, direction " << dir;
  }
}

// ---------------------------------------------------------------------------------------------
// Conjured walls

TEST(Integration, WallsBlockAndCarry) {
  struct Case {
    const char* name;
    bool grid;
  };
  for (const Case& c : {Case{"flat arena", false}, Case{"grid arena", true}}) {
    MoveScene w;
    if (c.grid) w.arena(height_grid(10, 10, [](int, int) { return std::int16_t{0}; }));
    // The grid begins at the origin and has no negative coordinates, so the scene is moved by 10
    // to keep the low wall at x0 - 4 on it.
    const float x0 = c.grid ? 10.0f : 0.0f;
    // A wall along z whose near face is at x0 + 2 (thickness 1, centre x0 + 2.5).
    w.wall({x0 + 2.5f, 0, 10}, 8.0f, 3.0f, 1.0f, std::numbers::pi_v<float> / 2.0f);
    // A low wall, top at 1, to stand on.
    w.wall({x0 - 4.0f, 0, 10}, 2.0f, 1.0f, 2.0f);
    const Entity walker = w.actor({x0, 1, 10});
    w.intent(walker).wish_dir = {1, 0, 0.5f};
    // Starts half a unit above its resting height, so it has to fall and be caught by the wall:
    // top at 1 plus 1 up to the position gives 2.
    const Entity stander = w.actor({x0 - 4.0f, 2.5f, 10});
    w.sim.step(90);
    // The near face minus the actor's reach of 0.45, with a little room for rounding from the
    // rotated wall.
    EXPECT_LE(w.pos(walker).x, x0 + 2.0f - 0.45f + 1e-4f) << c.name;
    EXPECT_GT(w.pos(walker).z, 11.0f) << c.name << ": slides along the wall";
    EXPECT_EQ(w.pos(stander).y, 2.0f) << c.name << ": the wall top is a floor";
    EXPECT_EQ(w.vel(stander).y, 0.0f) << c.name;
  }
}
