#include "sim/sim_plugin.hpp"

#include <iterator>

#include "sim/bias.hpp"
#include "sim/bots.hpp"
#include "sim/bots/plugin.hpp"
#include "sim/combat.hpp"
#include "sim/components.hpp"
#include "sim/duel.hpp"
#include "sim/level.hpp"
#include "sim/map/map_def.hpp"
#include "sim/movement.hpp"
#include "sim/nav.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/runes.hpp"
#include "sim/sets.hpp"
#include "sim/status.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim {

void SimPlugin::build(engine::app::App& app) const {
  using namespace engine::app;

  // Replaced, whatever step the app configured before.
  Time<Fixed> fixed;
  fixed.set_timestep_ns(kFixedStepNs);
  app.insert_resource(fixed);

  app.configure_sets(FixedUpdate,
                     sets(SimSet::Ai, SimSet::Input, SimSet::Movement, SimSet::Combat, SimSet::Cleanup).chain());
  // The schedule orders set members pairwise, so a set without members would break the chain around
  // it; order every set before every later one as well.
  for (std::size_t i = 0; i + 2 < std::size(kSimSets); ++i)
    for (std::size_t j = i + 2; j < std::size(kSimSets); ++j)
      app.configure_sets(FixedUpdate, set(kSimSets[i]).before(kSimSets[j]));

  // Replaced: the chosen arena is applied by match set-up after this plugin.
  app.insert_resource(map_def(MapId::DemoArena));
  // Kept when the app placed them first.
  app.init_resource<Difficulty>();
  app.init_resource<ActiveTeams>();

  register_player_components(app);

  // Module plugins, in this order: movement, combat, status, level, nodes, pools.
  app.add_plugins(movement::plugin);
  // The navigation terrain of each new arena is ready before the first rule of its first step.
  app.add_plugins(nav::plugin);
  app.add_plugins(combat::plugin);
  app.add_plugins(status::plugin);
  app.add_plugins(level::plugin);
  app.add_plugins(nodes::plugin);
  app.add_plugins(pools::plugin);

  app.init_resource<ReadyBias>();
  app.add_systems(FixedUpdate, system(bias::advance)
                                   .in_set(SimSet::Input)
                                   .after(EnforceStun{})
                                   .before(nodes::bias_attempts)
                                   .before(CastSpells{}));

  app.add_plugins(bots::plugin);

  app.init_resource<WallGeometry>();
  // Bots see the walls of the end of the last step; movement sees those this step's casts conjured.
  app.add_systems(FixedUpdate, system(walls::refresh_geometry).in_set(SimSet::Ai).in_set(WallsForAi{}));
  app.add_systems(FixedUpdate, system(walls::refresh_geometry)
                                   .in_set(SimSet::Input)
                                   .in_set(WallsForMovement{})
                                   .after(CastSpells{}));
  app.add_systems(FixedUpdate, system(walls::wall_lifecycle).in_set(SimSet::Cleanup));

  app.add_plugins(runes::plugin);

  // Every app carries the duel systems; they run only while a duel is configured. DuelPlugin asks for
  // them too, and the plugin is added once.
  app.add_plugins(DuelSystemsPlugin{});
}

}  // namespace brindlemar::sim
