/*
 * Registers the ledger and the two systems that use it. The fade follows
 * apply_spell_scene_materials so that it copies materials already treated.
 */
#include "client/effects/vfx_cue_fade/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/effects/vfx/scene_materials.hpp"
#include "client/effects/vfx_cue_fade/fade.hpp"

namespace brindlemar::client::vfx::cue_fade {

namespace app = engine::app;

void CueFadePlugin::build(app::App& a) const {
  a.init_resource<FadeLedger>();
  a.add_systems(app::Update, app::system(update_fades)
                                 .in_set(ClientSet::Effects)
                                 .after(apply_spell_scene_materials)
                                 .run_if(review_in_game));
  // No run condition here: copies are cleared on exit even if the review marker is gone by then.
  a.add_systems(app::OnExit(AppState::InGame), app::system(clear_fades).in_set(ClientSet::Effects));
}

}  // namespace brindlemar::client::vfx::cue_fade
