/*
 * Builds match setups and turns them into entities and resources. duel_setup fills a MatchSetup
 * from a duel configuration; setup_match queues nodes, pools and players through Commands, then
 * the resources. The World overload supplies the commands and flushes them before it returns,
 * while a caller of the Commands overload has to let them be applied.
 */
#include "sim/match_setup.hpp"

#include <utility>

#include "sim/bots/spawn.hpp"
#include "sim/components.hpp"
#include "sim/pools.hpp"

namespace brindlemar::sim {

std::vector<Team> duel_nodes(const DuelConfig& config) {
  std::vector<Team> nodes;
  // Walking kTeams gives a fixed order whatever the order in the config, and one node even if both
  // entries name the same team.
  for (Team t : kTeams)
    if (config.all_nodes || t == config.teams[0] || t == config.teams[1]) nodes.push_back(t);
  return nodes;
}

MatchSetup duel_setup(const DuelConfig& config) {
  MatchSetup setup;
  setup.map = map_def(config.map);
  setup.time_limit = config.time_limit;
  setup.difficulty = config.difficulty;
  setup.nodes = duel_nodes(config);
  // A set duel makes setup_match insert the duel resources. Players, seed and teams keep their
  // MatchSetup defaults here.
  setup.duel = config;
  return setup;
}

MatchEntities setup_match(engine::ecs::Commands& commands, MatchSetup setup) {
  MatchEntities spawned;
  for (Team t : setup.nodes) spawned.nodes.push_back(spawn_team_node(commands, setup.map, t));
  if (setup.pools) spawned.pools = spawn_map_pools(commands, setup.map);
  std::vector<engine::ecs::Entity>& players = spawned.players;
  players.reserve(setup.players.size());
  // Ids are collected in the order of setup.players, so index i in the result is player i of the
  // setup. The reference is mutable because the loadout is moved out.
  for (MatchPlayer& p : setup.players) {
    auto e = p.bot ? bots::spawn_bot(commands, bots::BotSpawn{p.spawn, p.bot->home_guard, p.bot->passive})
                   : spawn_player(commands, p.spawn);
    if (p.loadout) {
      e.insert(std::move(p.loadout->book)).insert(std::move(p.loadout->equipped));
      e.insert(CastIntent{Vec3(0.0f), p.loadout->slot, false});
    }
    if (p.duel_seat) e.insert(DuelSlot{*p.duel_seat});
    players.push_back(e.id());
  }

  commands.insert_resource(MatchState{MatchPhase::Running{}, 0.0f, setup.time_limit});
  commands.insert_resource(SimRng::from_seed(setup.seed));
  commands.insert_resource(ActiveTeams::from_teams(setup.teams));
  commands.insert_resource(setup.difficulty);
  if (setup.duel) {
    commands.insert_resource(DuelScore{{0, 0}, setup.duel->teams});
    commands.insert_resource(*setup.duel);
    commands.insert_resource(DuelPhase{DuelPhase::Waiting});
  } else {
    // A later match must not see the duel state of an earlier one.
    commands.remove_resource<DuelConfig>();
    commands.remove_resource<DuelPhase>();
    commands.remove_resource<DuelScore>();
  }
  // Last: the spawns above read it.
  commands.insert_resource(std::move(setup.map));
  return spawned;
}

MatchEntities setup_match(engine::ecs::World& world, MatchSetup setup) {
  engine::ecs::Commands commands(world, world.commands());
  auto spawned = setup_match(commands, std::move(setup));
  // Applies the queued spawns and resources, so the caller can read them through the returned ids
  // at once.
  world.flush();
  return spawned;
}

}  // namespace brindlemar::sim
