// The steps of the match set-up chain on their own: the fresh plan, the chosen arena, the active teams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/match/match_setup.hpp"
#include "client/testing/support.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client {
namespace {

using engine::ecs::World;
using sim::MapId;
using sim::Team;
using test_support::ScopedEnv;

// Wraps the function as a system, so that its parameters are filled from the world, and runs it
// once. The resources it asks for must be inserted before the call.
template <typename F>
void run(World& w, F system) {
  auto s = engine::ecs::make_system(system);
  engine::ecs::run_system_once(w, *s);
}

std::vector<std::string> info_lines(test_support::LogCapture& log, std::string_view prefix) {
  return test_support::logged(log, "info", prefix);
}

TEST(ResetMatch, AFreshPlanWithTheKnobsAndTheChosenDifficulty) {
  ScopedEnv limit("BRINDLEMAR_MATCH_LIMIT_SECS", "90");
  // The blanks around the number must be accepted: the plan's seed is expected to be 42.
  ScopedEnv seed("BRINDLEMAR_SEED", " 42 ");
  World w;
  w.insert_resource(sim::Difficulty{sim::Difficulty::Easy});
  // A leftover plan with three players and a duel. Both must be gone afterwards, which shows that
  // the plan is started anew and not merely updated.
  MatchPlan stale;
  stale.setup.players.resize(3);
  stale.setup.duel = sim::DuelConfig{};
  w.insert_resource(std::move(stale));
  test_support::LogCapture log;
  run(w, match_setup::reset_match);
  const sim::MatchSetup& plan = w.resource<MatchPlan>().setup;
  EXPECT_EQ(plan.time_limit, 90.0f);
  EXPECT_EQ(plan.seed, 42u);
  // The difficulty lives in a resource of its own, so it reaches the new plan although the old one
  // is thrown away.
  EXPECT_EQ(plan.difficulty, sim::Difficulty::Easy);
  EXPECT_TRUE(plan.players.empty());
  EXPECT_FALSE(plan.duel);
  EXPECT_EQ(info_lines(log, "match clock"),
            std::vector<std::string>{"match clock shortened to 90 s (BRINDLEMAR_MATCH_LIMIT_SECS)"});
}

TEST(ApplyChosenMap, KeepsTheSameArenaExceptTheGlacier) {
  struct Case {
    const char* name;
    MapId current;
    MapId chosen;
    bool rebuilt;
  };
  const Case cases[] = {
      {"another arena", MapId::DemoArena, MapId::VezuviroKeep, true},
      {"the same arena again", MapId::VezuviroKeep, MapId::VezuviroKeep, false},
      {"the glacier again", MapId::DiderGlacier, MapId::DiderGlacier, true},
  };
  for (const Case& c : cases) {
    World w;
    sim::MapDef current = sim::map_def(c.current);
    current.spawns[0] = sim::Vec3(1234.0f);  // a mark a rebuild would wipe
    w.insert_resource(std::move(current));
    w.insert_resource(ChosenMap{c.chosen});
    test_support::LogCapture log;
    run(w, match_setup::apply_chosen_map);
    const sim::MapDef& map = w.resource<sim::MapDef>();
    EXPECT_EQ(map.id, c.chosen) << c.name;
    // The mark survives only if the map resource was left alone, so its loss tells a rebuild from
    // a kept arena, even when the id stays the same.
    EXPECT_EQ(map.spawns[0] != sim::Vec3(1234.0f), c.rebuilt) << c.name;
    // The arena is logged in each case, whether or not it was rebuilt.
    EXPECT_EQ(info_lines(log, "match:"), std::vector<std::string>{"match: arena = " + std::string(sim::map_id_name(c.chosen))})
        << c.name;
  }
}

TEST(ApplyChosenMap, AnOverrideStandsInForTheChosenArenaOfItsIdOnly) {
  // The first pass chooses the arena the override is made for, the second a different one, where
  // the override must have no effect.
  for (const MapId chosen : {MapId::VadarovoTemple, MapId::RorivuzeziRuins}) {
    World w;
    w.insert_resource(sim::map_def(MapId::VadarovoTemple));
    w.insert_resource(ChosenMap{chosen});
    ArenaOverride stand_in{sim::map_def(MapId::VadarovoTemple)};
    stand_in.map.spawns[0] = sim::Vec3(77.0f);
    w.insert_resource(std::move(stand_in));
    run(w, match_setup::apply_chosen_map);
    // Even over the same arena already in place.
    const bool overridden = chosen == MapId::VadarovoTemple;
    EXPECT_EQ(w.resource<sim::MapDef>().id, chosen);
    EXPECT_EQ(w.resource<sim::MapDef>().spawns[0] == sim::Vec3(77.0f), overridden);
  }
}

// The order of the teams matters. In a two-team match the plan lists the local team first, while
// the log keeps the order Red, Blue, Yellow: a local Yellow against Red is planned as Yellow, Red
// but logged as [Red, Yellow].
TEST(ConfigureTeams, TheActiveTeamsOfEachKindOfMatch) {
  using Teams = std::vector<Team>;
  const Teams all{Team::Red, Team::Blue, Team::Yellow};
  struct Case {
    const char* name;
    MapId map;
    bool solo;
    bool online;
    std::uint8_t count;
    Team local;
    std::optional<Team> opponent;
    Teams want;
    const char* log;  // empty: none
  };
  // With two teams and no usable choice of opponent, the next team in the cycle Red, Blue, Yellow
  // is taken. Yellow wraps round to Red, and Blue, having picked itself, meets Yellow.
  const Case cases[] = {
      {"three teams by default", MapId::VezuviroKeep, false, false, 3, Team::Red, std::nullopt, all,
       "match: teams [Red, Blue, Yellow], 3 per team, local Red, passive opponents false"},
      {"two: yellow's opponent is red, listed first", MapId::VezuviroKeep, false, false, 2, Team::Yellow,
       std::nullopt, {Team::Yellow, Team::Red},
       "match: teams [Red, Yellow], 3 per team, local Yellow, passive opponents false"},
      {"two: a chosen opponent", MapId::DemoArena, false, false, 2, Team::Red, Team::Yellow, {Team::Red, Team::Yellow},
       "match: teams [Red, Yellow], 3 per team, local Red, passive opponents false"},
      {"two: the own team as opponent means the next one", MapId::DemoArena, false, false, 2, Team::Blue, Team::Blue,
       {Team::Blue, Team::Yellow}, "match: teams [Blue, Yellow], 3 per team, local Blue, passive opponents false"},
      {"a count of 0 means three", MapId::DemoArena, false, false, 0, Team::Red, std::nullopt, all,
       "match: teams [Red, Blue, Yellow], 3 per team, local Red, passive opponents false"},
      {"a count of 1 means three", MapId::DemoArena, false, false, 1, Team::Red, std::nullopt, all,
       "match: teams [Red, Blue, Yellow], 3 per team, local Red, passive opponents false"},
      {"the duel ignores the choices", MapId::DuelArena, false, false, 2, Team::Yellow, std::nullopt, all,
       "duel: team, team-size and opponent choices are ignored — the duel is 1v1"},
      {"solo on the duel arena keeps them", MapId::DuelArena, true, false, 2, Team::Yellow, std::nullopt,
       {Team::Yellow, Team::Red}, "match: teams [Red, Yellow], 3 per team, local Yellow, passive opponents false"},
      {"online: all three, said nowhere", MapId::VezuviroKeep, false, true, 2, Team::Red, Team::Blue, all, ""},
  };
  for (const Case& c : cases) {
    World w;
    w.insert_resource(sim::map_def(c.map));
    // Solo and online are told by the mere presence of their resource, so each is inserted only
    // when the case asks for it.
    if (c.solo) w.insert_resource(SoloMode{});
    if (c.online) w.insert_resource(ConnectRequest{});
    // Class, level, team size and passive opponents keep their defaults; the 3 per team and the
    // false in the expected lines come from these.
    w.insert_resource(ChosenClass{});
    w.insert_resource(ChosenLevel{});
    w.insert_resource(ChosenTeam{c.local});
    w.insert_resource(ChosenTeamCount{c.count});
    w.insert_resource(ChosenOpponent{c.opponent});
    w.insert_resource(ChosenTeamSize{});
    w.insert_resource(PassiveOpponents{});
    // configure_teams writes the teams into an existing plan, so an empty one is put in place
    // first.
    w.insert_resource(MatchPlan{});
    test_support::LogCapture log;
    run(w, match_setup::configure_teams);
    EXPECT_EQ(w.resource<MatchPlan>().setup.teams, c.want) << c.name;
    // Both kinds of line go into one list, so a case that expects a match line also proves that no
    // duel line was written, and the other way round.
    std::vector<std::string> said = info_lines(log, "match: teams");
    for (const std::string& d : info_lines(log, "duel:")) said.push_back(d);
    EXPECT_EQ(said, std::string_view(c.log).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
        << c.name;
  }
}

}  // namespace
}  // namespace brindlemar::client
