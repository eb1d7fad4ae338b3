#include "client/dev/effects/nif_particle_review/configure.hpp"

#include "client/app/frame.hpp"
#include "client/base/env.hpp"
#include "client/effects/nif_effect/playback.hpp"
#include "client/dev/effects/nif_particle_review/observe.hpp"
#include "client/dev/effects/nif_particle_review/review.hpp"
#include "client/dev/effects/nif_particle_review/setup.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_particle_review {

using namespace engine;

void configure(app::App& app) {
  if (!Env::process().is_set(kShotDirVar)) return;
  app.insert_resource(nif_effect::ParticleTickInputs{.value = nullptr});
  app.add_systems(app::Startup, app::system(setup).in_set(ClientSet::DevTools));
  app.add_systems(app::PostUpdate, app::system(observe).in_set(ClientSet::DevCaptures)
                                       .after(scene::TransformSystems::Propagate)
                                       .after(scene::VisibilitySystems::CheckVisibility)
                                       .run_if(app::resource_exists<Review>()));
}

}  // namespace brindlemar::client::nif_particle_review
