/*
 * Registers the duel cover and home defense resources with the app it is given.
 */
#include "sim/bots/plugin.hpp"

#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"

namespace brindlemar::sim::bots {

void plugin(engine::app::App& app) {
  app.init_resource<DuelCover>();
  app.init_resource<DuelHomeDefense>();
}

}  // namespace brindlemar::sim::bots
