/*
 * Registers the steps that turn the player's choices into a match on entering InGame. They share
 * one MatchPlan resource, which is created anew and then adjusted in turn for the duel, solo play
 * and the active teams, while MapDef is replaced beside it. Order matters, since later steps read
 * what earlier ones wrote. The plugin also adds per-frame arena systems, the spellbook sync in the
 * fixed step, the projectile clean-up on leaving, and two observers.
 */
#include "client/match/match_setup.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <vector>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/match/arena/arena_looks.hpp"
#include "client/match/arena/arena_scene.hpp"
#include "client/match/duel_offline.hpp"
#include "client/match/arena/grid_extras.hpp"
#include "client/match/arena/nexus.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "client/match/solo.hpp"
#include "client/match/spellbook_sync.hpp"
#include "client/match/team_spawn.hpp"
#include "engine/app/state.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/match.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

using namespace engine;
using sim::Team;

namespace match_setup {

void reset_match(ecs::Commands commands, ecs::Res<sim::Difficulty> difficulty) {
  MatchPlan plan;
  sim::apply_start_knobs(plan.setup);
  plan.setup.difficulty = *difficulty;
  // Replacing the whole plan drops what the last match left in it, such as its duel. The following
  // steps borrow the plan, so this insert must be applied before they run.
  commands.insert_resource(std::move(plan));
}

void apply_chosen_map(ecs::Res<ChosenMap> chosen, ecs::ResMut<sim::MapDef> map,
                      std::optional<ecs::Res<ArenaOverride>> stand_in) {
  const sim::MapId id = chosen->value;
  if (stand_in && (*stand_in)->map.id == id) {
    map = (*stand_in)->map;
  } else if (arena_looks(id).rebuilt_on_entry || id != map.read().id) {
    // An unchanged arena is normally kept as it is, but one marked rebuilt_on_entry is loaded
    // afresh, so changes made to its MapDef during a match do not carry over.
    map = sim::map_def(id);
  }
  spdlog::info("match: arena = {}", sim::map_id_name(map.read().id));
}

std::array<Team, 2> two_teams(Team local, std::optional<Team> opponent) {
  // An opponent equal to the local team counts as not chosen. The fallback wraps round: local team
  // 2 gets team 0.
  if (opponent && *opponent != local) return {local, *opponent};
  return {local, static_cast<Team>((static_cast<std::uint8_t>(local) + 1) % 3)};
}

void configure_teams(ecs::Res<sim::MapDef> map, std::optional<ecs::Res<SoloMode>> solo,
                     std::optional<ecs::Res<ConnectRequest>> online, MatchKnobs knobs, ecs::ResMut<MatchPlan> plan) {
  std::vector<Team> teams(std::begin(sim::kTeams), std::end(sim::kTeams));
  if (online) {
    // The server decides.
  } else if (!solo && sim::is_duel_arena(map->id)) {
    spdlog::info("duel: team, team-size and opponent choices are ignored — the duel is 1v1");
  } else {
    // Solo on the duel arena comes here too, so its team choices count. A team count other than 2
    // leaves all three teams in.
    if (knobs.teams->value == 2) {
      const auto pair = two_teams(knobs.team->value, knobs.opponent->value);
      teams = {pair[0], pair[1]};
    }
    const sim::ActiveTeams active = sim::ActiveTeams::from_teams(teams);
    std::vector<Team> listed;
    // Lists the teams in kTeams order for the log; the plan itself keeps the local team first in a
    // two-team match.
    for (Team t : sim::kTeams)
      if (active.contains(t)) listed.push_back(t);
    spdlog::info("match: teams [{}], {} per team, local {}, passive opponents {}", fmt::join(listed, ", "),
                 knobs.size->value, knobs.team->value, knobs.passive->value);
  }
  plan->setup.teams = std::move(teams);
}

}  // namespace match_setup

void MatchSetupPlugin::build(app::App& app) const {
  init_match_choices(app);
  // Each step sees what the one before it left; the arena, the Nexus visuals and the players last.
  app.add_systems(app::OnEnter(AppState::InGame),
                  app::chain(match_setup::reset_match, match_setup::apply_chosen_map, duel_offline::configure,
                             solo::configure, match_setup::configure_teams,
                             app::group(match_setup::setup_arena, match_setup::spawn_nodes, match_setup::spawn_avatars))
                      .in_set(ClientSet::Match));
  app.add_systems(app::Update, app::group(flicker_torches, hide_nodeless_nexus)
                                   .in_set(ClientSet::Match)
                                   .run_if(app::in_state(AppState::InGame)));
  // Placed before the Ai set, so the sync is done by the time that set runs in the same fixed
  // step.
  app.add_systems(app::FixedUpdate,
                  app::system(sync_spellbook)
                      .in_set(ClientSet::Match)
                      .before(sim::SimSet::Ai)
                      .run_if(app::in_state(AppState::InGame)));
  app.add_systems(app::OnExit(AppState::InGame),
                  app::system(match_setup::despawn_projectiles).in_set(ClientSet::Match));
  app.add_observer(tint_scene_materials);
  app.add_observer(attach_pool_materials);
}

}  // namespace brindlemar::client
