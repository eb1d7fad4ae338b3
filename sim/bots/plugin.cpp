#include "sim/bots/plugin.hpp"

#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/ghost.hpp"
#include "sim/bots/think.hpp"
#include "sim/nodes.hpp"
#include "sim/sets.hpp"

namespace brindlemar::sim::bots {

void plugin(engine::app::App& app) {
  using engine::app::FixedUpdate;
  using engine::app::system;
  app.init_resource<DuelCover>();
  app.init_resource<DuelHomeDefense>();
  app.add_systems(FixedUpdate, system(update_duel_cover)
                                   .in_set(SimSet::Ai)
                                   .after(update_duel_home_defense)
                                   .after(WallsForAi{})
                                   .before(bot_think));
  app.add_systems(FixedUpdate, system(update_duel_home_defense).in_set(SimSet::Ai).before(bot_think));
  app.add_systems(FixedUpdate, system(bot_think).in_set(SimSet::Ai).after(WallsForAi{}).run_if(match_not_ended));
  app.add_systems(FixedUpdate, system(ghost_return)
                                   .in_set(SimSet::Ai)
                                   .after(bot_think)
                                   .after(WallsForAi{})
                                   .run_if(match_not_ended));
}

}  // namespace brindlemar::sim::bots
