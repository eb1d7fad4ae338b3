// Bot rosters: team sizes, home guards, fixed and drawn classes, the healer rule, and the formation
// beside each spawn site.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sim/roster.hpp"

using namespace brindlemar::sim;

namespace {

constexpr ClassKind W = ClassKind::Wizard, P = ClassKind::Psionic, E = ClassKind::Eldritch, H = ClassKind::Healer;
constexpr Team Red = Team::Red, Blue = Team::Blue, Yellow = Team::Yellow;

}  // namespace

TEST(ClassDraw, FollowsItsGeneratorStepByStep) {
  struct Case {
    std::uint32_t seed;
    std::vector<ClassKind> want;
  };
  const Case cases[] = {
      {0, {E, W, P, P, W, E, H, P, P, E, P, E}},
      {42, {H, W, W, W, P, W, E, P, P, H, W, P}},
  };
  for (const Case& c : cases) {
    ClassDraw draw{c.seed};
    std::vector<ClassKind> got;
    for (std::size_t i = 0; i < c.want.size(); ++i) got.push_back(draw.next());
    EXPECT_EQ(got, c.want) << c.seed;
  }
  EXPECT_EQ(class_draw_seed(4294967297ull), 0u) << "2^32 + 1: the halves cancel";
  EXPECT_EQ(class_draw_seed(42), 42u);
  EXPECT_EQ(class_draw_seed(0xFFFFFFFF00000001ull), 0xFFFFFFFEu);
}

TEST(BotRoster, SizesGuardsAndClassesByTeam) {
  const ActiveTeams all{};
  const ActiveTeams red_yellow{{true, false, true}};
  const ActiveTeams red_blue{{true, true, false}};
  struct Case {
    const char* name;
    ActiveTeams teams;
    std::uint8_t size;
    std::optional<Team> local;
    std::uint32_t seed;
    std::vector<RosterBot> want;
  };
  const Case cases[] = {
      {"the default: three of three, local red; blue and yellow drew no healer and get one",
       all, 3, Red, 0,
       {{Red, E, false, 0}, {Red, H, true, 1}, {Blue, E, false, 0}, {Blue, W, false, 1}, {Blue, H, true, 2},
        {Yellow, P, false, 0}, {Yellow, W, false, 1}, {Yellow, H, true, 2}}},
      {"eight a team: the local team's seven hold two guards, its first guard the healer",
       all, 8, Red, 0,
       {{Red, E, false, 0},    {Red, E, false, 1},    {Red, W, false, 2},    {Red, P, false, 3},
        {Red, P, false, 4},    {Red, H, true, 5},     {Red, W, true, 6},     {Blue, E, false, 0},
        {Blue, H, false, 1},   {Blue, P, false, 2},   {Blue, P, false, 3},   {Blue, E, false, 4},
        {Blue, P, false, 5},   {Blue, E, true, 6},    {Blue, P, true, 7},    {Yellow, H, false, 0},
        {Yellow, W, false, 1}, {Yellow, W, false, 2}, {Yellow, E, false, 3}, {Yellow, P, false, 4},
        {Yellow, H, false, 5}, {Yellow, E, true, 6},  {Yellow, E, true, 7}}},
      {"one a team: the local player stands alone, no healer rule", all, 1, Red, 0,
       {{Blue, E, false, 0}, {Yellow, W, false, 0}}},
      {"two teams, local yellow: red's bots come first", red_yellow, 3, Yellow, 0,
       {{Red, E, false, 0}, {Red, W, false, 1}, {Red, H, true, 2}, {Yellow, E, false, 0}, {Yellow, H, true, 1}}},
      {"no local player: every bot drawn", all, 2, std::nullopt, 42,
       {{Red, H, false, 0}, {Red, W, false, 1}, {Blue, W, false, 0}, {Blue, W, false, 1}, {Yellow, P, false, 0},
        {Yellow, W, false, 1}}},
      {"size 0 counts as 1", red_blue, 0, Blue, 42, {{Red, H, false, 0}}},
      {"size 9 counts as 8", red_blue, 9, std::nullopt, 42,
       {{Red, H, false, 0}, {Red, W, false, 1}, {Red, W, false, 2}, {Red, W, false, 3}, {Red, P, false, 4},
        {Red, W, false, 5}, {Red, E, true, 6}, {Red, P, true, 7}, {Blue, P, false, 0}, {Blue, H, false, 1},
        {Blue, W, false, 2}, {Blue, P, false, 3}, {Blue, W, false, 4}, {Blue, E, false, 5}, {Blue, W, true, 6},
        {Blue, H, true, 7}}},
  };
  for (const Case& c : cases) {
    ClassDraw draw{c.seed};
    EXPECT_EQ(bot_roster(c.teams, c.size, c.local, draw), c.want) << c.name;
  }
}

TEST(FormationSpot, TwoRowsAcrossAndBehindTheNodeDirection) {
  MapDef map;
  map.spawns[0] = Vec3(10, 1, 0);
  map.nodes[0] = Vec3(0, 1, 10);  // straight along +z from the centre
  map.spawns[1] = Vec3(-5, 2, 3);
  map.nodes[1] = Vec3(0, 7, 0);   // over the centre: no direction
  struct Case {
    Team team;
    std::uint8_t number;
    Vec3 want;
  };
  const Case cases[] = {
      {Red, 0, {14, 1, 0}},  {Red, 1, {6, 1, 0}},   {Red, 2, {18, 1, 0}}, {Red, 3, {2, 1, 0}},
      {Red, 4, {14, 1, -4}}, {Red, 7, {2, 1, -4}}, {Red, 9, {6, 1, 0}},   {Blue, 5, {-5, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(formation_spot(map, c.team, c.number), c.want) << int(c.number);
}
