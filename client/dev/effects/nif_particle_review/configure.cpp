/*
 * Hooks the review into the app when its screenshot folder variable is set. Control then passes
 * through resources: `setup` runs once at start-up and inserts `Review`, whose presence lets
 * `observe` run each frame, and it may also insert `CaptureClock`, which switches on the capture
 * step.
 */
#include "client/dev/effects/nif_particle_review/configure.hpp"

#include "client/app/frame.hpp"
#include "client/base/env.hpp"
#include "client/effects/nif_effect/playback.hpp"
#include "client/dev/effects/nif_particle_review/observe.hpp"
#include "client/dev/effects/nif_particle_review/review.hpp"
#include "client/dev/effects/nif_particle_review/setup.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/spell_lab/capture_lead.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_particle_review {

using namespace engine;

void configure(app::App& app) {
  if (!Env::process().is_set(kShotDirVar)) return;
  app.insert_resource(nif_effect::ParticleTickInputs{.value = nullptr});
  app.add_systems(app::Startup, app::system(setup).in_set(ClientSet::DevTools));
  // Running after propagation and visibility means a row describes the transforms and visibility
  // of the frame being rendered, not those of the frame before.
  app.add_systems(app::PostUpdate, app::system(observe).in_set(ClientSet::DevCaptures)
                                       .after(scene::TransformSystems::Propagate)
                                       .after(scene::VisibilitySystems::CheckVisibility)
                                       .run_if(app::resource_exists<Review>()));
  // Its own step: the capture clock, when the run asks for it, a few frames before the lab's cast.
  app.add_systems(app::PostUpdate, app::system(spell_lab::capture_before_tracked_cast)
                                       .in_set(ClientSet::DevTools)
                                       .run_if(app::resource_exists<review::CaptureClock>()));
}

}  // namespace brindlemar::client::nif_particle_review
