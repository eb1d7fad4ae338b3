// The combat step: target choice, support casts, facing, aim error, cost and the fire pause.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "sim/bots/routes.hpp"
#include "sim/bots/targets.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::bots;
namespace fixtures = brindlemar::sim::test;

namespace {

// The index is part of the expectations: the emptying ticks in ShotGradesLiveSixTicks are worked
// out from 10, and another index would move them away from 1 and 7.
const Entity kBot{10, 0};

EquippedSpell bolt(float cost = 10.0f) {
  EquippedSpell s;
  s.delivery = SpellDelivery::Projectile{30, 3};
  s.cost = cost;
  return s;
}

WallShape wall_across_z(float z) {
  WallShape w;
  w.entity = Entity{99, 0};
  w.position = Vec3(0, 0, z);
  w.half_extents = Vec3(3, 2, 0.2f);
  return w;
}

// One bot at the origin facing -z (yaw 0), full power, a bolt equipped.
struct Scene {
  std::vector<SupportActor> actors{{kBot, Team::Red, Vec3(0, 1, 0), Health{100, 100}, nullptr}};
  WallGeometry walls;
  const TileGrid* grid = nullptr;
  Difficulty difficulty = Difficulty::Hard;
  EquippedSpell equipped = bolt();
  // Points into the same object, so a copied or moved Scene would still refer to the old one's
  // spell; build it in place. A case sets it to null for a bot with nothing equipped.
  const EquippedSpell* equipped_ptr = &equipped;
  const SpellBook* book = nullptr;
  const StatusEffects* effects = nullptr;
  const Casting* casting = nullptr;
  float power = 100.0f;
  Vec3 velocity{0.0f};
  MoveIntent move;
  CastIntent cast;
  BiasIntent bias{true};
  BotTrigger trigger;
  BotLosCache los;
  SimRng rng = SimRng::from_seed(3);

  // The bot already sits at index 0 of actors, so the first enemy added is actors[1], which the
  // cases in Firing rely on.
  Entity enemy(std::uint32_t index, Vec3 at, Team team = Team::Blue) {
    actors.push_back({Entity{index, 0}, team, at, Health{100, 100}, nullptr});
    return Entity{index, 0};
  }
  // Runs one combat step from the fixed position (0, 1, 0); moving actors[0] does not move the
  // shooter. Yaw, trigger, grade cache and rng carry over to a second call, but run() itself
  // neither counts the trigger down nor advances los.tick, as bot_think does.
  void run() {
    const DifficultyTuning& t = DifficultyTuning::of(difficulty);
    const CombatBot bot{kBot, Team::Red, Vec3(0, 1, 0), velocity, power, book, equipped_ptr, effects, casting};
    combat_step(bot, CombatIntents{move, cast, bias, trigger}, CombatWorld{actors, grid, walls, t,
                                                                             t.fire_pause_steps()},
                los, rng);
  }
  // The direction the aim points to, as a yaw.
  float aim_yaw() const { return std::atan2(-cast.aim.x, -cast.aim.z); }
};

// Yaw 0 faces -z and height plays no part: (-5, 0, 0) gives atan2(5, -0.0), a quarter turn.
// Straight behind, (0, 0, 5) gives atan2(-0.0, -5) = -pi, and since the checks compare plain
// numbers, +pi would not match.
float yaw_to(Vec3 at) { return std::atan2(-at.x, -(at.z)); }

}  // namespace

// The chosen target is read from the yaw that the step leaves behind. A case without a target
// expects no shot and a yaw still at its starting 0.
TEST(BotTargets, Choice) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    std::optional<Vec3> want;  // the target's position, none for no target
  };
  const Case cases[] = {
      {"equal distance and grade: the smaller entity",
       [](Scene& s) {
         // The larger index goes in first, so picking by list order would turn the bot to yaw
         // -pi/2 rather than pi/2.
         s.enemy(21, Vec3(5, 1, 0));
         s.enemy(20, Vec3(-5, 1, 0));
       },
       Vec3(-5, 1, 0)},
      {"a clear shot at 14 beats a walled one at 3",
       [](Scene& s) {
         s.walls.shapes.push_back(wall_across_z(-1.5f));
         s.enemy(20, Vec3(0, 1, -3));
         s.enemy(21, Vec3(0, 1, 14));
       },
       Vec3(0, 1, 14)},
      {"a walled shot is still taken when it is the only one",
       [](Scene& s) {
         s.walls.shapes.push_back(wall_across_z(-1.5f));
         s.enemy(20, Vec3(0, 1, -3));
       },
       Vec3(0, 1, -3)},
      {"allies, the dead and the bot itself are no targets",
       [](Scene& s) {
         s.enemy(20, Vec3(0, 1, -3), Team::Red);
         s.enemy(21, Vec3(0, 1, -4));
         s.actors.back().health.current = 0;
       },
       std::nullopt},
      {"very easy ignores an enemy 10 away", [](Scene& s) {
         s.difficulty = Difficulty::VeryEasy;
         s.enemy(20, Vec3(0, 1, -10));
       },
       std::nullopt},
      {"hard takes it, whatever the height", [](Scene& s) { s.enemy(20, Vec3(0, 30, -10)); }, Vec3(0, 30, -10)},
      {"tunnel vision 3 ignores an enemy 11 away in 3-D",
       [](Scene& s) {
         // Static because the Scene keeps a bare pointer and run() is called after this lambda has
         // returned.
         static StatusEffects tv;
         tv.active = {ActiveEffect{StatusEffect::TunnelVision{3}, 5.0f}};
         s.effects = &tv;
         // 6 up and 8.5 ahead: about 10.4 in a straight line, sqrt(36 + 72.25), but 8.5 along the
         // ground, so the case turns on the height being counted.
         s.enemy(20, Vec3(0, 7, -8.5f));
       },
       std::nullopt},
      {"a non-finite position is never a target", [](Scene& s) { s.enemy(20, Vec3(fixtures::kNaN, 1, -3)); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    Scene s;
    c.setup(s);
    s.run();
    if (c.want) {
      EXPECT_FLOAT_EQ(s.move.yaw, yaw_to(*c.want - Vec3(0, 1, 0))) << c.name;
    } else {
      EXPECT_FALSE(s.cast.fire) << c.name;
      EXPECT_EQ(s.move.yaw, 0.0f) << c.name;
    }
  }
}

// Terrain is stricter than a wall: a lone walled enemy in Choice is still a target, whereas one
// behind a solid tile is not fired at.
TEST(BotTargets, TerrainHidesTargets) {
  // A solid tile between the bot and the enemy.
  const TileGrid grid = fixtures::grid_from(fixtures::open_rows(8, 8, {{3, 2}}));
  Scene s;
  s.grid = &grid;
  s.actors[0].position = Vec3(7, 1, 1);
  s.enemy(20, Vec3(7, 1, 9));
  // Built by hand because run() would put the bot at (0, 1, 0). The 60 passed below is the Hard
  // step count that FirePause checks.
  const CombatBot bot{kBot, Team::Red, Vec3(7, 1, 1), Vec3(0.0f), 100, nullptr, &s.equipped, nullptr, nullptr};
  const auto& t = DifficultyTuning::of(Difficulty::Hard);
  combat_step(bot, CombatIntents{s.move, s.cast, s.bias, s.trigger}, CombatWorld{s.actors, &grid, s.walls, t, 60},
              s.los, s.rng);
  EXPECT_FALSE(s.cast.fire);
  EXPECT_EQ(s.los.per_bot[kBot].size(), 1u) << "the blocked grade is remembered too";
}

TEST(BotTargets, Firing) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    bool fire;
    float yaw;  // after the step
  };
  const float behind = yaw_to(Vec3(0, 0, 5));
  const Case cases[] = {
      {"in front, power and trigger ready", [](Scene&) {}, true, 0.0f},
      {"behind the facing: turns, holds fire", [](Scene& s) { s.actors[1].position = Vec3(0, 1, 5); }, false,
       behind},
      {"a standing bot fires at it next tick",
       [](Scene& s) {
         s.actors[1].position = Vec3(0, 1, 5);
         // The first step turns to the enemy and holds fire, as it judges by the yaw it began
         // with. The second fires, which also shows that a held shot draws no pause: a trigger
         // with time left would block it.
         s.run();
       },
       true, behind},
      {"trigger not ready", [](Scene& s) { s.trigger.remaining = 0.01f; }, false, 0.0f},
      {"the equipped spell costs more than the power", [](Scene& s) { s.power = 9.0f; }, false, 0.0f},
      {"without an equipped spell it needs 15", [](Scene& s) {
         s.equipped_ptr = nullptr;
         s.power = 14.9f;
       },
       false, 0.0f},
      {"15 is enough", [](Scene& s) {
         s.equipped_ptr = nullptr;
         s.power = 15.0f;
       },
       true, 0.0f},
  };
  for (const Case& c : cases) {
    Scene s;
    s.enemy(20, Vec3(0, 1, -5));
    c.setup(s);
    s.run();
    EXPECT_EQ(s.cast.fire, c.fire) << c.name;
    EXPECT_FLOAT_EQ(s.move.yaw, c.yaw) << c.name;
    if (c.fire) {
      EXPECT_GE(s.trigger.remaining, 0.5f) << c.name;
      EXPECT_LE(s.trigger.remaining, 1.1f) << c.name;
    }
  }
}

// Draws are counted because bot_think passes one rng through all its bots, so an extra draw would
// change the shots after it. One draw is the pause; two more are the yaw and pitch errors, which
// Hard skips.
TEST(BotTargets, AimError) {
  struct Case {
    Difficulty difficulty;
    Vec3 target;
    int draws;        // from the rng for one shot
    float max_error;  // of yaw and pitch
  };
  const Case cases[] = {
      {Difficulty::Hard, Vec3(3, 2, -5), 1, 0.0f},
      {Difficulty::VeryEasy, Vec3(3, 2, -5), 3, 0.18f},
      {Difficulty::Medium, Vec3(0, 1, -6), 3, 0.05f},
  };
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      Scene s;
      s.difficulty = c.difficulty;
      s.rng = SimRng::from_seed(seed);
      s.enemy(20, c.target);
      s.run();
      ASSERT_TRUE(s.cast.fire);
      SimRng expected = SimRng::from_seed(seed);
      for (int i = 0; i < c.draws; ++i) expected.next_u32();
      EXPECT_EQ(s.rng, expected) << "draws at " << s.difficulty.value;
      const Vec3 d = glm::normalize(c.target - Vec3(0, 1, 0));
      const float pitch_err = std::abs(std::asin(s.cast.aim.y) - std::asin(d.y));
      float yaw_err = std::abs(s.aim_yaw() - std::atan2(-d.x, -d.z));
      EXPECT_LE(yaw_err, c.max_error + 1e-5f);
      EXPECT_LE(pitch_err, c.max_error + 1e-5f);
      EXPECT_FLOAT_EQ(s.move.yaw, std::atan2(-d.x, -d.z)) << "only the aim carries the error";
      // Exact equality: with no error the plain normalised direction must come through, since
      // rebuilding it from angles could round.
      if (c.max_error == 0.0f) {
        EXPECT_EQ(s.cast.aim, d);
      }
    }
  }
}

// The offset (0, 8, -0.0001) normalises to a y of about 1, where any rounding above 1 would make
// asin return NaN. The error may lower the pitch by at most 0.18 from a right angle.
TEST(BotTargets, AimingStraightUpKeepsThePitch) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    Scene s;
    s.difficulty = Difficulty::VeryEasy;
    s.rng = SimRng::from_seed(seed);
    s.enemy(20, Vec3(0, 9, -0.0001f));
    s.run();
    ASSERT_TRUE(s.cast.fire);
    EXPECT_TRUE(std::isfinite(s.cast.aim.y));
    EXPECT_LE(s.cast.aim.y, 1.0f);
    EXPECT_GE(std::asin(s.cast.aim.y), std::numbers::pi_v<float> / 2 - 0.18f - 1e-4f);
  }
}

TEST(BotTargets, FirePause) {
  struct Case {
    Difficulty difficulty;
    float lo, hi;
  };
  for (const Case c : {Case{Difficulty::VeryEasy, 2.6f, 4.0f}, Case{Difficulty::Easy, 1.7f, 2.7f},
                       Case{Difficulty::Medium, 1.0f, 1.8f}, Case{Difficulty::Hard, 0.5f, 1.1f}}) {
    const auto& t = DifficultyTuning::of(c.difficulty);
    SimRng rng = SimRng::from_seed(9);
    float lo = 100, hi = 0;
    for (int i = 0; i < 4000; ++i) {
      BotTrigger trigger;
      draw_fire_pause(trigger, t, t.fire_pause_steps(), rng);
      lo = std::min(lo, trigger.remaining);
      hi = std::max(hi, trigger.remaining);
      EXPECT_FLOAT_EQ(std::round(trigger.remaining * 100.0f), trigger.remaining * 100.0f);
    }
    EXPECT_FLOAT_EQ(lo, c.lo);
    EXPECT_FLOAT_EQ(hi, c.hi);
  }
  EXPECT_EQ(DifficultyTuning::of(Difficulty::VeryEasy).fire_pause_steps(), 140u);
  EXPECT_EQ(DifficultyTuning::of(Difficulty::Easy).fire_pause_steps(), 100u);
  EXPECT_EQ(DifficultyTuning::of(Difficulty::Medium).fire_pause_steps(), 80u);
  EXPECT_EQ(DifficultyTuning::of(Difficulty::Hard).fire_pause_steps(), 60u);
  // No steps: the minimum, and no draw.
  SimRng rng = SimRng::from_seed(9);
  BotTrigger trigger;
  draw_fire_pause(trigger, DifficultyTuning::of(Difficulty::Hard), 0, rng);
  EXPECT_EQ(trigger.remaining, 0.5f);
  EXPECT_EQ(rng, SimRng::from_seed(9));
}

TEST(BotTargets, SupportCasts) {
  EquippedSpell ward;
  ward.delivery = SpellDelivery::AllyBuff{12, StatusEffect::Speed{20}, 10};
  ward.cast_time = 1.5f;
  ward.cost = 5;
  // The ward is slot 1, so a cast slot of 1 shows that it was taken from the book. With no enemy
  // in the scene, a shot can have no other cause.
  SpellBook book{{bolt(), ward}};
  struct Case {
    const char* name;
    Vec3 velocity;
    bool casting;
    bool fire;
    bool still;  // wish zeroed, bias dropped
  };
  const Case cases[] = {
      {"standing still: casts the ward", Vec3(0.0f), false, true, true},
      {"slow enough on both axes", Vec3(1.7f, 0, -1.7f), false, true, true},
      {"too fast on x: stops first", Vec3(1.71875f, 0, 0), false, false, true},
      {"still falling: stops first", Vec3(0, -0.1f, 0), false, false, true},
      {"while the cast runs it keeps still and re-aims", Vec3(0.0f), true, false, true},
  };
  for (const Case& c : cases) {
    Scene s;
    s.book = &book;
    s.velocity = c.velocity;
    s.actors.push_back({Entity{30, 0}, Team::Red, Vec3(4, 1, 0), Health{100, 100}, nullptr});
    Casting running{ward, 0.5f, 1};
    if (c.casting) s.casting = &running;
    s.move.wish_dir = Vec3(1, 0, 0);
    s.move.run = true;
    s.run();
    EXPECT_EQ(s.cast.fire, c.fire) << c.name;
    EXPECT_EQ(s.move.wish_dir == Vec3(0.0f) && !s.move.run && !s.bias.request, c.still) << c.name;
    EXPECT_EQ(s.cast.slot, c.casting ? 0 : 1) << c.name;
    EXPECT_FLOAT_EQ(s.move.yaw, yaw_to(Vec3(4, 0.6f, 0))) << c.name;
  }
}

TEST(BotTargets, ShotGradesLiveSixTicks) {
  // The enemy steps behind a wall after the first measurement; the cached clear grade holds until
  // the bot's list is emptied on its staggered tick.
  Scene s;
  s.enemy(20, Vec3(0, 1, -5));
  s.los.tick = 1;  // (tick + 2^32 - 1 - 10) mod 6 == 0 on ticks 1 and 7: the list is emptied then
  s.run();
  EXPECT_TRUE(s.cast.fire);
  s.walls.shapes.push_back(wall_across_z(-2.5f));
  s.actors[0].position = Vec3(0, 1, 0);
  std::vector<std::uint8_t> grades;
  for (std::uint64_t tick = 2; tick <= 8; ++tick) {
    // The trigger is no longer ready after the first shot, yet the grade is measured afresh at
    // tick 7: grading does not wait for the trigger.
    s.los.tick = tick;
    s.run();
    grades.push_back(s.los.per_bot[kBot].front().second);
  }
  // Five more ticks on the old grade, then the wall is seen.
  EXPECT_EQ(grades, (std::vector<std::uint8_t>{kShotClear, kShotClear, kShotClear, kShotClear, kShotClear,
                                               kShotWalled, kShotWalled}));
}
