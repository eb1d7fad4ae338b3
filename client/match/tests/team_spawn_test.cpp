// The players of a local match through the assembled program: roster sizes and classes, home guards,
// passive opponents, the offline duel's seats, solo, online, the starting values and the clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "client/avatars/avatar_visual.hpp"
#include "client/avatars/avatars.hpp"
#include "client/base/content.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "client/match/arena/team_colors.hpp"
#include "client/match/team_spawn.hpp"
#include "client/testing/match_app.hpp"
#include "data/spellbook.hpp"
#include "engine/app/state.hpp"
#include "sim/duel.hpp"
#include "sim/level.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/rng.hpp"

namespace brindlemar::client {
namespace {

using engine::ecs::Entity;
using engine::Vec3;
using sim::ClassKind;
using sim::Team;
using test_support::MatchApp;
using test_support::ScopedEnv;

// Starts whole matches from command lines and reads back who stands in them, with which class,
// team, values and resources, and what is left after leaving. MatchApp builds the app from the
// arguments, so a seed set through ScopedEnv has to stand before it. bots_of() reduces the players
// to the three fields of Want, which the roster and seed tests compare; the other tests read
// players and components directly. The last test needs no app and calls the seed function itself.
constexpr ClassKind W = ClassKind::Wizard, P = ClassKind::Psionic, E = ClassKind::Eldritch, H = ClassKind::Healer;

struct Want {
  Team team;
  ClassKind class_kind;
  bool home_guard;
};

// Takes the players whose home_guard has a value, which leaves out the local player, and keeps
// their order. The comparisons are therefore strict about order as well as number.
std::vector<Want> bots_of(MatchApp& m) {
  std::vector<Want> out;
  for (const auto& p : m.players())
    if (p.home_guard) out.push_back({p.team, p.class_kind, *p.home_guard});
  return out;
}

// std::vector's own comparison calls this for each pair, and finds it through the namespace Want
// lives in.
bool operator==(const Want& a, const Want& b) {
  return a.team == b.team && a.class_kind == b.class_kind && a.home_guard == b.home_guard;
}
std::ostream& operator<<(std::ostream& os, const Want& w) {
  return os << "(" << sim::name_of(w.team) << ", " << sim::name_of(w.class_kind) << ", " << w.home_guard << ")";
}

TEST(TeamSpawn, RostersByChoice) {
  // With the seed fixed, each case has one expected list of classes.
  ScopedEnv seed("BRINDLEMAR_SEED", "0");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    Team local;
    std::vector<Want> bots;
  };
  // The local player takes one place of its team and is not listed: three teams of three give 9 -
  // 1 = 8 bots, two teams of eight give 15. In these tables a team of three has its last bot as
  // home guard, a team of eight its last two, and teams of one or two have none.
  const Case cases[] = {
      {"three a team: an eldritch and a healer beside the player; the others get a healer",
       {"--quickstart", "--map", "keep"},
       Team::Red,
       {{Team::Red, E, false}, {Team::Red, H, true}, {Team::Blue, E, false}, {Team::Blue, W, false},
        {Team::Blue, H, true}, {Team::Yellow, P, false}, {Team::Yellow, W, false}, {Team::Yellow, H, true}}},
      {"eight a team",
       {"--quickstart", "--map", "temple", "--team-size", "8", "--teams", "2"},
       Team::Red,
       {{Team::Red, E, false}, {Team::Red, E, false}, {Team::Red, W, false}, {Team::Red, P, false},
        {Team::Red, P, false}, {Team::Red, H, true}, {Team::Red, W, true}, {Team::Blue, E, false},
        {Team::Blue, H, false}, {Team::Blue, P, false}, {Team::Blue, P, false}, {Team::Blue, E, false},
        {Team::Blue, P, false}, {Team::Blue, E, true}, {Team::Blue, P, true}}},
      {"one a team: the player alone on its team", {"--quickstart", "--map", "ruins", "--team-size", "1"}, Team::Red,
       {{Team::Blue, E, false}, {Team::Yellow, W, false}}},
      {"two teams, local yellow: the opponent is red, whose bots come first",
       {"--quickstart", "--map", "glacier", "--team", "yellow", "--teams", "2"},
       Team::Yellow,
       {{Team::Red, E, false}, {Team::Red, W, false}, {Team::Red, H, true}, {Team::Yellow, E, false},
        {Team::Yellow, H, true}}},
      {"a chosen opponent", {"--quickstart", "--map", "demo", "--team", "blue", "--vs", "yellow", "--team-size", "2"},
       Team::Blue, {{Team::Blue, E, false}, {Team::Yellow, E, false}, {Team::Yellow, W, false}}},
  };
  for (const Case& c : cases) {
    MatchApp m(c.argv);
    ASSERT_TRUE(m.app) << c.name;
    EXPECT_EQ(bots_of(m), c.bots) << c.name;
    const auto players = m.players();
    ASSERT_FALSE(players.empty()) << c.name;
    // The local player leads the list whatever its team; in the yellow case red's bots come first
    // among the bots, yet yellow's player is still in front.
    EXPECT_TRUE(players.front().local) << c.name;
    EXPECT_EQ(players.front().team, c.local) << c.name;
  }
}

TEST(TeamSpawn, SameSeedSameMatch) {
  ScopedEnv seed("BRINDLEMAR_SEED", "12345");
  MatchApp a({"--quickstart", "--map", "keep", "--team-size", "5"});
  MatchApp b({"--quickstart", "--map", "keep", "--team-size", "5"});
  EXPECT_EQ(bots_of(a), bots_of(b));
  EXPECT_EQ(a.w().resource<sim::SimRng>(), b.w().resource<sim::SimRng>());
  // The simulation's generator must still equal a freshly seeded one once the match stands, so
  // picking the roster may not leave it advanced.
  EXPECT_EQ(a.w().resource<sim::SimRng>(), sim::SimRng::from_seed(12345));
}

TEST(TeamSpawn, PassiveOpponentsAreTheOtherTeamsBots) {
  MatchApp m({"--quickstart", "--map", "keep", "--team", "blue", "--passive-bots"});
  for (const auto& p : m.players())
    if (p.home_guard) {
      EXPECT_EQ(p.passive, p.team != Team::Blue) << sim::name_of(p.team);
    }
  MatchApp active({"--quickstart", "--map", "keep"});
  for (const auto& p : active.players()) EXPECT_FALSE(p.passive);
}

// The command line asks for yellow and teams of eight; the duel overrides both and seats two, with
// the player as red in seat 0, while the chosen level is kept.
TEST(TeamSpawn, TheOfflineDuelSeatsRedAgainstOneBlueBot) {
  MatchApp m({"--quickstart", "--map", "duel", "--team", "yellow", "--team-size", "8", "--level", "7"});
  const auto players = m.players();
  ASSERT_EQ(players.size(), 2u);
  const sim::MapDef& map = m.w().resource<sim::MapDef>();
  struct Seat {
    Team team;
    std::uint8_t seat;
    bool local;
  };
  const Seat seats[] = {{Team::Red, 0, true}, {Team::Blue, 1, false}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(players[i].team, seats[i].team);
    EXPECT_EQ(players[i].local, seats[i].local);
    EXPECT_EQ(m.w().get<sim::DuelSlot>(players[i].entity)->seat, seats[i].seat);
    EXPECT_EQ(players[i].at, map.spawns[static_cast<std::size_t>(seats[i].team)]) << "on its team's spawn site";
  }
  const auto* duel = m.w().resource_ptr<sim::DuelConfig>();
  ASSERT_NE(duel, nullptr);
  EXPECT_EQ(duel->level, 7);
  EXPECT_FALSE(duel->fill_bots);
  EXPECT_EQ(m.w().resource<sim::MatchState>().limit, 3600.0f);
  EXPECT_EQ(m.w().resource<sim::ActiveTeams>(), sim::ActiveTeams{});
  std::vector<Team> nodes;
  for (const sim::BiasNode& n : engine::ecs::query<const sim::BiasNode&>(m.w())) nodes.push_back(n.team);
  EXPECT_EQ(nodes, (std::vector<Team>{Team::Red, Team::Blue})) << "yellow's Nexus stands in no duel";
}

// Solo on this map brings neither the duel's seats nor its config: the chosen team is honoured and
// three nodes stand, against two in the duel. The 3600 s clock is the same in both.
TEST(TeamSpawn, SoloOnTheDuelArenaIsTheArenaAlone) {
  MatchApp m({"--solo", "--map", "duel", "--team", "blue"});
  const auto players = m.players();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].team, Team::Blue);
  EXPECT_EQ(players[0].at, m.w().resource<sim::MapDef>().spawns[1]);
  EXPECT_FALSE(m.w().has<sim::DuelSlot>(players[0].entity));
  EXPECT_FALSE(m.w().contains_resource<sim::DuelConfig>());
  EXPECT_EQ(m.w().resource<sim::MatchState>().limit, 3600.0f);
  EXPECT_EQ(engine::ecs::query<const sim::BiasNode&>(m.w()).count(), 3u);
}

// With a connection the client places no players, nodes or pools of its own, but the match state
// and the active teams are still set to their starting values.
TEST(TeamSpawn, OnlineNothingIsSpawnedButTheMatchStartsFresh) {
  MatchApp m({"--connect", "127.0.0.1:10601", "--map", "keep"});
  ASSERT_TRUE(m.app);
  EXPECT_TRUE(m.players().empty());
  EXPECT_EQ(engine::ecs::query<const sim::BiasNode&>(m.w()).count(), 0u);
  EXPECT_EQ(engine::ecs::query<const sim::Pool&>(m.w()).count(), 0u);
  EXPECT_EQ(m.w().resource<sim::ActiveTeams>(), sim::ActiveTeams{});
  EXPECT_EQ(m.w().resource<sim::MatchState>().phase.tag(), 0u);
}

TEST(TeamSpawn, StartingValuesOfTheLocalPlayerAndTheBots) {
  MatchApp m({"--quickstart", "--map", "keep", "--class", "healer", "--level", "12"});
  const auto& content = m.w().resource<LoadedContent>().content;
  for (const auto& p : m.players()) {
    const Entity e = p.entity;
    auto& w = m.w();
    // Maxima follow from each player's own class, since the healer choice applies to the local
    // player, and from level 12, which the bots share.
    const sim::PoolMaxima pools = sim::Attributes::standard(p.class_kind).pools(p.class_kind, 12);
    EXPECT_EQ(*w.get<sim::Health>(e), (sim::Health{pools.health, pools.health}));
    EXPECT_EQ(w.get<sim::Power>(e)->max, pools.power);
    EXPECT_EQ(w.get<sim::Power>(e)->regen, content.find_class(p.class_kind)->power_regen);
    EXPECT_EQ(w.get<sim::Level>(e)->value, 12);
    EXPECT_EQ(w.get<sim::Xp>(e)->value, sim::min_xp_for_level(12));
    EXPECT_EQ(w.get<sim::Fatigue>(e)->value, 100.0f);
    EXPECT_EQ(*w.get<sim::SpellBook>(e), data::spellbook_for(content.classes, p.class_kind, 12));
    EXPECT_EQ(w.get<engine::scene::Transform>(e)->rotation, engine::Quat(1, 0, 0, 0));
    EXPECT_TRUE(w.has<engine::app::StateScoped<AppState>>(e));
    if (p.local) {
      EXPECT_EQ(p.class_kind, H);
      EXPECT_EQ(*w.get<sim::EquippedSpell>(e), data::equipped_from(content.find_class(H)->spells.front()));
      EXPECT_EQ(w.get<sim::CastIntent>(e)->slot, 0);
      EXPECT_FALSE(w.has<AvatarVisual>(e)) << "seen in first person";
      // The checks below read the visual, which the local player does not have.
      continue;
    }
    // A bot starts on its lead slot, which is where the spellbook sync would put it when idle.
    const std::size_t lead = data::bot_lead_slot(content.classes, p.class_kind, 12);
    EXPECT_EQ(w.get<sim::CastIntent>(e)->slot, lead);
    EXPECT_EQ(*w.get<sim::EquippedSpell>(e), w.get<sim::SpellBook>(e)->spells[lead]);
    const AvatarVisual* visual = w.get<AvatarVisual>(e);
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->last_health, pools.health);
    EXPECT_EQ(visual->base_colour, team_color(p.team));
    EXPECT_FALSE(visual->ghosted);
    // The model is an entity of its own, a child of the player; the class and team on it must
    // match the player's, and its offset is relative to the player.
    EXPECT_EQ(w.get<engine::ecs::ChildOf>(visual->model)->parent, e);
    EXPECT_EQ(w.get<AvatarScene>(visual->model)->owner, e);
    EXPECT_EQ(w.get<AvatarScene>(visual->model)->class_kind, p.class_kind);
    EXPECT_EQ(w.get<TintTeam>(visual->model)->team, p.team);
    EXPECT_EQ(w.get<engine::scene::Transform>(visual->model)->translation, Vec3(0, -1, 0));
  }
}

TEST(TeamSpawn, LeavingTheMatchTakesEverythingItSpawned) {
  MatchApp m({"--quickstart", "--map", "temple"});
  auto& w = m.w();
  // Left over from play.
  w.spawn(sim::Projectile{});
  w.spawn(sim::ConjuredWall{});
  w.spawn(sim::PlacedRune{});
  // set() only requests the change; the update applies it, and that one update has to run the
  // whole clean-up, including the entities just spawned with no state scope of their own.
  w.resource<engine::app::NextState<AppState>>().set(AppState::Menu);
  m.app->update();
  EXPECT_EQ(engine::ecs::query<const sim::Player&>(w).count(), 0u);
  EXPECT_EQ(engine::ecs::query<const sim::BiasNode&>(w).count(), 0u);
  EXPECT_EQ(engine::ecs::query<const sim::Pool&>(w).count(), 0u);
  EXPECT_EQ(engine::ecs::query<const AvatarScene&>(w).count(), 0u);
  EXPECT_EQ(engine::ecs::query<const sim::Projectile&>(w).count(), 0u);
  EXPECT_EQ(engine::ecs::query<const sim::ConjuredWall&>(w).count(), 0u);
  EXPECT_EQ(engine::ecs::query<const sim::PlacedRune&>(w).count(), 0u);
  EXPECT_EQ(engine::ecs::query<const engine::scene::SceneRoot&>(w).count(), 0u);
}

TEST(TeamSpawn, TheBotsPlayAtTheChosenDifficulty) {
  struct Case {
    std::vector<std::string> argv;
    sim::Difficulty want;
  };
  const Case cases[] = {
      {{"--quickstart", "--map", "ruins", "--difficulty", "easy"}, sim::Difficulty::Easy},
      {{"--quickstart", "--map", "duel", "--difficulty", "very-easy"}, sim::Difficulty::VeryEasy},
      {{"--quickstart", "--map", "keep"}, sim::Difficulty::Hard},
  };
  for (const Case& c : cases) {
    MatchApp m(c.argv);
    EXPECT_EQ(m.w().resource<sim::Difficulty>(), c.want) << c.argv[2];
  }
}

// A whole unsigned 64-bit number in the text wins, with spaces around it and a leading plus
// allowed; other text, or none, falls back to the nanoseconds within the current second.
TEST(SpawnSeed, FromTheSeedKnobElseTheClock) {
  using namespace std::chrono;
  const system_clock::time_point now{seconds(1'700'000'000) + nanoseconds(123'456'789)};
  const system_clock::time_point before_epoch{nanoseconds(-5)};
  struct Case {
    std::optional<std::string_view> text;
    system_clock::time_point now;
    std::uint32_t want;
  };
  // 4294967297 is 2^32 + 1, whose upper and lower 32 bits are both 1; the expected 0 is what an
  // xor of the halves gives, where dropping the upper half would give 1. 18446744073709551616 is
  // 2^64, one past the largest 64-bit value, so it counts as no seed and the clock's 123456789 is
  // used. A time before the epoch yields 203052517 and not a part of its own nanoseconds.
  const Case cases[] = {
      {"4294967297", now, 0u},    {"+42", now, 42u},         {" 42 ", now, 42u},
      {"-42", now, 123456789u},   {"", now, 123456789u},     {"18446744073709551616", now, 123456789u},
      {"4x", now, 123456789u},    {std::nullopt, now, 123456789u}, {std::nullopt, before_epoch, 203052517u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_setup::spawn_seed(c.text, c.now), c.want) << c.text.value_or("(unset)");
}

}  // namespace
}  // namespace brindlemar::client
