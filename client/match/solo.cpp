/*
 * Takes the duel back out of the match plan when solo is chosen, leaving all three teams' nodes
 * and the default clock, and ends solo on leaving InGame.
 */
#include "client/match/solo.hpp"

#include <spdlog/spdlog.h>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/match/match_setup.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client {

namespace solo {

void configure(std::optional<engine::ecs::Res<SoloMode>> solo, engine::ecs::ResMut<MatchPlan> plan) {
  // A duel in the plan means the duel arena without a server. duel_offline::configure must
  // therefore have run already; run later, it would put the duel back.
  if (!solo || !plan.read().setup.duel) return;
  sim::MatchSetup& setup = plan->setup;
  setup.duel.reset();
  setup.nodes = {sim::Team::Red, sim::Team::Blue, sim::Team::Yellow};
  setup.time_limit = sim::kDefaultMatchLimitSecs;
  spdlog::info("solo: playing the Duel Arena without the duel rules");
}

void clear_solo(engine::ecs::Commands commands) { commands.remove_resource<SoloMode>(); }

}  // namespace solo

void SoloPlugin::build(engine::app::App& app) const {
  app.add_systems(engine::app::OnExit(AppState::InGame),
                  engine::app::system(solo::clear_solo).in_set(ClientSet::Match));
}

}  // namespace brindlemar::client
