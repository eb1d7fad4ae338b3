/*
 * Turns the review knobs into resources and systems when the app is built; an unset knob adds
 * neither. Drivers run in FixedUpdate between the Ai and Input sets, while the pool and nexus
 * observers run in the same schedule after Cleanup, so they look at the state once that set is
 * done. The resources inserted here are how a driver and its observer or recorder share progress.
 * The run conditions hold the systems back until the app is in InGame.
 */
#include "client/dev/harness/diagnostics_reviews/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/base/start_mode.hpp"
#include "client/base/app_state.hpp"
#include "client/dev/harness/diagnostics_reviews/corridor_review.hpp"
#include "client/dev/harness/diagnostics_reviews/face_remote_review.hpp"
#include "client/dev/harness/diagnostics_reviews/hold.hpp"
#include "client/dev/harness/diagnostics_reviews/lift_review.hpp"
#include "client/dev/harness/diagnostics_reviews/nexus_review.hpp"
#include "client/dev/harness/diagnostics_reviews/pool_review.hpp"
#include "client/diagnostics/shots.hpp"
#include "engine/app/state.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

using namespace engine;
using namespace diagnostics;

void DiagnosticsReviewPlugin::build(app::App& app) const {
  const auto in_game = app::in_state(AppState::InGame);
  // Review drivers write the ordinary inputs after the bots decided and before the rules read them.
  const auto driver = [&](auto system) {
    app::SystemConfigs config = app::system(system);
    config.in_set(ClientSet::DevTools).after(sim::SimSet::Ai).before(sim::SimSet::Input).run_if(in_game);
    return config;
  };
  if (knobs.lift) app.add_systems(app::FixedUpdate, driver(review_lift));
  if (knobs.hold) {
    // Inputs are driven per fixed tick, while the overlay and spin run in Update, once per frame.
    app.insert_resource(*knobs.hold);
    app.add_systems(app::FixedUpdate, driver(review_hold_inputs));
    app.add_systems(app::Update,
                    app::group(review_hold_overlay, review_hold_spin).in_set(ClientSet::Diagnostics).run_if(in_game));
  }
  // Runs in PreUpdate without the driver helper, so it has no declared order against the Ai and
  // Input sets.
  if (knobs.face_remote)
    app.add_systems(app::PreUpdate, app::system(review_face_remote).in_set(ClientSet::DevTools).run_if(in_game));
  if (knobs.pool) {
    // The pool id goes into both resources: the driver finds its target through ReviewPool, the
    // observer filters outcomes through PoolReviewResult. They must name the same pool, or the
    // driver's attempts would not be counted.
    app.insert_resource(ReviewPool{knobs.pool->pool, knobs.pool->tap});
    app.insert_resource(PoolReviewResult{.required_full = knobs.pool->require_full, .pool = knobs.pool->pool});
    add_timed_exit_verdict(app, pool_review_verdict);
    app.add_systems(app::FixedUpdate, driver(review_pool));
    app.add_systems(app::FixedUpdate, app::system(observe_review_pool)
                                          .in_set(ClientSet::DevTools)
                                          .after(sim::SimSet::Cleanup)
                                          .run_if(in_game));
  }
  if (knobs.nexus) {
    app.insert_resource(ReviewNexusAttack{});
    app.insert_resource(NexusOutcomeCursor{});
    // Starts with no shots, only the output directory; the baseline is scheduled by the fixture
    // once the match is ready.
    app.insert_resource(ShotSchedule{{}, knobs.nexus->directory, 0});
    app.add_systems(app::FixedUpdate, driver(drive_nexus_attack_review));
    app.add_systems(app::FixedUpdate, app::system(observe_nexus_attack_review)
                                          .in_set(ClientSet::DevTools)
                                          .after(sim::SimSet::Cleanup)
                                          .run_if(in_game));
    // The chain fixes the order within a frame: the recorder notes the state before the shots are
    // taken, and the finish step runs last.
    app.add_systems(app::PostUpdate,
                    app::chain(record_nexus_review_capture, take_scheduled_shots, finish_nexus_attack_review)
                        .in_set(ClientSet::DevTools)
                        .run_if(in_game));
  }
  if (knobs.corridor) {
    app.insert_resource(*knobs.corridor);
    app.add_systems(app::FixedUpdate, driver(review_glacier_corridor));
  }
}

}  // namespace brindlemar::client
