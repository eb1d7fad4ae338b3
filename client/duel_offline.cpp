/*
 * Turns the match plan into a one-against-one duel when play is offline on the duel arena, and
 * clears the duel otherwise. The rules are built first, with the chosen level held to 1..30, and
 * the plan's time limit and nodes are then taken from them so that they agree.
 */
#include "client/duel_offline.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "client/match_setup.hpp"

namespace brindlemar::client::duel_offline {

sim::DuelConfig offline_duel(std::uint8_t chosen_level) {
  sim::DuelConfig config;
  config.score_limit = 5;
  config.time_limit = sim::kDefaultMatchLimitSecs;
  config.all_nodes = false;
  config.teams = {sim::Team::Red, sim::Team::Blue};
  config.fill_bots = false;  // match set-up seats the bot itself
  config.difficulty = sim::Difficulty::Hard;
  config.map = sim::MapId::DuelArena;
  config.slots = 2;
  config.level = std::clamp<std::uint8_t>(chosen_level, 1, 30);
  return config;
}

void configure(engine::ecs::Res<sim::MapDef> map, engine::ecs::Res<ChosenLevel> level,
               std::optional<engine::ecs::Res<ConnectRequest>> online, engine::ecs::ResMut<MatchPlan> plan) {
  sim::MatchSetup& setup = plan->setup;
  // The plan may still hold a duel from before, so it is cleared.
  if (online || map->id != sim::MapId::DuelArena) {
    setup.duel.reset();
    return;
  }
  const sim::DuelConfig config = offline_duel(level->value);
  setup.time_limit = config.time_limit;
  setup.nodes = sim::duel_nodes(config);
  setup.duel = config;
  spdlog::info("duel (offline): 1v1 vs one bot at level {} — first to 5 kills or the node rule", config.level);
}

}  // namespace brindlemar::client::duel_offline
