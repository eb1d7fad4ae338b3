/*
 * Inserts a default-constructed NifEffects at build time and leaves the loading to a system in
 * Startup.
 */
#include "client/nif_effect/plugin.hpp"

#include "client/nif_effect/library.hpp"

namespace brindlemar::client {

void NifEffectPlugin::build(engine::app::App& app) const {
  app.insert_resource(nif_effect::NifEffects{});
  app.add_systems(engine::app::Startup, nif_effect::load_nif_effects);
}

}  // namespace brindlemar::client
