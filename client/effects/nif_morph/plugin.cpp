/*
 * Connects the morph cues to the app's schedule: it registers their material and the record of
 * live instances, ends them all on leaving InGame, and updates them in PostUpdate.
 */
#include "client/effects/nif_morph/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/tick.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client {

namespace app = engine::app;

void NifMorphPlugin::build(app::App& app) const {
  app.add_plugins(engine::render::MaterialPlugin<engine::render::MorphDepthMaterial>{});
  app.init_resource<nif_morph::OwnedCues>();
  app.add_systems(app::OnExit(AppState::InGame), app::system(nif_morph::clear).in_set(ClientSet::Effects));
  // The chain makes collect_removed see the state tick leaves in the same frame.
  app.add_systems(app::PostUpdate, app::chain(nif_morph::tick, nif_morph::collect_removed)
                                       .in_set(NifMorphSystems{})
                                       .in_set(ClientSet::Effects));
  // Transforms and assets changed in this set are thus picked up by propagation and asset events
  // within the frame.
  app.configure_sets(app::PostUpdate, app::sets(NifMorphSystems{})
                                          .before(engine::scene::TransformSystems::Propagate)
                                          .before(engine::asset::AssetSystems::Events));
}

}  // namespace brindlemar::client
