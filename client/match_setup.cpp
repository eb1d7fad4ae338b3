/*
 * Sets up a match on each entry into InGame. The chain runs reset_match first, then puts the
 * chosen arena into MapDef, and then builds the arena scene and the players from it. spawn_avatars
 * gathers map, seed, limit and choices into one MatchSetup and hands it to the simulation.
 */
#include "client/match_setup.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>

#include "client/app_state.hpp"
#include "client/arena_scene.hpp"
#include "sim/match.hpp"
#include "sim/match_setup.hpp"

namespace brindlemar::client {

using namespace engine;

namespace match_setup {

void apply_chosen_map(ecs::Res<ChosenMap> chosen, ecs::ResMut<sim::MapDef> map) {
  const sim::MapId id = chosen->value;
  // Compares through read() first, so an unchanged arena leaves the resource unwritten.
  if (id == sim::MapId::DiderGlacier || id != map.read().id) map = sim::map_def(id);
  spdlog::info("match: arena = {}", sim::map_id_name(map.read().id));
}

void spawn_avatars(ecs::Commands commands, ecs::Res<sim::MapDef> map, ecs::Res<sim::MatchState> state,
                   ecs::Res<sim::Difficulty> difficulty, ecs::Res<ChosenTeam> team, ecs::Res<ChosenClass> class_kind,
                   ecs::Res<ChosenLevel> level) {
  sim::MatchSetup setup;
  setup.map = *map;
  // The seed reset_match drew: BRINDLEMAR_SEED, else the clock.
  const char* seed_text = std::getenv("BRINDLEMAR_SEED");
  // Text that seed_from_text cannot read falls back to the clock just like an unset variable.
  const auto seed = seed_text ? sim::seed_from_text(seed_text) : std::nullopt;
  setup.seed = seed ? *seed : sim::clock_seed(std::chrono::system_clock::now());
  setup.time_limit = state->limit;
  setup.difficulty = *difficulty;
  sim::MatchPlayer local;
  local.spawn.team = team->value;
  local.spawn.class_kind = class_kind->value;
  local.spawn.level = level->value;
  // The team's enum value is the index, so the spawns must be stored in the order of sim::Team.
  local.spawn.position = map->spawns[static_cast<std::size_t>(team->value)];
  setup.players.push_back(local);
  const auto players = sim::setup_match(commands, std::move(setup));
  // The front entry is taken as the local player, so that player must stay the first one pushed.
  commands.entity(players.front()).insert(LocalPlayer{}).insert(app::StateScoped<AppState>{AppState::InGame});
}

}  // namespace match_setup

void MatchSetupPlugin::build(app::App& app) const {
  init_match_choices(app);
  // Each step sees what the one before it inserted; the arena and the players come last.
  app.add_systems(app::OnEnter(AppState::InGame),
                  app::chain(sim::reset_match, match_setup::apply_chosen_map,
                             app::group(match_setup::setup_arena, match_setup::spawn_avatars)));
}

}  // namespace brindlemar::client
