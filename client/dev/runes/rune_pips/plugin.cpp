/*
 * Wires the pip systems into the app, creating their shared ledger first because they fetch it
 * without checking that it exists.
 */
#include "client/dev/runes/rune_pips/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/dev/runes/rune_pips/pips.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client {

using namespace engine;

void RunePipPlugin::build(app::App& app) const {
  using rune_pips::RunePipSystems;
  app.init_resource<rune_pips::Ledger>();
  // Chained so that a root spawned by attach is looked at by validate, and a stale one removed by
  // cleanup, within the same update.
  app.configure_sets(app::Update,
                     app::sets(RunePipSystems::Attach, RunePipSystems::Validate, RunePipSystems::Cleanup).chain());
  app.add_systems(app::Update, app::system(rune_pips::attach).in_set(RunePipSystems::Attach).in_set(ClientSet::DevTools),
                  app::system(rune_pips::validate).in_set(RunePipSystems::Validate).in_set(ClientSet::DevTools),
                  app::system(rune_pips::cleanup).in_set(RunePipSystems::Cleanup).in_set(ClientSet::DevTools));
  app.add_systems(app::OnExit(AppState::InGame), app::system(rune_pips::clear).in_set(ClientSet::DevTools));
}

}  // namespace brindlemar::client
