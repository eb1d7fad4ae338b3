// The match choices of the command line and BRINDLEMAR_MAP, and their refusals.
#include <gtest/gtest.h>

#include "client/base/start_choices.hpp"
#include "client/testing/support.hpp"

namespace brindlemar::client {
namespace {

using test_support::args_of;
using test_support::Vars;
using sim::ClassKind;
using sim::Difficulty;
using sim::MapId;
using sim::Team;

// An unknown name and an empty one both give nullopt, and it is left to the caller to word the
// refusal.
TEST(StartChoices, ClassNamesFoldCase) {
  EXPECT_EQ(class_from_name("HEALER"), sim::ClassKind::Healer);
  EXPECT_EQ(class_from_name("Psionic"), sim::ClassKind::Psionic);
  EXPECT_EQ(class_from_name("eldritch"), sim::ClassKind::Eldritch);
  EXPECT_EQ(class_from_name("wizard"), sim::ClassKind::Wizard);
  EXPECT_EQ(class_from_name(""), std::nullopt);
  EXPECT_EQ(class_from_name("druid"), std::nullopt);
}

// The expected values name just the fields that differ; the others keep the defaults of
// StartChoices. An empty command line with no variable must therefore give exactly those defaults.
TEST(StartChoices, AcceptedChoices) {
  struct Case {
    std::vector<std::string> argv;
    Vars env;
    StartChoices expected;
  };
  // Some maps answer to more than one name: keep and vezuviro give the same map, and arena means
  // the demo one. An option on the command line beats the variable, so temple wins over ruins, and
  // --glacier-lab over duel. --vs by itself already makes it a match of two teams, with or without
  // --teams 2.
  const Case cases[] = {
      {{}, {}, {}},
      {{"--map", "Keep"}, {}, {.map = MapId::VezuviroKeepLab}},
      {{}, {{"BRINDLEMAR_MAP", "vezuviro"}}, {.map = MapId::VezuviroKeepLab}},
      {{"--map", "arena"}, {}, {.map = MapId::DemoArena}},
      {{"--map", "temple"}, {{"BRINDLEMAR_MAP", "ruins"}}, {.map = MapId::VadarovoTemple}},
      {{"--glacier-lab"}, {{"BRINDLEMAR_MAP", "duel"}}, {.map = MapId::DiderGlacier}},
      {{"--keep-lab"}, {}, {.map = MapId::VezuviroKeepLab}},
      // A variable that is not UTF-8 counts as unset.
      {{}, {{"BRINDLEMAR_MAP", "d\xffuel"}}, {}},
      {{"--class", "HEALER", "--level", "30"}, {}, {.class_kind = ClassKind::Healer, .level = 30}},
      {{"--level", "1"}, {}, {.level = 1}},
      {{"--team", "yellow", "--teams", "2"}, {}, {.team = Team::Yellow, .team_count = 2}},
      {{"--teams", "3"}, {}, {.team_count = 3}},
      {{"--vs", "blue"}, {}, {.opponent = Team::Blue, .team_count = 2}},
      {{"--vs", "red", "--team", "blue"}, {}, {.team = Team::Blue, .opponent = Team::Red, .team_count = 2}},
      {{"--vs", "yellow", "--teams", "2"}, {}, {.opponent = Team::Yellow, .team_count = 2}},
      {{"--team-size", "8", "--passive-bots"}, {}, {.team_size = 8, .passive_opponents = true}},
      {{"--difficulty", "very-easy"}, {}, {.difficulty = Difficulty::VeryEasy}},
      {{"--difficulty", "Hard"}, {}, {.difficulty = Difficulty::Hard}},
  };
  for (const auto& c : cases) {
    const auto choices = start_choices(args_of(c.argv), Env(c.env));
    // Stops on a refusal, because the next line dereferences the choices.
    ASSERT_TRUE(choices.ok()) << testing::PrintToString(c.argv) << ": " << choices.error().message;
    EXPECT_EQ(*choices, c.expected) << testing::PrintToString(c.argv);
  }
}

// Where a command line has two faults, the expected message shows which check comes first.
TEST(StartChoices, RefusalsInTheOrderTheChoicesAreTaken) {
  struct Case {
    std::vector<std::string> argv;
    Vars env;
    std::string message;
  };
  // An empty map name is a wrong name, not a missing one: an empty variable is refused, and an
  // empty --map does not fall back to the variable duel. The map message quotes the lower-cased
  // name, the class message the name as typed. "--vs red" fails without --team because the player
  // is Red by default. With --teams 3 and blue against blue, the team count is judged first.
  const Case cases[] = {
      {{"--map", "Volcano"}, {}, "--map/BRINDLEMAR_MAP: unknown map 'volcano' (demo|keep|temple|ruins|glacier|duel)"},
      {{}, {{"BRINDLEMAR_MAP", ""}}, "--map/BRINDLEMAR_MAP: unknown map '' (demo|keep|temple|ruins|glacier|duel)"},
      {{"--map", ""}, {{"BRINDLEMAR_MAP", "duel"}}, "--map/BRINDLEMAR_MAP: unknown map '' (demo|keep|temple|ruins|glacier|duel)"},
      // The map is judged before the class.
      {{"--map", "x", "--class", "monk"}, {}, "--map/BRINDLEMAR_MAP: unknown map 'x' (demo|keep|temple|ruins|glacier|duel)"},
      {{"--class", "Monk"}, {}, "--class: unknown class 'Monk' (wizard|psionic|eldritch|healer)"},
      {{"--level", "0"}, {}, "--level: 0 is out of range (1-30)"},
      {{"--level", "31"}, {}, "--level: 31 is out of range (1-30)"},
      {{"--vs", "red"}, {}, "--vs: Red is your own team; pick another (red|blue|yellow)"},
      {{"--vs", "blue", "--team", "blue"}, {}, "--vs: Blue is your own team; pick another (red|blue|yellow)"},
      {{"--vs", "blue", "--teams", "3", "--team", "blue"},
       {},
       "--vs picks the opponent of a 2-team match; it cannot combine with --teams 3"},
      {{"--difficulty", "brutal"}, {}, "--difficulty: unknown difficulty 'brutal' (very-easy|easy|medium|hard)"},
  };
  for (const auto& c : cases) {
    const auto choices = start_choices(args_of(c.argv), Env(c.env));
    ASSERT_FALSE(choices.ok()) << testing::PrintToString(c.argv);
    // The whole message is compared, unlike the partial search in the parser's refusal tests.
    EXPECT_EQ(choices.error().message, c.message);
  }
}

}  // namespace
}  // namespace brindlemar::client
