// Per-bot movement figures: relocations are not walking, and stuck time counts only while the bot
// wants to move.
#include <gtest/gtest.h>

#include <vector>

#include "tools/simrun/bot_motion.hpp"

using namespace brindlemar;
using engine::Vec3;

// Each case feeds one bot its steps a second apart. The first step only sets the starting point,
// so n steps cover n - 1 seconds. In the case of two stretches the bot stands for 2 s, walks 1
// unit and stands for 1 s: 3 s stuck in all, the longest stretch 2 s.
TEST(BotMotion, WalkedAndStuck) {
  struct Step {
    Vec3 at;
    bool ghost;
    bool wants;
    // True by default, so only the case about not steering has to spell it out.
    bool steers = true;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // one a second
    double walked;
    double stuck;
    double longest;
  };
  const Case cases[] = {
      {"walking", {{Vec3(0, 1, 0), false, true}, {Vec3(3, 1, 0), false, true}, {Vec3(3, 1, 4), false, true}}, 7.0,
       0.0, 0.0},
      {"death and respawn are relocations",
       {{Vec3(0, 1, 0), false, true}, {Vec3(50, 1, 0), true, false}, {Vec3(51, 1, 0), true, false},
        {Vec3(0, 1, 0), false, true}},
       1.0, 0.0, 0.0},
      {"standing by choice is not stuck", {{Vec3(0, 1, 0), false, false}, {Vec3(0, 1, 0), false, false}}, 0.0, 0.0,
       0.0},
      {"two stretches, the longest kept",
       {{Vec3(0, 1, 0), false, true},
        {Vec3(0, 1, 0), false, true},
        {Vec3(0, 1, 0), false, true},
        {Vec3(1, 1, 0), false, true},
        {Vec3(1, 1, 0), false, true}},
       1.0, 3.0, 2.0},
      {"standing at its chosen site, the last route's goal far: not steering, not stuck",
       {{Vec3(0, 1, 0), false, true, false}, {Vec3(0, 1, 0), false, true, false}, {Vec3(0, 1, 0), false, true, false}},
       0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    // A new tracker for each case, because all of them use the same entity.
    simrun::BotMotion motion;
    float timer = 1.0f;
    for (const Step& s : c.steps) {
      // The falling replan timer is the sign of steering. A step that does not steer repeats the
      // old value.
      if (s.steers) timer -= 0.25f;
      motion.observe(engine::ecs::Entity{4, 0}, {sim::Team::Blue, s.at, s.ghost, s.wants, timer}, 1.0);
    }
    const auto report = motion.report();
    ASSERT_EQ(report.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(report[0].find("walked")->as_f64().value_or(-1.0), c.walked) << c.name;
    EXPECT_DOUBLE_EQ(report[0].find("stuck_s")->as_f64().value_or(-1.0), c.stuck) << c.name;
    EXPECT_DOUBLE_EQ(report[0].find("longest_stuck_s")->as_f64().value_or(-1.0), c.longest) << c.name;
    // The longest stretch decides, not the total stuck time.
    EXPECT_EQ(motion.stuck_longer_than(1.5), c.longest > 1.5 ? 1u : 0u) << c.name;
  }
}

TEST(BotMotion, WantsToMove) {
  EXPECT_TRUE(simrun::wants_to_move(Vec3(0, 1, 0), Vec3(2.3f, 1, 0), true, false));
  // The straight distance is about 3.1, more than the 2.3 that counts as not arrived above, so
  // arrival is judged on each axis separately.
  EXPECT_FALSE(simrun::wants_to_move(Vec3(0, 1, 0), Vec3(2.2f, 1, -2.2f), true, false)) << "arrived";
  EXPECT_TRUE(simrun::wants_to_move(Vec3(0, 1, 0), Vec3(0, 2.5f, 0), true, false)) << "a floor above";
  EXPECT_FALSE(simrun::wants_to_move(Vec3(0, 1, 0), Vec3(9, 1, 0), false, false)) << "dead";
  EXPECT_FALSE(simrun::wants_to_move(Vec3(0, 1, 0), Vec3(9, 1, 0), true, true)) << "casting";
}
