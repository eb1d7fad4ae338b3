/*
 * Wires the review into the app's schedule, and adds nothing when none of its variables is set.
 * `setup` decides the run once at start-up; the two post-update steps are registered beside it but
 * idle until the resource each one tests for exists. `setup` inserts those resources only after
 * its checks have passed, so a run it turns down never reaches `capture`.
 */
#include "client/dev/effects/spell_motion_review/plugin.hpp"

#include "client/app/frame.hpp"
#include "client/base/env.hpp"
#include "client/dev/effects/spell_motion_review/drive.hpp"
#include "client/dev/effects/spell_motion_review/options.hpp"
#include "client/dev/effects/spell_motion_review/readout.hpp"
#include "client/dev/effects/vfx_candidates/facing.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/spell_lab/capture_lead.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client {

using namespace engine;
using namespace spell_motion_review;

void SpellMotionReviewPlugin::build(app::App& app) const {
  if (!switched_on(Env::process())) return;
  app.insert_resource(live_readout());
  app.add_systems(app::Startup, app::system(setup).in_set(ClientSet::DevTools));
  // Ordered after propagation and both facing systems, so the matrices read here are those of the
  // current frame.
  app.add_systems(app::PostUpdate, app::system(capture).in_set(ClientSet::DevCaptures)
                                       .after(scene::TransformSystems::Propagate)
                                       .after(vfx::face_sunfires_billboards)
                                       .after(vfx::face_firestreak_cards)
                                       .run_if(app::resource_exists<Review>()));
  // Its own step: the capture clock, when the run asks for it, a few frames before the lab's cast.
  app.add_systems(app::PostUpdate, app::system(spell_lab::capture_before_tracked_cast)
                                       .in_set(ClientSet::DevTools)
                                       .run_if(app::resource_exists<review::CaptureClock>()));
}

}  // namespace brindlemar::client
