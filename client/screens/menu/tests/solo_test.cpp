// The solo screen and the team set-up rows: cycling and clamps, the texts that mirror the settings,
// and a solo match started from a button.
#include <gtest/gtest.h>

#include <vector>

#include "client/base/match_choices.hpp"
#include "client/screens/menu/choices.hpp"
#include "client/screens/menu/levels.hpp"
#include "client/screens/menu/team_setup.hpp"
#include "client/testing/menu_app.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using sim::Team;
using test_support::MenuApp;

// A stored opponent counts only while it differs from the player's own team. With nothing stored,
// or with the own team stored, the effective opponent is the team after the own one: Red gives
// Blue, and Yellow wraps round to Red.
TEST(TeamSetup, TeamsAndOpponents) {
  EXPECT_EQ(menu::team_after(Team::Red), Team::Blue);
  EXPECT_EQ(menu::team_after(Team::Blue), Team::Yellow);
  EXPECT_EQ(menu::team_after(Team::Yellow), Team::Red);
  struct Case {
    Team own;
    std::optional<Team> stored;
    Team effective;
  };
  for (const Case c : {Case{Team::Red, std::nullopt, Team::Blue}, Case{Team::Red, Team::Red, Team::Blue},
                       Case{Team::Red, Team::Yellow, Team::Yellow}, Case{Team::Yellow, std::nullopt, Team::Red}})
    EXPECT_EQ(menu::effective_opponent(c.own, c.stored), c.effective);
}

// Runs each list of presses in a fresh app and then compares all five settings, so a press that
// disturbs a setting it should leave alone fails too. The expected values also pin the starting
// state: team Red, no stored opponent, size 3 and active opponents.
TEST(TeamSetup, ThePressesCycleAndClamp) {
  using A = SetupAction;
  struct Case {
    const char* what;
    std::vector<A> presses;
    Team team;
    std::optional<Team> opponent;
    std::uint8_t count, size;
    bool passive;
  };
  // From Red the automatic opponent is Blue, so the first press stores Yellow, the second skips
  // Red and stores Blue, and the third returns to Yellow. In the third case Blue is stored when
  // the own team becomes Blue, which clears the choice. Seven size presses from 3 would reach 10
  // but stop at 8.
  const Case cases[] = {
      {"the opponent after automatic", {A::CycleOpponent}, Team::Red, Team::Yellow, 2, 3, false},
      {"the opponent cycles past the own team",
       {A::CycleOpponent, A::CycleOpponent, A::CycleOpponent},
       Team::Red, Team::Yellow, 2, 3, false},
      {"a team change onto the opponent makes it automatic",
       {A::CycleOpponent, A::CycleOpponent, A::CycleTeam}, Team::Blue, std::nullopt, 2, 3, false},
      {"a team change elsewhere keeps the opponent", {A::CycleOpponent, A::CycleTeam}, Team::Blue, Team::Yellow, 2, 3,
       false},
      {"the team count toggles", {A::ToggleTeamCount}, Team::Red, std::nullopt, 3, 3, false},
      {"team size down stops at 1", {A::TeamSizeDown, A::TeamSizeDown, A::TeamSizeDown}, Team::Red, std::nullopt, 2, 1,
       false},
      {"team size up stops at 8", std::vector<A>(7, A::TeamSizeUp), Team::Red, std::nullopt, 2, 8, false},
      {"passive toggles", {A::TogglePassive}, Team::Red, std::nullopt, 2, 3, true},
  };
  for (const auto& c : cases) {
    MenuApp m;
    // Set by hand so that the cases do not depend on the default count; the toggle case expects 3
    // only because it starts from 2.
    m.app.w().insert_resource(ChosenTeamCount{2});
    m.set_screen(MenuScreen::ArenaStep);
    for (const A a : c.presses) m.press(a);
    const auto& w = m.app.w();
    EXPECT_EQ(w.resource<ChosenTeam>().value, c.team) << c.what;
    EXPECT_EQ(w.resource<ChosenOpponent>().value, c.opponent) << c.what;
    EXPECT_EQ(w.resource<ChosenTeamCount>().value, c.count) << c.what;
    EXPECT_EQ(w.resource<ChosenTeamSize>().value, c.size) << c.what;
    EXPECT_EQ(w.resource<PassiveOpponents>().value, c.passive) << c.what;
  }
  // A count other than 2 becomes 2; sizes out of range come back in.
  MenuApp m;
  m.app.w().insert_resource(ChosenTeamCount{7});
  m.app.w().insert_resource(ChosenTeamSize{0});
  m.set_screen(MenuScreen::ArenaStep);
  m.press(A::ToggleTeamCount);
  // One step down from 0 gives 1, so the step lifts a value below the minimum instead of merely
  // refusing to lower it.
  m.press(A::TeamSizeDown);
  EXPECT_EQ(m.app.w().resource<ChosenTeamCount>().value, 2);
  EXPECT_EQ(m.app.w().resource<ChosenTeamSize>().value, 1);
}

TEST(TeamSetup, TheTextsMirrorTheSettingsAndTheOpponentShowsOnlyWithTwoTeams) {
  MenuApp m;
  m.app.w().insert_resource(ChosenTeam{Team::Blue});
  m.app.w().insert_resource(ChosenOpponent{Team::Yellow});
  m.app.w().insert_resource(ChosenTeamCount{2});
  m.set_screen(MenuScreen::ArenaStep);
  // The solo and arena panels both hold a set-up row in the same tree, so the visibility check
  // keeps the hidden row's texts out. The indexed checks below rely on the texts coming back in
  // the order the row spawns them.
  const auto texts = [&] {
    std::vector<std::string> out;
    for (auto [e, t, marker] : ecs::query<ecs::Entity, const eui::Text&, const SetupText&>(m.app.w()))
      if (m.visible(e)) out.push_back(t.value);
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"Team: Blue", "Teams: 2", "Opponent: Yellow", "Team size 3",
                                               "Opponents: Active"}));
  // Blue steps to Yellow, which is the stored opponent, so the choice is cleared and the text
  // falls back to the team after Yellow, Red.
  m.press(SetupAction::CycleTeam);
  EXPECT_EQ(m.app.w().resource<ChosenTeam>().value, Team::Yellow);
  EXPECT_FALSE(m.app.w().resource<ChosenOpponent>().value.has_value());
  EXPECT_EQ(texts()[2], "Opponent: Red");

  m.press(SetupAction::ToggleTeamCount);
  // With three teams the button may be either not found or laid out with no display. The
  // placeholder test comes first so that the node is looked up only for a real entity.
  EXPECT_TRUE(m.button_with(SetupAction::CycleOpponent).is_placeholder() ||
              m.app.w().get<eui::Node>(m.button_with(SetupAction::CycleOpponent))->display == eui::Display::None);
  EXPECT_EQ(texts()[1], "Teams: 3");
  m.press(SetupAction::ToggleTeamCount);
  EXPECT_EQ(m.app.w().get<eui::Node>(m.button_with(SetupAction::CycleOpponent))->display, eui::Display::Flex);
  m.press(SetupAction::TogglePassive);
  EXPECT_EQ(texts().back(), "Opponents: Passive");

  // The solo screen's row holds the first three only.
  m.set_screen(MenuScreen::Solo);
  // Team, count and opponent carry over from the arena step because the settings live in
  // resources, not in the panels.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Team: Yellow", "Teams: 2", "Opponent: Red"}));
}

TEST(Solo, ClassAndLevelStepAndClamp) {
  EXPECT_EQ(next_class(sim::ClassKind::Wizard), sim::ClassKind::Psionic);
  EXPECT_EQ(next_class(sim::ClassKind::Healer), sim::ClassKind::Wizard);
  struct Case {
    std::uint8_t from, down, up;
  };
  // Stepping up is held within 1 to 30, so 200 becomes 30. Stepping down enforces only the lower
  // end: 0 becomes 1, but 200 becomes 199.
  for (const Case c : {Case{0, 1, 1}, Case{1, 1, 2}, Case{15, 14, 16}, Case{29, 28, 30}, Case{30, 29, 30},
                       Case{200, 199, 30}}) {
    // The cast makes a failure print a number, since a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(menu::level_down(c.from), c.down) << int(c.from);
    EXPECT_EQ(menu::level_up(c.from), c.up) << int(c.from);
  }

  MenuApp m;
  m.app.click("Solo");
  EXPECT_EQ(m.screen(), MenuScreen::Solo);
  EXPECT_EQ(m.text<SoloClassText>(), "Class: Flame Wizard");
  EXPECT_EQ(m.text<SoloLevelText>(), "Level 1");
  for (int i = 0; i < 2; ++i) m.press(SoloAction::of(SoloAction::Kind::CycleClass));
  EXPECT_EQ(m.text<SoloClassText>(), "Class: Eldritch") << "a class the content lacks shows its variant name";
  for (int i = 0; i < 2; ++i) m.press(SoloAction::of(SoloAction::Kind::CycleClass));
  EXPECT_EQ(m.app.w().resource<ChosenClass>().value, sim::ClassKind::Wizard) << "four presses come back";
  m.press(SoloAction::of(SoloAction::Kind::LevelDown));
  EXPECT_EQ(m.text<SoloLevelText>(), "Level 1");
  for (int i = 0; i < 6; ++i) m.press(SoloAction::of(SoloAction::Kind::LevelUp));
  EXPECT_EQ(m.text<SoloLevelText>(), "Level 7");
}

TEST(Solo, AnArenaButtonStartsAMatchAloneThere) {
  MenuApp m;
  m.set_screen(MenuScreen::Solo);
  m.press(SoloAction::of(SoloAction::Kind::LevelUp));
  ::test_support::LogCapture log;
  // The single level press above raised the level from 1 to 2, which is the level the log line
  // must show.
  m.app.press_button(m.app.button("Vezuviro Keep"));
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "|info|menu: solo — VezuviroKeepLab at level 2 as Wizard"),
            lines.end());
  // Pressing only requests the new state; the current state is checked after the next frame, which
  // applies the request.
  EXPECT_EQ(m.app.requested(), AppState::InGame);
  EXPECT_EQ(m.screen(), MenuScreen::Solo) << "left as it was";
  m.app.frame();
  EXPECT_EQ(m.app.state(), AppState::InGame);
  EXPECT_EQ(m.app.w().resource<ChosenMap>().value, sim::MapId::VezuviroKeepLab);
  EXPECT_TRUE(m.app.w().contains_resource<SoloMode>());
}

}  // namespace
}  // namespace brindlemar::client
