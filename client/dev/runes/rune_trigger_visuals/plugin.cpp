/*
 * Schedules the trigger visual. Loading, validation, spawning and animation run as one chain in
 * Update, turning towards the camera follows in PostUpdate, and leaving the game cleans up.
 */
#include "client/dev/runes/rune_trigger_visuals/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/dev/runes/rune_trigger_visuals/candidate.hpp"
#include "client/dev/runes/rune_trigger_visuals/playback.hpp"
#include "engine/app/condition.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client {

using namespace engine;
namespace rtv = rune_trigger_visuals;

void RuneTriggerVisualPlugin::build(app::App& app) const {
  using rtv::RuneTriggerVisualSystems;
  app.add_message<sim::RuneTriggered>();
  app.add_message<net::RuneTriggerCue>();
  // Holds only in the game and while the ledger resource exists, so without a ledger the guarded
  // systems stay idle.
  const auto reviewing = [] {
    return app::in_state(AppState::InGame) && app::resource_exists<rtv::RuneTriggerVisualReview>();
  };
  // The order lets a template accepted in this update serve a trigger in the same one. dispatch
  // carries no condition because it must also run outside the game to discard messages.
  app.add_systems(app::Update, app::chain(app::system(rtv::preload).run_if(reviewing()),
                                          app::system(rtv::validate).run_if(reviewing()), rtv::dispatch,
                                          app::system(rtv::animate).run_if(reviewing()))
                                   .in_set(RuneTriggerVisualSystems::Update)
                                   .in_set(ClientSet::DevTools));
  app.add_systems(app::PostUpdate, app::system(rtv::billboard)
                                       .in_set(RuneTriggerVisualSystems::Billboard)
                                       .in_set(ClientSet::DevTools)
                                       .run_if(reviewing()));
  app.configure_sets(app::PostUpdate,
                     app::sets(RuneTriggerVisualSystems::Billboard).before(scene::TransformSystems::Propagate));
  // Unconditional, so visuals and staging roots are removed even if the ledger has gone.
  app.add_systems(app::OnExit(AppState::InGame), app::system(rtv::clear_on_exit).in_set(ClientSet::DevTools));
}

}  // namespace brindlemar::client
