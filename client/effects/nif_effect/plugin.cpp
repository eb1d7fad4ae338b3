/*
 * Registers the resources and systems of the effect runtime. The library is filled once at
 * start-up, and the chain then runs each frame in the order listed, so a system's position in the
 * list is part of its behaviour.
 */
#include "client/effects/nif_effect/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/effects/nif_effect/bias_overlays.hpp"
#include "client/effects/nif_effect/cast_overlays.hpp"
#include "client/effects/nif_effect/draw_entities.hpp"
#include "client/effects/nif_effect/fixtures.hpp"
#include "client/effects/nif_effect/library.hpp"
#include "client/effects/nif_effect/overlays.hpp"
#include "client/effects/nif_effect/planes/rune_planes.hpp"
#include "client/effects/nif_effect/playback.hpp"
#include "client/effects/nif_effect/status_overlays.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client {

namespace app = engine::app;

// Systems that spawn instances stand ahead of `tick_nif_effects`, which lists its entities once at
// its start; an instance spawned after that would be played a frame late. `follow_attached_morphs`
// comes after it.
void NifEffectPlugin::build(app::App& app) const {
  // A library inserted before the plugin is kept. Otherwise an empty one goes in, because systems
  // such as `spawn_placed_runes` require the resource even when nothing has been loaded.
  if (!app.world().contains_resource<nif_effect::NifEffects>()) app.insert_resource(nif_effect::NifEffects{});
  app.init_resource<nif_effect::NifPool>();  // keeps one inserted earlier
  app.add_systems(app::Startup, app::system(nif_effect::load_nif_effects).in_set(ClientSet::Effects));
  // The effect chain: built and played in the frame an instance is spawned, before the morph cues,
  // the asset events and transform propagation see it.
  app.add_systems(app::PostUpdate,
                  app::chain(nif_effect::start_status_overlays, nif_effect::tick_overlay_timers,
                             nif_effect::drive_status_overlays, nif_effect::spawn_cast_overlays,
                             nif_effect::drive_bias_overlays, nif_effect::drive_fixtures,
                             nif_effect::planes::spawn_placed_runes, nif_effect::planes::spawn_rune_triggers,
                             nif_effect::spawn_nif_quads, nif_effect::place_on_figure_bones,
                             nif_effect::tick_nif_effects, nif_effect::follow_attached_morphs)
                      .in_set(ClientSet::Effects)
                      .before(NifMorphSystems{})
                      .before(engine::scene::TransformSystems::Propagate)
                      .before(engine::asset::AssetSystems::Events));
}

}  // namespace brindlemar::client
