// Objectives: enemy nodes, pool detours and commitments, the way home and the guard point, duel
// overrides, channel abandonment, arrival and pool reachability.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/objectives.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::bots;
namespace fixtures = brindlemar::sim::test;

namespace {

const Entity kBot{5, 0};

// The entity index is 100 plus the team number and the node id is the team number, so the red node
// is entity 100 and the blue one 101; the duel records further down refer to nodes by these
// indices.
NodeAt node(Team team, Vec3 at, std::uint8_t bias = 100) {
  const auto t = static_cast<std::uint8_t>(team);
  return NodeAt{Entity{100u + t, 0}, BiasNode{team, t, bias}, at};
}
PoolAt pool(std::uint8_t id, Vec3 at, std::optional<Team> owner = std::nullopt, std::uint8_t bias = 0) {
  return PoolAt{Pool{100, id, bias, owner}, at};
}

// One bot's decision with its inputs laid out for change. The red bot stands at the origin, its
// own full node 20 away and the blue node 10 away, so a pool closer than 10 is a detour and one
// beyond it is not. Tests adjust the fields and call run(), which can write to the record, so a
// second call sees what the first one decided.
struct Objective {
  MapDef map;
  std::vector<NodeAt> nodes{node(Team::Red, Vec3(0, 1, 20)), node(Team::Blue, Vec3(10, 1, 0))};
  std::vector<PoolAt> pools;
  ObjectiveBot bot{kBot, Team::Red, Vec3(0, 1, 0)};
  std::optional<BotObjective> record = BotObjective{.team = 0};
  const DuelHomeDefense* defense = nullptr;
  const DuelCover* cover = nullptr;
  std::function<bool(Team, const PoolAt&)> reachable = [](Team, const PoolAt&) { return true; };

  Destination run() {
    // An emptied record is passed as null, the case of a bot without memory of its goal. No team
    // limit and no actor list are given, so tests of those call choose_destination themselves.
    return choose_destination(bot, record ? &*record : nullptr, map, nodes, pools, nullptr, defense, cover,
                              reachable);
  }
};

}  // namespace

TEST(BotObjectives, NodeOrPool) {
  struct Case {
    const char* name;
    std::function<void(Objective&)> setup;
    std::optional<Vec3> want;
    bool to_pool;
  };
  // The node is 10 away, so the pool at 8 wins and the one at exactly 10 loses: a detour has to be
  // strictly nearer.
  const Case cases[] = {
      {"a nearer pool first", [](Objective& o) { o.pools = {pool(4, Vec3(0, 1, -8))}; }, Vec3(0, 1, -8), true},
      {"the node at equal distance", [](Objective& o) { o.pools = {pool(4, Vec3(0, 1, -10))}; }, Vec3(10, 1, 0),
       false},
      {"an own pool at 99 is still a detour",
       [](Objective& o) { o.pools = {pool(4, Vec3(0, 1, -8), Team::Red, 99)}; }, Vec3(0, 1, -8), true},
      {"an own full pool is not", [](Objective& o) { o.pools = {pool(4, Vec3(0, 1, -8), Team::Red, 100)}; },
       Vec3(10, 1, 0), false},
      {"an unreachable pool is not",
       [](Objective& o) {
         o.pools = {pool(4, Vec3(0, 1, -8))};
         o.reachable = [](Team, const PoolAt&) { return false; };
       },
       Vec3(10, 1, 0), false},
      {"equal pools: the smaller index",
       [](Objective& o) { o.pools = {pool(7, Vec3(0, 1, -8)), pool(3, Vec3(0, 1, 8))}; }, Vec3(0, 1, 8), true},
      {"a committed bot ignores pools and other nodes",
       [](Objective& o) {
         o.pools = {pool(4, Vec3(0, 1, -2))};
         o.nodes.push_back(node(Team::Yellow, Vec3(-30, 1, 0)));
         o.record->node_team = 2;
         o.record->node_home = 2;
       },
       Vec3(-30, 1, 0), false},
      {"a node at bias 0 is no target; home is full, so it guards",
       [](Objective& o) { o.nodes[1].node.bias = 0; }, std::nullopt, false},
      {"a node of a team out of play is no target", [](Objective& o) {
         o.nodes[1].node.team = Team::Yellow;
         o.nodes[1].node.id = 2;
       },
       Vec3(10, 1, 0), false},
  };
  for (const Case& c : cases) {
    Objective o;
    c.setup(o);
    const ActiveTeams red_blue = ActiveTeams::from_teams(std::vector{Team::Red, Team::Blue});
    // The case name decides whether the red and blue team limit applies, so renaming that case
    // changes what it tests.
    const bool limit = std::string(c.name).find("out of play") != std::string::npos;
    const Destination d = choose_destination(o.bot, &*o.record, o.map, o.nodes, o.pools, limit ? &red_blue : nullptr,
                                             nullptr, nullptr, o.reachable);
    if (c.want) {
      ASSERT_TRUE(d.steer_to) << c.name;
      // For the limited case the table's position only marks that a destination is expected. The
      // real one is (0, 1, 17): the red node at z 20 is full, so the bot guards 3 units towards
      // the origin.
      EXPECT_EQ(*d.steer_to, limit ? Vec3(0, 1, 17) : *c.want) << c.name;  // out of play: the guard point
    } else {
      EXPECT_FALSE(d.wants_bias) << c.name;
    }
    EXPECT_EQ(o.record->to_pool, c.to_pool) << c.name;
  }
}

TEST(BotObjectives, RollsCommitAndRelease) {
  const std::vector<NodeAt> nodes{node(Team::Red, Vec3(0, 1, 0)), node(Team::Blue, Vec3(30, 1, 0)),
                                  node(Team::Yellow, Vec3(-10, 1, 0))};
  // Every entity is reported at x -2: the yellow node is 8 away and the blue 32. The red node is
  // only 2 away but is the bot's own, so a commitment has to name team 2.
  auto at = [](Entity) -> std::optional<Vec3> { return Vec3(-2, 1, 0); };
  const Entity other{6, 0};
  struct Case {
    const char* name;
    PoolRoll roll;
    bool committed;
  };
  const Case cases[] = {
      {"its own successful roll on its pool", {kBot, 4, 7, true}, true},
      {"a failed roll", {kBot, 4, 0, false}, false},
      {"a roll that moved nothing", {kBot, 4, 0, true}, false},
      {"another pool", {kBot, 5, 7, true}, false},
      {"another player's roll", {other, 4, 7, true}, false},
  };
  for (const Case& c : cases) {
    // The record heads for pool 4 and has no committed node. A roll commits only when it belongs
    // to this bot, names pool 4, succeeded and moved more than 0; the other cases each break at
    // least one of these.
    BotObjectives records{{kBot, BotObjective{true, 4, 0, 0, kNoTeam}}};
    apply_pool_rolls(records, std::vector{c.roll}, nodes, nullptr, at);
    const BotObjective& r = records.at(kBot);
    EXPECT_EQ(r.node_team != kNoTeam, c.committed) << c.name;
    if (c.committed) {
      EXPECT_EQ(r.node_team, 2) << "the nearest enemy node: " << c.name;
      EXPECT_EQ(r.node_home, 2) << c.name;
      EXPECT_FALSE(r.to_pool) << c.name;
    }
  }

  struct NodeCase {
    const char* name;
    NodeRoll roll;
    bool released;
  };
  const NodeCase node_cases[] = {
      {"its own successful roll on its node", {kBot, 2, 3, true, true}, true},
      {"nothing moved", {kBot, 2, 0, true, true}, false},
      {"failed", {kBot, 2, 3, false, true}, false},
      {"another node", {kBot, 1, 3, true, true}, false},
      {"another player", {other, 2, 3, true, true}, false},
  };
  for (const NodeCase& c : node_cases) {
    // Now the record is committed to node 2, and release asks the same four things of a node roll;
    // otherwise the commitment stays.
    BotObjectives records{{kBot, BotObjective{false, 0, 0, 2, 2}}};
    apply_node_rolls(records, std::vector{c.roll});
    EXPECT_EQ(records.at(kBot).node_team == kNoTeam, c.released) << c.name;
  }

  // A committed node that falls is given up.
  BotObjectives records{{kBot, BotObjective{false, 0, 0, 1, 1}}};
  // The first call finds the blue node at bias 100 and keeps the commitment; only the drop to 0
  // ends it, so the two calls together show that standing nodes are left alone.
  std::vector<NodeAt> fallen = nodes;
  drop_lost_nodes(records, fallen);
  EXPECT_EQ(records.at(kBot).node_team, 1);
  fallen[1].node.bias = 0;
  drop_lost_nodes(records, fallen);
  EXPECT_EQ(records.at(kBot).node_team, kNoTeam);
}

TEST(BotObjectives, PoolDetourHoldsAgainstAFlippingNearest) {
  // The bot heads for pool 4 at distance 8; pool 7 lies on the other side. The node is 10 away.
  struct Case {
    const char* name;
    float other;              // distance of pool 7
    bool heading_for_4;       // the record already heads for pool 4
    std::uint8_t want;
  };
  // The margin is a quarter of the kept pool's distance: for 8 that puts the switch at 6, so a
  // rival at 6.1 is ignored and one at 5.9 wins. Without it, a bot moving between two nearly equal
  // pools could keep turning round.
  const Case cases[] = {
      {"slightly nearer: kept", 7.9f, true, 4},
      {"nearer, inside the margin: kept", 6.1f, true, 4},
      {"nearer by more than a quarter: switches", 5.9f, true, 7},
      {"no record of a detour: the nearest", 7.9f, false, 7},
  };
  for (const Case& c : cases) {
    Objective o;
    o.pools = {pool(4, Vec3(0, 1, -8)), pool(7, Vec3(0, 1, c.other))};
    o.record->to_pool = c.heading_for_4;
    o.record->pool = c.heading_for_4 ? 4 : 0;
    const Destination d = o.run();
    ASSERT_TRUE(d.steer_to) << c.name;
    EXPECT_EQ(d.steer_to->z, c.want == 4 ? -8.0f : c.other) << c.name;
    EXPECT_TRUE(o.record->to_pool) << c.name;
    EXPECT_EQ(o.record->pool, c.want) << c.name;
  }

  // The kept pool must still be a candidate: once full for the team, or unreachable, the nearest wins.
  for (const bool full : {true, false}) {
    Objective o;
    // Pool 7 at 7.9 is well inside the margin against 8, so a pool 4 still in the running would be
    // kept; the switch comes from its being full or unreachable.
    o.pools = {full ? pool(4, Vec3(0, 1, -8), Team::Red, 100) : pool(4, Vec3(0, 1, -8)), pool(7, Vec3(0, 1, 7.9f))};
    if (!full) o.reachable = [](Team, const PoolAt& p) { return p.pool.id != 4; };
    o.record->to_pool = true;
    o.record->pool = 4;
    o.run();
    EXPECT_EQ(o.record->pool, 7) << (full ? "full" : "unreachable");
  }

  // A pool farther than the node is no detour to keep: the choice is made as without a record.
  Objective o;
  // Pool 4 at 11 lies beyond the node at 10. Pool 7 at 9 is not a quarter nearer than 11, which
  // would need 8.25, so the margin alone would have held pool 4.
  o.pools = {pool(4, Vec3(0, 1, -11)), pool(7, Vec3(0, 1, 9))};
  o.record->to_pool = true;
  o.record->pool = 4;
  const Destination d = o.run();
  ASSERT_TRUE(d.steer_to);
  EXPECT_EQ(*d.steer_to, Vec3(0, 1, 9));
  EXPECT_EQ(o.record->pool, 7);
}

TEST(BotObjectives, TooFewPlayersForCaptures) {
  struct Case {
    const char* name;
    MapId map;
    std::size_t players;
    bool captures;
  };
  const Case cases[] = {
      {"one against one on the keep", MapId::VezuviroKeep, 2, false},
      {"three players on the glacier", MapId::DiderGlacier, 3, false},
      {"four players on the keep", MapId::VezuviroKeep, 4, true},
      {"the demo arena has no four-player rule", MapId::DemoArena, 2, true},
      {"nor the duel arena", MapId::DuelArena, 2, true},
  };
  for (const Case& c : cases) EXPECT_EQ(captures_possible(c.map, c.players), c.captures) << c.name;

  // Without captures the bot seeks the nearest living enemy: no pool, no node, no bias.
  const std::vector<SupportActor> actors{
      {kBot, Team::Red, Vec3(0, 1, 0), Health{100.0f, 100.0f}},
      {Entity{8, 0}, Team::Blue, Vec3(0, 1, 30), Health{100.0f, 100.0f}},
      {Entity{9, 0}, Team::Blue, Vec3(5, 1, 0), Health{0.0f, 100.0f}},  // dead
      {Entity{7, 0}, Team::Red, Vec3(1, 1, 0), Health{100.0f, 100.0f}},   // a team mate
  };
  // The living blue enemy is 30 away, while the pool at 2 or the blue node at 10 would normally
  // win. The dead enemy at 5 and the team mate at 1 must not attract the bot either.
  Objective o;
  o.pools = {pool(4, Vec3(0, 1, -2))};
  o.record->to_pool = true;
  o.record->pool = 4;
  // Passing the actor list is what switches to hunting enemies; calls without it choose among
  // nodes and pools.
  Destination d = choose_destination(o.bot, &*o.record, o.map, o.nodes, o.pools, nullptr, nullptr, nullptr,
                                     o.reachable, std::span<const SupportActor>(actors));
  ASSERT_TRUE(d.steer_to);
  EXPECT_EQ(*d.steer_to, Vec3(0, 1, 30));
  EXPECT_FALSE(d.wants_bias);
  EXPECT_FALSE(o.record->to_pool);
  // Beside the enemy it stands and fights; with no enemy alive it stands still.
  o.bot.position = Vec3(0, 1, 28);
  d = choose_destination(o.bot, &*o.record, o.map, o.nodes, o.pools, nullptr, nullptr, nullptr, o.reachable,
                         std::span<const SupportActor>(actors));
  EXPECT_FALSE(d.steer_to);
  EXPECT_FALSE(d.wants_bias);
  // With first(1) only the bot itself is left in the list, so no enemy remains to seek.
  d = choose_destination(o.bot, &*o.record, o.map, o.nodes, o.pools, nullptr, nullptr, nullptr, o.reachable,
                         std::span<const SupportActor>(actors).first(1));
  EXPECT_FALSE(d.steer_to);
  EXPECT_FALSE(d.wants_bias);
  // A home guard still guards its full node.
  o.bot.home_guard = true;
  d = choose_destination(o.bot, nullptr, o.map, o.nodes, o.pools, nullptr, nullptr, nullptr, o.reachable,
                         std::span<const SupportActor>(actors));
  ASSERT_TRUE(d.steer_to);
  EXPECT_EQ(*d.steer_to, Vec3(0, 1, 17));
}

TEST(BotObjectives, HomeAndGuard) {
  // Every enemy node down: home. A full own node is guarded 3 units towards the world origin.
  Objective o;
  o.record.reset();
  o.nodes = {node(Team::Red, Vec3(0, 1, 20)), node(Team::Blue, Vec3(10, 1, 0), 0)};
  o.bot.position = Vec3(0, 1, 0);
  Destination d = o.run();
  ASSERT_TRUE(d.steer_to);
  const Vec3 guard = *d.steer_to;
  EXPECT_NEAR(std::hypot(guard.x, guard.z - 20.0f), 3.0f, 1e-4f);
  EXPECT_FALSE(d.wants_bias);

  // Standing on the guard point: still, and no biasing.
  o.bot.position = guard;
  d = o.run();
  EXPECT_FALSE(d.steer_to);
  EXPECT_FALSE(d.wants_bias);

  // The angle comes from the entity: identifiers 5 apart share it.
  const MapDef map;
  // 7 and 2 leave the same rest on division by 5 and so share an angle, while 3 leaves another.
  const Entity a{7, 0}, b{2, 0}, c{3, 0};
  EXPECT_EQ(guard_point(map, Vec3(0, 1, 20), a), guard_point(map, Vec3(0, 1, 20), b));
  EXPECT_NE(guard_point(map, Vec3(0, 1, 20), a), guard_point(map, Vec3(0, 1, 20), c));
  // A node at the origin guards towards -z.
  const Entity angle0 = Entity::from_bits(5);
  // The origin offers no direction towards itself, hence the fixed -z; bits of 5 leave rest 0, so
  // no turn is added and the result is exact.
  EXPECT_EQ(guard_point(map, Vec3(0, 1, 0), angle0), Vec3(0, 1, -3));

  // A damaged own node is the destination, to restore it.
  o.nodes[0].node.bias = 60;
  // Offsets of 2 and 1 on the axes are within reach of the node, so the bot stops and restores it,
  // whereas a full node would have sent it to the guard point.
  o.bot.position = Vec3(2, 1, 21);
  d = o.run();
  EXPECT_FALSE(d.steer_to);
  EXPECT_TRUE(d.wants_bias);

  // Home guards never attack.
  o.nodes[1].node.bias = 100;
  o.nodes[0].node.bias = 100;
  o.bot.home_guard = true;
  // One unit from the full enemy node an ordinary bot would stop and bias it; the guard flag sends
  // this one back to the 3-unit ring around its own node.
  o.bot.position = Vec3(9, 1, 0);
  d = o.run();
  EXPECT_FALSE(d.wants_bias);
  ASSERT_TRUE(d.steer_to);
  EXPECT_NEAR(std::hypot(d.steer_to->x, d.steer_to->z - 20.0f), 3.0f, 1e-4f);

  // Without an own node: stand.
  o.nodes.erase(o.nodes.begin());
  o.bot.home_guard = false;
  o.nodes[0].node.bias = 0;
  d = o.run();
  EXPECT_FALSE(d.steer_to);
  EXPECT_FALSE(d.wants_bias);
}

TEST(BotObjectives, Arrival) {
  struct Case {
    Vec3 offset;
    bool pool_on_grid;
    bool arrived;
  };
  // For a pool on the grid the box is half-open, from -2 up to but not including 2 on x and z, and
  // a height gap of 1.19 is accepted. Otherwise it reaches 2.2 to each side, edge included, and
  // height matters: a gap of 1.1875 still counts, 1.19 does not.
  const Case cases[] = {
      {Vec3(1.99f, 0, -2), true, true},   {Vec3(2, 0, 0), true, false},     {Vec3(-2, 0, -2), true, true},
      {Vec3(2.2f, 0, -2.2f), false, true}, {Vec3(2.21f, 0, 0), false, false}, {Vec3(0, 1.19f, 0), false, false},
      {Vec3(0, 1.19f, 0), true, false},   {Vec3(0, -1.1875f, 0), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arrived(Vec3(5, 1, 5) + c.offset, Vec3(5, 1, 5), c.pool_on_grid), c.arrived)
        << c.offset.x << ", " << c.offset.y << ", " << c.offset.z;
  }
}

TEST(BotObjectives, GoalChangeAbandonsTheChannel) {
  struct Case {
    const char* name;
    BiasTarget channel;
    bool pool_nearer;
    bool reset;
  };
  const Case cases[] = {
      {"channel on the node it still heads for", BiasTarget::Nexus{1, Team::Blue}, false, false},
      {"channel on its old node, now a pool", BiasTarget::Nexus{1, Team::Blue}, true, true},
      {"channel on the pool it heads for", BiasTarget::Earthnode{4}, true, false},
      {"channel on another pool", BiasTarget::Earthnode{3}, true, true},
      {"channel on another node", BiasTarget::Nexus{2, Team::Yellow}, false, true},
  };
  for (const Case& c : cases) {
    Objective o;
    // The node is 10 away, so a pool at 3 becomes the goal and one at 30 does not. The channel is
    // given up when its target is not that goal.
    o.pools = {pool(4, Vec3(0, 1, c.pool_nearer ? -3 : -30))};
    BiasChannel channel;
    channel.target = c.channel;
    o.bot.channel = &channel;
    EXPECT_EQ(o.run().reset_channel, c.reset) << c.name;
    o.record.reset();
    EXPECT_FALSE(o.run().reset_channel) << "without a record: " << c.name;
  }
}

TEST(BotObjectives, DuelOverrides) {
  DuelHomeDefense defense;
  defense.entries[kBot] = HomeDefenseEntry{Entity{100, 0}, Vec3(0, 1, 20), 0, Team::Red, Team::Red};
  DuelCover cover;
  cover.entries[kBot] = DuelCoverEntry{CoverSpot{1, Vec3(9, 1, -9)}, Entity{101, 0}, Entity{7, 0}, Vec3(10, 1, 0),
                                       Team::Red, 0};
  struct Case {
    const char* name;
    bool defending;
    bool casting;
    Vec3 cover_goal;
    std::optional<Vec3> want;
  };
  const Case cases[] = {
      {"home defence goes straight to the node", true, false, Vec3(10, 1, 0), Vec3(0, 1, 20)},
      {"cover for this node: the spot", false, false, Vec3(10, 1, 0), Vec3(9, 1, -9)},
      {"in cover while casting: stand", false, true, Vec3(10, 1, 0), std::nullopt},
      {"cover chosen for another goal: the node", false, false, Vec3(10, 1, 0.5f), Vec3(10, 1, 0)},
  };
  for (const Case& c : cases) {
    Objective o;
    o.record.reset();
    o.defense = c.defending ? &defense : nullptr;
    // The stored goal has to equal the chosen node's position: 0.5 off on z is enough for the
    // entry to be ignored.
    cover.entries[kBot].goal = c.cover_goal;
    // Cover is supplied in each case, so the first one also shows home defence taking precedence
    // over a matching cover spot.
    o.cover = &cover;
    o.bot.casting = c.casting;
    const Destination d = o.run();
    EXPECT_EQ(d.steer_to, c.want) << c.name;
    EXPECT_FALSE(d.wants_bias) << c.name;
  }
}

TEST(BotObjectives, PoolReachability) {
  // Two open halves split by a solid column; red spawns on the left.
  std::vector<TileCell> wall;
  for (int r = 0; r < 8; ++r) wall.push_back({4, r});
  MapDef map;
  map.id = MapId::VezuviroKeep;
  map.grid = fixtures::grid_from(fixtures::open_rows(10, 8, wall));
  map.spawns[0] = Vec3(3, 1, 3);
  PoolViabilityCache cache;
  std::optional<NavGraph> graph;
  struct Case {
    const char* name;
    Vec3 pool;
    bool reachable;
  };
  const Case cases[] = {
      {"same side", Vec3(5, 1, 13), true},
      {"same tile", Vec3(3.5f, 1, 3.5f), true},
      {"across the wall", Vec3(15, 1, 7), false},
      {"outside the grid", Vec3(-5, 1, 7), false},
      {"not finite", Vec3(fixtures::kNaN, 1, 7), false},
  };
  // These cases share pool id 1 and one cache, so an answer for other end points must not be
  // reused from the case before.
  for (const Case& c : cases)
    EXPECT_EQ(pool_reachable(cache, graph, map, Team::Red, 1, c.pool), c.reachable) << c.name;
  // The answer is remembered for its end points; moving one asks again.
  cache[1] = PoolViability{Vec3(15, 1, 7), map.spawns[0], true};
  EXPECT_TRUE(pool_reachable(cache, graph, map, Team::Red, 1, Vec3(15, 1, 7)));
  map.spawns[0] = Vec3(3, 1, 5);
  EXPECT_FALSE(pool_reachable(cache, graph, map, Team::Red, 1, Vec3(15, 1, 7)));
  // Without a grid every pool counts as reachable.
  map.grid.reset();
  // Pool 2 has no cached answer, so the result comes from the absent grid.
  EXPECT_TRUE(pool_reachable(cache, graph, map, Team::Red, 2, Vec3(15, 1, 7)));
}
