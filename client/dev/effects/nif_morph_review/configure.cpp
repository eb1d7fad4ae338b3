/*
 * Adds the review's systems to the app, and only when the shot directory variable is set. One
 * system runs at start-up and three in each post-update, sharing the Review resource. Hiding and
 * camera come ahead of the propagation steps they feed, and the observation reads the results of
 * the same frame.
 */
#include "client/dev/effects/nif_morph_review/configure.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/base/env.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "client/dev/effects/nif_morph_review/camera.hpp"
#include "client/dev/effects/nif_morph_review/observe.hpp"
#include "client/dev/effects/nif_morph_review/review.hpp"
#include "client/dev/effects/nif_morph_review/setup.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_morph_review {

using namespace engine;

void configure(app::App& app) {
  if (!Env::process().is_set(kShotDirVar)) return;
  // The per-frame systems depend on a Review being present, so they are skipped while there is
  // none.
  const auto running = app::resource_exists<Review>();
  app.add_systems(app::Startup, app::system(setup).in_set(ClientSet::DevTools));
  // PostUpdate: the target hiding before visibility is propagated; the camera after the lab's
  // tracking camera and the cue update, before transforms; the observation after both.
  app.add_systems(app::PostUpdate, app::system(hide_target).in_set(ClientSet::DevTools)
                                       .before(scene::VisibilitySystems::VisibilityPropagate)
                                       .run_if(running));
  app.add_systems(app::PostUpdate, app::system(review_camera).in_set(ClientSet::Camera)
                                       .after(spell_lab::ProjectileReviewCamera::Track)
                                       .after(NifMorphSystems{})
                                       .before(scene::TransformSystems::Propagate)
                                       .run_if(running && app::in_state(AppState::InGame)));
  // Unlike the camera, the observation is not limited to the InGame state: an interrupted run goes
  // to the menu, and its cleanup still has to be seen there.
  app.add_systems(app::PostUpdate, app::system(observe).in_set(ClientSet::DevCaptures)
                                       .after(scene::VisibilitySystems::CheckVisibility)
                                       .after(scene::TransformSystems::Propagate)
                                       .after(NifMorphSystems{})
                                       .run_if(running));
}

}  // namespace brindlemar::client::nif_morph_review
