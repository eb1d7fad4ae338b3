/*
 * Wires the rune-cap notice into the app: both messages that can raise it are registered, its
 * nodes are built on entry to a match, and two systems run while the match lasts.
 */
#include "client/hud/rune_feedback/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/hud/rune_feedback/notice.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/plugin.hpp"

namespace brindlemar::client {

using namespace engine;

void RuneFeedbackPlugin::build(app::App& app) const {
  app.add_message<sim::RuneCapReached>();
  app.add_message<net::RuneCapNotice>();
  // Entry builds the nodes that the in-match systems below work on, so a match left and entered
  // again starts with fresh ones.
  app.add_systems(app::OnEnter(AppState::InGame), app::system(rune_feedback::build_notice).in_set(ClientSet::Overlays));
  // Before visibility and the layout's preparation, so a raise shows in the frame it arrives.
  app.add_systems(app::PostUpdate, app::group(rune_feedback::resize_canvas, rune_feedback::update_notice)
                                       .in_set(ClientSet::Overlays)
                                       .before(scene::VisibilitySystems::VisibilityPropagate)
                                       .before(engine::ui::UiSystems::Prepare)
                                       .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client
