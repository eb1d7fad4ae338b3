/*
 * Registers the diagnostics' resources and systems. In Update the toggle comes first, so the frame
 * that sees F3 pressed already writes the text it reveals, or skips it when hiding. The sampler
 * comes last, so the text shows the rates as they stood after the previous frame's sample.
 */
#include "client/diagnostics/plugin.hpp"

#include "client/app/frame.hpp"
#include "client/base/app_state.hpp"
#include "client/diagnostics/frame_logs.hpp"
#include "client/diagnostics/netgraph.hpp"
#include "client/diagnostics/overlay.hpp"
#include "client/diagnostics/shots.hpp"
#include "engine/app/state.hpp"
#include "engine/diagnostics/plugins.hpp"
#include "engine/window/input.hpp"

namespace brindlemar::client {

using namespace engine;
using namespace diagnostics;

// What the knobs leave off is not registered at all, so switching a log on takes a new start.
void DiagnosticsPlugin::build(app::App& app) const {
  app.add_plugins(engine::diagnostics::FrameTimeDiagnosticsPlugin{}, engine::diagnostics::EntityCountDiagnosticsPlugin{});
  app.init_resource<SimTick>();
  app.init_resource<OverlayShown>();
  app.init_resource<NetGraph>();

  app.add_systems(app::Startup, app::system(build_overlay).in_set(ClientSet::Diagnostics));
  app.add_systems(app::FixedUpdate, app::system(advance_sim_tick).in_set(ClientSet::Diagnostics));
  // Each condition decides for its own system; the sampler runs every frame.
  app.add_systems(app::Update, app::chain(app::system(toggle_overlay).run_if(window::input_just_pressed(window::KeyCode::F3)),
                                          app::system(update_overlay_text).run_if(overlay_shown),
                                          sample_netgraph)
                                   .in_set(ClientSet::Diagnostics));

  // The frame logs share this condition and stay quiet in the menus.
  const auto in_game = app::in_state(AppState::InGame);
  if (knobs.spike_threshold_ms) {
    // The threshold goes in only together with the system that logs against it.
    app.insert_resource(FrameSpikeThreshold{*knobs.spike_threshold_ms});
    app.add_systems(app::Last, app::system(log_frame_spikes).in_set(ClientSet::Diagnostics).run_if(in_game));
  }
  if (knobs.look) app.add_systems(app::Last, app::system(log_look).in_set(ClientSet::Diagnostics).run_if(in_game));
  if (knobs.projectile_motion)
    app.add_systems(app::Last, app::system(log_projectile_motion).in_set(ClientSet::Diagnostics).run_if(in_game));
  // Without a schedule neither the resource nor the system exists; take_scheduled_shots requires
  // the resource.
  if (auto shots = read_shot_schedule(env)) {
    app.insert_resource(std::move(*shots));
    app.add_systems(app::Update, app::system(take_scheduled_shots).in_set(ClientSet::Diagnostics));
  }
}

}  // namespace brindlemar::client
