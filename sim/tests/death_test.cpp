// Death, respawn and spawn protection: what dying resets, the delays and return zones, the state a
// returning player comes back in, and the draws of the spawn sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "sim/bias.hpp"
#include "sim/bots.hpp"
#include "sim/death.hpp"
#include "sim/ecs.hpp"
#include "sim/tests/rules_world.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::RulesWorld;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A channel map by its id: Red's Nexus at (10, 1, 10), one pool (id 4) at (-10, 1, -10), three spawn
// sites for Red and none for Blue (whose default spawn point is used).
MapDef arena(MapId id) {
  MapDef map;
  map.id = id;
  map.nodes = {Vec3(10, 1, 10), Vec3(-20, 1, 20), Vec3(20, 1, -20)};
  map.spawns = {Vec3(1, 1, 1), Vec3(2, 1, 2), Vec3(3, 1, 3)};
  // Only index 0, Red's, is filled. Blue's list stays empty, which sends Blue to its default point
  // at (2, 1, 2), the second entry of spawns.
  map.team_points[0] = {Vec3(11, 1, 0), Vec3(12, 1, 0), Vec3(13, 1, 0)};
  map.pools = {PoolSite{Vec3(-10, 1, -10), 11, 4}};
  return map;
}

// A world with the map resource and entities to match it: Red's node at full bias and the pool
// standing where the map puts them. Tests change node_bias, pool state or map id and then step the
// death rules one at a time.
struct Deaths {
  explicit Deaths(MapId id = MapId::DemoArena) {
    rw.world.insert_resource(arena(id));
    red_node = rw.world.spawn(BiasNode{Team::Red, 0, 100}, Transform::from_translation(Vec3(10, 1, 10)));
    // Starts with bias 0 and no owner, so it offers no return zone until a case replaces its
    // state.
    pool = rw.world.spawn(Pool{11, 4, 0, std::nullopt}, Transform::from_translation(Vec3(-10, 1, -10)));
  }
  Entity ghost(Vec3 at, std::optional<Team> team = Team::Red) {
    const Entity e = rw.player(team.value_or(Team::Red), at, 50.0f);
    // The team is taken away before the death rule runs, so both death and return see a player
    // without one.
    if (!team) rw.world.remove<Team>(e);
    rw.get<Health>(e).current = 0.0f;
    // Goes through the real rule instead of inserting Respawning by hand, so the ghost carries the
    // map's own delay and everything else death sets.
    rw.run(combat::apply_death);
    return e;
  }
  bool is_ghost(Entity e) { return rw.world.has<Respawning>(e); }
  // Steps of respawn until the ghost is back; 0 when it is still a ghost after `limit` steps.
  int steps_to_return(Entity e, int limit) {
    // Counts from 1, which keeps 0 free to mean that the ghost never came back.
    for (int i = 1; i <= limit; ++i) {
      rw.run(combat::respawn);
      if (!is_ghost(e)) return i;
    }
    return 0;
  }

  RulesWorld rw;
  Entity red_node, pool;
};

}  // namespace

TEST(ApplyDeath, KillerIsTheFirstBlowsAttackerAndPeriodicDeathsHaveNone) {
  Deaths d;
  const Entity shot = d.rw.player(Team::Red);
  const Entity bled = d.rw.player(Team::Red);
  const Entity first = d.rw.player(Team::Blue);
  const Entity second = d.rw.player(Team::Blue);
  const Entity gone = d.rw.player(Team::Blue);
  const Entity spared = d.rw.player(Team::Red);
  auto* blows = d.rw.world.messages<KillingBlow>();
  // Two blows land on the same victim; the one written first decides the killer.
  blows->write(KillingBlow{shot, first});
  blows->write(KillingBlow{shot, second});
  blows->write(KillingBlow{bled, gone});  // a blow alone does not kill; health does
  d.rw.world.despawn(gone);
  // Health at or below 0 kills, so -5 and exactly 0 both count while 0.5 does not, even with a
  // killing blow on record.
  d.rw.get<Health>(shot).current = -5.0f;
  d.rw.get<Health>(spared).current = 0.5f;
  d.rw.get<Health>(bled).current = 0.0f;
  blows->write(KillingBlow{spared, first});

  d.rw.run(combat::apply_death);
  const auto killed = d.rw.messages<PlayerKilled>();
  // A killer who has left since is still named: readers treat unknown entities as no one.
  const std::vector<PlayerKilled> want = {{shot, first}, {bled, gone}};
  EXPECT_EQ(killed, want);
  EXPECT_FALSE(d.rw.world.has<Respawning>(spared));

  // Already a ghost: not killed twice.
  d.rw.clear<PlayerKilled>();
  // Both victims still have no health left, so health alone would kill them again; their
  // Respawning component has to prevent it. The buffer was cleared so that only a new report could
  // show up.
  d.rw.run(combat::apply_death);
  EXPECT_TRUE(d.rw.messages<PlayerKilled>().empty());
}

TEST(ApplyDeath, ResetsTheVictim) {
  struct Case {
    MapId map;
    float delay;
    // True on the two keep maps, which also have the longer delay. On the other two the body keeps
    // its velocity and the bot its route.
    bool stops;  // velocity and route reset
  };
  const Case cases[] = {
      {MapId::DemoArena, 3.0f, false},
      {MapId::DuelArena, 3.0f, false},
      {MapId::VezuviroKeep, 5.0f, true},
      {MapId::VezuviroKeepLab, 5.0f, true},
  };
  for (const Case& c : cases) {
    Deaths d(c.map);
    const Entity v = d.rw.player(Team::Red, Vec3(4, 1, 4), 40.0f);
    // From here each piece of state gets a value unlike its default, so that a reset that was left
    // out cannot pass by accident.
    d.rw.world.insert(v, Casting{EquippedSpell{}, 0.4f, 2});
    d.rw.world.insert(v, BotNav{{Vec3(1, 0, 1)}, 1, 3, Vec3(5, 0, 5), 0.5f});
    d.rw.world.insert(v, RunemageCharge{300.0, Team::Red});
    d.rw.get<Health>(v).current = -1.0f;
    d.rw.get<Velocity>(v).value = Vec3(1, 0, 2);
    d.rw.get<Fatigue>(v).value = 80.0f;
    // The death counter is already at its limit, so one more death must leave it there instead of
    // wrapping to 0.
    d.rw.get<Score>(v) = Score{3, std::numeric_limits<std::uint32_t>::max()};
    d.rw.get<MoveIntent>(v) = MoveIntent{Vec3(1, 0, 0), 1.0f, 0.5f, true, true, true};
    d.rw.get<CastIntent>(v) = CastIntent{Vec3(0, 0, 1), 3, true};
    d.rw.get<BiasIntent>(v).request = true;
    d.rw.get<BiasChannel>(v) = BiasChannel{BiasTarget{BiasTarget::Earthnode{4}}, Team::Red, Vec3(4, 1, 4), 5};
    // Asserted, because an effect that was refused would make the later check for an empty list
    // meaningless.
    ASSERT_TRUE(d.rw.get<StatusEffects>(v).apply(StatusEffect::Stun{}, 2.0f));

    d.rw.run(combat::apply_death);
    const auto name = map_id_name(c.map);
    ASSERT_TRUE(d.rw.world.has<Respawning>(v)) << name;
    EXPECT_EQ(d.rw.get<Respawning>(v).remaining, c.delay) << name;
    EXPECT_FALSE(d.rw.world.has<Casting>(v)) << name;
    // Death leaves health where it fell; refilling it is the job of respawn.
    EXPECT_EQ(d.rw.get<Health>(v).current, -1.0f) << name;
    EXPECT_EQ(d.rw.get<Fatigue>(v).value, 0.0f) << name;
    EXPECT_EQ(d.rw.get<RunemageCharge>(v), RunemageCharge{}) << name;
    EXPECT_TRUE(d.rw.get<StatusEffects>(v).active.empty()) << name;
    EXPECT_EQ(d.rw.get<Score>(v).deaths, std::numeric_limits<std::uint32_t>::max()) << name << ": saturates";
    EXPECT_EQ(d.rw.get<MoveIntent>(v), MoveIntent{}) << name;
    EXPECT_EQ(d.rw.get<CastIntent>(v), CastIntent{}) << name;
    EXPECT_FALSE(d.rw.get<BiasIntent>(v).request) << name;
    EXPECT_TRUE(d.rw.get<BiasChannel>(v).is_idle()) << name;
    // Comparing with c.stops tests both directions: the velocity must be zero on the keep maps and
    // must not be on the others.
    EXPECT_EQ(d.rw.get<Velocity>(v).value == Vec3(0.0f), c.stops) << name;
    EXPECT_EQ(d.rw.get<BotNav>(v) == BotNav{}, c.stops) << name;
  }
}

// On the keep maps a ghost returns only inside a zone, a square on x and z that ignores height.
// Its lower edge belongs to it and its upper edge does not: around the node at 10 that means 7 up
// to but not including 13. A held pool reaches 2 instead of 3, so for the pool at -10 the edge at
// -8 is outside. A NaN position is in no zone.
TEST(Respawn, DelaysAndReturnZones) {
  struct Case {
    const char* name;
    MapId map;
    Vec3 at;
    std::uint8_t node_bias = 100;
    std::optional<Pool> pool;  // the state of pool 4
    bool returns;
  };
  // Owned by Red with bias above 0. The zone needs both, as the cases with bias 0 and with Blue as
  // owner show.
  const Pool held{11, 4, 30, Team::Red};
  const Case cases[] = {
      {"demo: anywhere", MapId::DemoArena, Vec3(-25, 1, 25), 100, {}, true},
      {"duel: anywhere", MapId::DuelArena, Vec3(-25, 1, 25), 100, {}, true},
      {"keep: far from every zone", MapId::VezuviroKeep, Vec3(-25, 1, 25), 100, {}, false},
      {"keep: 2.9 from the node on x and z", MapId::VezuviroKeep, Vec3(12.9f, 5, 7.1f), 100, {}, true},
      {"keep: exactly +3 on x is outside", MapId::VezuviroKeep, Vec3(13, 1, 10), 100, {}, false},
      {"keep: exactly -3 on x is inside", MapId::VezuviroKeep, Vec3(7, 1, 10), 100, {}, true},
      {"keep: the node has fallen", MapId::VezuviroKeep, Vec3(10, 1, 10), 0, {}, false},
      {"keep: a held pool", MapId::VezuviroKeep, Vec3(-11.9f, 1, -8.1f), 100, held, true},
      {"keep: exactly +2 from a held pool", MapId::VezuviroKeep, Vec3(-8, 1, -10), 100, held, false},
      {"keep: a pool at bias 0", MapId::VezuviroKeep, Vec3(-10, 1, -10), 100, Pool{11, 4, 0, Team::Red}, false},
      {"keep: another team's pool", MapId::VezuviroKeep, Vec3(-10, 1, -10), 100, Pool{11, 4, 60, Team::Blue}, false},
      {"keep: a position that is not a number", MapId::VezuviroKeep, Vec3(kNaN, 1, 10), 100, {}, false},
      // Every held Nexus at 0 holds a ghost back on every map.
      {"demo: the only node has fallen", MapId::DemoArena, Vec3(0, 1, 0), 0, {}, false},
  };
  for (const Case& c : cases) {
    Deaths d(c.map);
    d.rw.get<BiasNode>(d.red_node).bias = c.node_bias;
    if (c.pool) d.rw.get<Pool>(d.pool) = *c.pool;
    const Entity g = d.ghost(c.at);
    const float delay = respawn_delay(&d.rw.world.resource<MapDef>());
    // Still waiting a few steps before the delay is spent; back on the step that spends it.
    const int early = static_cast<int>(delay * 60.0f) - 2;
    // Runs to two steps before the nominal end: 178 steps for a delay of 3 seconds, 298 for 5.
    for (int i = 0; i < early; ++i) d.rw.run(combat::respawn);
    ASSERT_TRUE(d.is_ghost(g)) << c.name << ": back too early";
    // A ghost that is free to go returns on the second or third of these steps, the spare one
    // allowing for float rounding in the countdown. 600 steps are ten seconds, long enough to tell
    // a ghost held back from one that is merely late.
    const int more = d.steps_to_return(g, 600);
    if (c.returns) {
      EXPECT_GE(more, 2) << c.name;
      EXPECT_LE(more, 3) << c.name;
    } else {
      EXPECT_EQ(more, 0) << c.name;
      // The countdown stops at 0 instead of running negative while the ghost waits.
      EXPECT_EQ(d.rw.get<Respawning>(g).remaining, 0.0f) << c.name << ": waits at 0";
    }
  }
}

TEST(Respawn, ReturningState) {
  struct Case {
    const char* name;
    std::optional<Team> team;
    bool red_holds_node;
    // Red with its node comes back with 13.52, half of 27.04. Blue has no node in this world, so
    // its 10 stays, just as for Red once its node is removed.
    float power_after;            // of a 27.04 maximum, 10 before
    // A list, because the site is drawn at random; any of the team's sites is right.
    std::vector<Vec3> allowed;    // where it may come back
  };
  const Case cases[] = {
      {"a team with spawn sites and a node", Team::Red, true, 13.52f,
       {Vec3(11, 1, 0), Vec3(12, 1, 0), Vec3(13, 1, 0)}},
      {"a team without node keeps its power", Team::Red, false, 10.0f,
       {Vec3(11, 1, 0), Vec3(12, 1, 0), Vec3(13, 1, 0)}},
      {"a team without spawn sites uses its default point", Team::Blue, true, 10.0f, {Vec3(2, 1, 2)}},
      {"no team", std::nullopt, true, 10.0f, {Vec3(0, 1, 0)}},
  };
  for (const Case& c : cases) {
    Deaths d;
    // A node that does not exist holds nobody back, unlike one that stands at bias 0.
    if (!c.red_holds_node) d.rw.world.despawn(d.red_node);
    const Entity g = d.ghost(Vec3(-5, 1, -5), c.team);
    // Set after the death, which resets some of this itself, so the checks below show what respawn
    // does on its own.
    d.rw.get<Power>(g).current = 10.0f;
    d.rw.get<Velocity>(g).value = Vec3(0, -3, 0);
    d.rw.get<Fatigue>(g).value = 40.0f;
    d.rw.world.insert(g, PowerRegenCarry{5, PowerRegenSource{2704, MapId::VezuviroKeep}, 7});
    // A capacity effect picked up as a ghost does not count toward the refill.
    d.rw.get<StatusEffects>(g).apply(StatusEffect::HealthCapacity{30.0f}, 100.0f);
    d.rw.get<BiasChannel>(g) = BiasChannel{BiasTarget{BiasTarget::Earthnode{4}}, Team::Red, Vec3(0.0f), 9};
    // Returning takes about 180 steps on this map, so 200 leave some room.
    ASSERT_NE(d.steps_to_return(g, 200), 0) << c.name;

    // max is the stored maximum without effects, so the capacity of 30 gained as a ghost must not
    // appear in the refill.
    EXPECT_EQ(d.rw.get<Health>(g).current, d.rw.get<Health>(g).max) << c.name;
    EXPECT_EQ(d.rw.get<Power>(g).current, c.power_after) << c.name;
    EXPECT_EQ(d.rw.get<Fatigue>(g).value, 0.0f) << c.name;
    EXPECT_EQ(d.rw.get<PowerRegenCarry>(g), PowerRegenCarry{}) << c.name;
    EXPECT_EQ(d.rw.get<Velocity>(g).value, Vec3(0.0f)) << c.name;
    EXPECT_TRUE(d.rw.get<BiasChannel>(g).is_idle()) << c.name;
    const Vec3 at = d.rw.get<Transform>(g).translation;
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), at), c.allowed.end()) << c.name;
    ASSERT_TRUE(d.rw.world.has<ValhallaProtection>(g)) << c.name;
    // Exactly 2, because only respawn has run and nothing has counted the protection down yet.
    EXPECT_EQ(d.rw.get<ValhallaProtection>(g).remaining, 2.0f) << c.name;
  }
}

TEST(Respawn, SpawnSitesAreDrawnInEntityOrder) {
  // Two ghosts returning in the same step draw in entity order, whatever order they died in.
  Deaths d;
  const Entity low = d.rw.player(Team::Red, Vec3(-5, 1, -5), 50.0f);
  const Entity high = d.rw.player(Team::Red, Vec3(-5, 1, -5), 50.0f);
  // The higher entity gets the component first, so storage order is the reverse of entity order.
  // 0.01 is less than one step, so both return in the same run.
  d.rw.world.insert(high, Respawning{0.01f});
  d.rw.world.insert(low, Respawning{0.01f});
  // Seeded after all the setup, so the generator and its copy start level when respawn runs.
  d.rw.world.insert_resource(SimRng::from_seed(99));
  SimRng replay = SimRng::from_seed(99);
  const auto& sites = d.rw.world.resource<MapDef>().team_points[0];
  // A site is the next output modulo the number of sites, here 3, and the lower entity draws
  // first.
  const Vec3 want_low = sites[replay.next_u32() % sites.size()];
  const Vec3 want_high = sites[replay.next_u32() % sites.size()];

  d.rw.run(combat::respawn);
  EXPECT_EQ(d.rw.get<Transform>(low).translation, want_low);
  EXPECT_EQ(d.rw.get<Transform>(high).translation, want_high);
  // Equal states mean one draw per ghost and no others.
  EXPECT_EQ(d.rw.world.resource<SimRng>(), replay);
}

TEST(TickValhalla, ProtectionLastsTwoSeconds) {
  RulesWorld rw;
  const Entity e = rw.player(Team::Red);
  rw.world.insert(e, ValhallaProtection{kSpawnProtectionSecs});
  int steps = 0;
  // The cap ends the loop if the protection is never removed, and the count of 1000 then fails the
  // upper bound.
  while (rw.world.has<ValhallaProtection>(e) && steps < 1000) {
    rw.run(combat::tick_valhalla);
    ++steps;
  }
  // Two seconds at 60 steps each are 120, with one step either way for float rounding.
  EXPECT_GE(steps, 119);
  EXPECT_LE(steps, 121);
}
