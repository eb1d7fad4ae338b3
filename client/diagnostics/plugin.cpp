#include "client/diagnostics/plugin.hpp"

#include "client/base/app_state.hpp"
#include "client/diagnostics/corridor_review.hpp"
#include "client/diagnostics/face_remote_review.hpp"
#include "client/diagnostics/frame_logs.hpp"
#include "client/diagnostics/hold.hpp"
#include "client/diagnostics/lift_review.hpp"
#include "client/diagnostics/nexus_review.hpp"
#include "client/diagnostics/netgraph.hpp"
#include "client/diagnostics/overlay.hpp"
#include "client/diagnostics/pool_review.hpp"
#include "client/diagnostics/shots.hpp"
#include "engine/app/state.hpp"
#include "engine/diagnostics/plugins.hpp"
#include "engine/window/input.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

using namespace engine;
using namespace diagnostics;

void DiagnosticsPlugin::build(app::App& app) const {
  app.add_plugins(engine::diagnostics::FrameTimeDiagnosticsPlugin{}, engine::diagnostics::EntityCountDiagnosticsPlugin{});
  app.init_resource<SimTick>();
  app.init_resource<OverlayShown>();
  app.init_resource<NetGraph>();

  app.add_systems(app::Startup, build_overlay);
  app.add_systems(app::FixedUpdate, advance_sim_tick);
  // Each condition decides for its own system; the sampler runs every frame.
  app.add_systems(app::Update, app::chain(app::system(toggle_overlay).run_if(window::input_just_pressed(window::KeyCode::F3)),
                                          app::system(update_overlay_text).run_if(overlay_shown),
                                          sample_netgraph));

  const auto in_game = app::in_state(AppState::InGame);
  // Review drivers write the ordinary inputs after the bots decided and before the rules read them.
  const auto driver = [&](auto system) {
    app::SystemConfigs config = app::system(system);
    config.after(sim::SimSet::Ai).before(sim::SimSet::Input).run_if(in_game);
    return config;
  };
  if (knobs.lift) app.add_systems(app::FixedUpdate, driver(review_lift));
  if (knobs.hold) {
    app.insert_resource(*knobs.hold);
    app.add_systems(app::FixedUpdate, driver(review_hold_inputs));
    app.add_systems(app::Update, app::group(review_hold_overlay, review_hold_spin).run_if(in_game));
  }
  if (knobs.spike_threshold_ms) {
    app.insert_resource(FrameSpikeThreshold{*knobs.spike_threshold_ms});
    app.add_systems(app::Last, app::system(log_frame_spikes).run_if(in_game));
  }
  if (knobs.look) app.add_systems(app::Last, app::system(log_look).run_if(in_game));
  if (knobs.projectile_motion) app.add_systems(app::Last, app::system(log_projectile_motion).run_if(in_game));
  if (knobs.face_remote) app.add_systems(app::PreUpdate, app::system(review_face_remote).run_if(in_game));
  if (knobs.pool) {
    app.insert_resource(ReviewPool{knobs.pool->pool, knobs.pool->tap});
    app.insert_resource(PoolReviewResult{.required_full = knobs.pool->require_full, .pool = knobs.pool->pool});
    app.add_systems(app::FixedUpdate, driver(review_pool));
    app.add_systems(app::FixedUpdate, app::system(observe_review_pool).after(sim::SimSet::Cleanup).run_if(in_game));
  }
  if (knobs.nexus) {
    app.insert_resource(ReviewNexusAttack{});
    app.insert_resource(NexusOutcomeCursor{});
    app.insert_resource(ShotSchedule{{}, knobs.nexus->directory, 0});
    app.add_systems(app::FixedUpdate, driver(drive_nexus_attack_review));
    app.add_systems(app::FixedUpdate, app::system(observe_nexus_attack_review).after(sim::SimSet::Cleanup).run_if(in_game));
    app.add_systems(app::PostUpdate,
                    app::chain(record_nexus_review_capture, take_scheduled_shots, finish_nexus_attack_review).run_if(in_game));
  }
  if (knobs.corridor) {
    app.insert_resource(*knobs.corridor);
    app.add_systems(app::FixedUpdate, driver(review_glacier_corridor));
  }
  if (knobs.shots) {
    app.insert_resource(*knobs.shots);
    app.add_systems(app::Update, take_scheduled_shots);
  }
}

}  // namespace brindlemar::client
