#pragma once
// Turning the match choices into a match each time the app enters InGame: a fresh match clock and
// generator, the chosen arena, its scene and the players.
#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"
#include "client/match_choices.hpp"
#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {

struct MatchSetupPlugin {
  void build(engine::app::App& app) const;
};

namespace match_setup {

// Replaces MapDef with the chosen arena, unless the same arena (other than the glacier) is chosen
// again.
void apply_chosen_map(engine::ecs::Res<ChosenMap> chosen, engine::ecs::ResMut<sim::MapDef> map);

// The match through the rules' one set-up, on the chosen arena with the clock reset_match gave it:
// the Nexus nodes, the pools and, for now, only the local player at its team's spawn site.
void spawn_avatars(engine::ecs::Commands commands, engine::ecs::Res<sim::MapDef> map,
                   engine::ecs::Res<sim::MatchState> state, engine::ecs::Res<sim::Difficulty> difficulty,
                   engine::ecs::Res<ChosenTeam> team, engine::ecs::Res<ChosenClass> class_kind,
                   engine::ecs::Res<ChosenLevel> level);

}  // namespace match_setup

}  // namespace brindlemar::client
