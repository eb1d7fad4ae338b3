#include "sim/sim_plugin.hpp"

#include "sim/bias.hpp"
#include "sim/bots.hpp"
#include "sim/bots/plugin.hpp"
#include "sim/combat.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/runes.hpp"
#include "sim/status.hpp"
#include "sim/step_order.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim {

void SimPlugin::build(engine::app::App& app) const {
  using namespace engine::app;

  // Replaced, whatever step the app configured before.
  Time<Fixed> fixed;
  fixed.set_timestep_ns(kFixedStepNs);
  app.insert_resource(fixed);

  // Replaced: the chosen arena is applied by match set-up after this plugin.
  app.insert_resource(map_def(MapId::DemoArena));
  // Kept when the app placed them first.
  app.init_resource<Difficulty>();
  app.init_resource<ActiveTeams>();

  register_player_components(app);

  // The modules' resources and messages, in this order.
  app.add_plugins(combat::plugin);
  app.add_plugins(status::plugin);
  app.add_plugins(nodes::plugin);
  app.add_plugins(pools::plugin);
  app.init_resource<ReadyBias>();
  app.add_plugins(bots::plugin);
  app.init_resource<WallGeometry>();
  app.add_plugins(runes::plugin);

  add_step_systems(app);
}

}  // namespace brindlemar::sim
