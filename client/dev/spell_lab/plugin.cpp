/*
 * Wires the spell lab into the app's schedules; which parts run is decided by knobs read once at
 * build and by resources checked as the app runs. Setup runs in Update while the lab has no
 * DummyPost, and the driving chain runs in PreUpdate once one exists. Pictures are taken in
 * PostUpdate, so a driver sees a capture's new counters on the following frame. Systems that watch
 * the simulation run in FixedUpdate after its Cleanup set, and two cleanup systems are tied to
 * leaving the game.
 */
#include "client/dev/spell_lab/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/matrix_capture.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/setup.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "client/dev/warm_spell_lab/warm_corridor.hpp"
#include "client/dev/spell_lab/translucency/review.hpp"
#include "client/dev/spell_lab/translucency/systems.hpp"
#include "engine/app/condition.hpp"
#include "engine/app/config.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

using namespace engine;
using namespace spell_lab;

void SpellLabPlugin::build(app::App& app) const {
  // An unset flag is fine; one that is set but does not read as on stops the run, rather than
  // quietly starting the lab without the corridor.
  if (env.is_set(core::Knob::LabWarmCorridor) && !env.switch_on(core::Knob::LabWarmCorridor))
    stop("warm corridor flag must be exactly 1");
  app.add_message<app::AppExit>();
  app.insert_resource(LabMemory{});
  const auto in_game = app::in_state(AppState::InGame);
  // Both parts are needed: the post shows that setup has happened, and the state check keeps lab
  // systems quiet outside the game.
  const auto lab_built = app::resource_exists<DummyPost>() && in_game;

  // The knob is read here, once, so without it the system is not registered at all. It stands
  // outside the chain below, with no declared order against it, and is not held back by a
  // translucency review.
  if (env.switch_on(core::Knob::LabBuffDummy))
    app.add_systems(app::PreUpdate, app::system(mirror_self_buff_on_dummy)
                                        .in_set(ClientSet::DevTools)
                                        .run_if(lab_built));
  // Needs no game state, only the lab's configuration, because Startup comes before play begins.
  app.add_systems(app::Startup, app::system(pin_window)
                                    .in_set(ClientSet::DevTools)
                                    .run_if(app::resource_exists<SpellLabConfig>()));
  // The missing DummyPost is what makes setup due, so setup is tried on each in-game frame until
  // the post exists and then rests.
  app.add_systems(app::Update, app::system(setup_lab)
                                   .in_set(ClientSet::DevTools)
                                   .run_if(app::resource_exists<SpellLabConfig>() &&
                                           !app::resource_exists<DummyPost>() && in_game));
  // The lab chain: the caster first, then the reviews' drivers, the staging, the targets' motion, the
  // aim, the post and the logs; each sees what the ones before it wrote this frame.
  app.add_systems(app::PreUpdate,
                  app::chain(auto_cast,
                             app::system(named_wall_recast::drive)
                                 .run_if(app::resource_exists<named_wall_recast::Sequence>()),
                             drive_local_bleeding_review, auto_protection_cast, prepare_support_lab,
                             move_protection_target, move_lifecycle_target, steer_at_dummy, drive_healer_matrix,
                             hold_dummy_on_post, log_healing, log_wall_review, log_protection_review)
                      .in_set(ClientSet::DevTools)
                      .run_if(lab_built && !app::resource_exists<translucency::Review>()));
  // The translucency review stands in for the chain while it runs.
  const auto translucency_runs = app::resource_exists<translucency::Review>() && in_game;
  // Its condition and the chain's exclude each other on the Review resource, so the two do not
  // both steer the caster in one frame.
  app.add_systems(app::PreUpdate, app::system(translucency::drive)
                                      .in_set(ClientSet::DevTools)
                                      .run_if(translucency_runs));
  // Placed after Cleanup so that it reads the state a simulation step leaves behind, not one still
  // being changed.
  app.add_systems(app::FixedUpdate,
                  app::system(translucency::events)
                      .in_set(ClientSet::DevTools)
                      .after(sim::SimSet::Cleanup)
                      .run_if(translucency_runs));
  // Posing has to come before Propagate, or the pose would reach the world transforms a frame
  // late.
  app.add_systems(app::PostUpdate, app::system(translucency::pose).in_set(ClientSet::DevTools)
                                       .before(scene::TransformSystems::Propagate)
                                       .run_if(translucency_runs));
  // Observing comes after Propagate for the opposite reason: it reads the transforms this frame is
  // drawn with.
  app.add_systems(app::PostUpdate, app::system(translucency::observe).in_set(ClientSet::DevCaptures)
                                       .after(scene::TransformSystems::Propagate)
                                       .run_if(translucency_runs));
  // Inserted without a condition, so the resource is there before the camera system below first
  // runs.
  app.insert_resource(ProjectileReviewFocus{});
  // The extra set gives other systems a label to order themselves against; running before
  // Propagate lets the camera move count in the same frame.
  app.add_systems(app::PostUpdate, app::system(track_projectile_camera).in_set(ClientSet::DevTools)
                                       .in_set(ProjectileReviewCamera::Track)
                                       .before(scene::TransformSystems::Propagate)
                                       .run_if(app::resource_exists<SpellLabConfig>() && in_game));
  app.add_systems(app::PostUpdate,
                  app::system(capture_protection_review)
                      .in_set(ClientSet::DevTools)
                      .run_if(app::resource_exists<ProtectionSequence>() && in_game));
  // This review is split in two: observation follows the simulation's steps here, while its
  // pictures are taken in PostUpdate below.
  app.add_systems(app::FixedUpdate, app::system(observe_local_bleeding_review)
                                        .after(sim::SimSet::Cleanup)
                                        .in_set(ClientSet::DevTools)
                                        .run_if(app::resource_exists<LocalBleedingReview>() && in_game));
  app.add_systems(app::PostUpdate, app::system(capture_local_bleeding_review).in_set(ClientSet::DevTools)
                                       .run_if(app::resource_exists<LocalBleedingReview>() && in_game));
  // Runs after Propagate, so the picture matches the final transforms. With the recast driver in
  // PreUpdate, a request made here is first seen by that driver on the next frame.
  app.add_systems(app::PostUpdate, app::system(capture_named_spell).in_set(ClientSet::DevCaptures)
                                       .after(scene::TransformSystems::Propagate)
                                       .run_if(app::resource_exists<NamedSpellCapture>() && in_game));
  // The check at the top of build has already stopped on a set flag that is not on, so skipping
  // this block means the flag was unset.
  if (env.switch_on(core::Knob::LabWarmCorridor)) {
    app.add_systems(app::Startup, app::system(warm_corridor::validate_request).in_set(ClientSet::DevTools));
    // Ordered after setup_lab because it needs the DummyPost that ends the lab's setup; the
    // Fixture test keeps it from building a second corridor while one exists.
    app.add_systems(app::Update, app::system(warm_corridor::setup).in_set(ClientSet::DevTools)
                                     .after(setup_lab)
                                     .run_if(app::resource_exists<DummyPost>() &&
                                             !app::resource_exists<warm_corridor::Fixture>() && in_game));
    // Registered only with the corridor, and with no declared order against teardown_lab, so
    // neither may rely on the other having run.
    app.add_systems(app::OnExit(AppState::InGame), app::system(warm_corridor::cleanup).in_set(ClientSet::DevTools));
  }
  app.add_systems(app::FixedUpdate, app::system(observe_healer_matrix)
                                        .after(sim::SimSet::Cleanup)
                                        .in_set(ClientSet::DevTools)
                                        .run_if(app::resource_exists<HealerMatrix>() && in_game));
  // This and the support capture below share a condition and a place after Propagate, but no order
  // between them is set.
  app.add_systems(app::PostUpdate, app::system(capture_healer_matrix).in_set(ClientSet::DevCaptures)
                                       .after(scene::TransformSystems::Propagate)
                                       .run_if(app::resource_exists<HealerMatrix>() && in_game));
  app.add_systems(app::PostUpdate, app::system(capture_matrix_support).in_set(ClientSet::DevCaptures)
                                       .after(scene::TransformSystems::Propagate)
                                       .run_if(app::resource_exists<HealerMatrix>() && in_game));
  // Carries no run condition, so it runs on every exit from the game, even when the lab was never
  // built, and must cope with its resources being absent.
  app.add_systems(app::OnExit(AppState::InGame), app::system(teardown_lab).in_set(ClientSet::DevTools));
}

}  // namespace brindlemar::client
