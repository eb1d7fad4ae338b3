#pragma once
// Turning the match choices into a match each time the app enters InGame. One chain of steps fills
// the MatchPlan: a fresh clock limit and seed, the chosen arena, the offline duel or solo adjustments,
// the active teams. Then, unordered, the arena scene, the Nexus visuals, and the players, which start
// the match through the rules' one set-up with the plan.
#include <array>
#include <optional>

#include "client/base/connect_request.hpp"
#include "client/base/match_choices.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"
#include "sim/match_setup.hpp"

namespace brindlemar::client {

struct MatchSetupPlugin {
  void build(engine::app::App& app) const;
};

// Resource: the match being set up; each step of the chain fills in its part, and spawn_avatars adds
// the roster and hands it to the rules' set-up.
struct MatchPlan {
  sim::MatchSetup setup;
};

// Resource: an arena that stands in for the chosen one when their ids agree (a developer run's
// candidate terrain, with its own grid and sites).
struct ArenaOverride {
  sim::MapDef map;
};

namespace match_setup {

// A new plan: the clock limit and seed knobs of the environment, the chosen difficulty.
void reset_match(engine::ecs::Commands commands, engine::ecs::Res<sim::Difficulty> difficulty);

// Replaces MapDef with the chosen arena (the override when it stands for it), unless the same arena
// other than the glacier is chosen again.
void apply_chosen_map(engine::ecs::Res<ChosenMap> chosen, engine::ecs::ResMut<sim::MapDef> map,
                      std::optional<engine::ecs::Res<ArenaOverride>> stand_in);

// The two teams of a two-team match: the local one and its opponent, which is the team after the local
// one when none other is chosen.
std::array<sim::Team, 2> two_teams(sim::Team local, std::optional<sim::Team> opponent);

// All three teams online and in the offline duel; else the two chosen ones when two are asked for.
void configure_teams(engine::ecs::Res<sim::MapDef> map, std::optional<engine::ecs::Res<SoloMode>> solo,
                     std::optional<engine::ecs::Res<ConnectRequest>> online, MatchKnobs knobs,
                     engine::ecs::ResMut<MatchPlan> plan);

}  // namespace match_setup

}  // namespace brindlemar::client
