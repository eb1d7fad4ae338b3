/*
 * Ties the flash to the match state: the overlay is built on entering the match, and the update
 * runs in PostUpdate only while the match state holds, so it finds the node that entry spawned.
 */
#include "client/effects/damage_feedback/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/effects/damage_feedback/flash.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/plugin.hpp"

namespace brindlemar::client {

using namespace engine;

void DamageFeedbackPlugin::build(app::App& app) const {
  // update_flash reads this message, so the plugin registers it itself and does not depend on
  // another plugin for it.
  app.add_message<sim::SpellHit>();
  app.add_systems(app::OnEnter(AppState::InGame),
                  app::system(damage_feedback::build_flash).in_set(ClientSet::Overlays));
  // Before visibility and the layout's preparation, so a hit shows in the frame it arrives.
  app.add_systems(app::PostUpdate, app::system(damage_feedback::update_flash)
                                       .in_set(ClientSet::Overlays)
                                       .before(scene::VisibilitySystems::VisibilityPropagate)
                                       .before(engine::ui::UiSystems::Prepare)
                                       .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client
