/*
 * Registers the in-match display with the app: its resources, the system that builds the tree on
 * entering InGame, and the systems that keep it current. The Update and PostUpdate groups run only
 * in that state, so they work on the tree that entry has built.
 */
#include "client/hud/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/hud/crosshair_style.hpp"
#include "client/hud/capture.hpp"
#include "client/hud/crosshair.hpp"
#include "client/hud/match_status.hpp"
#include "client/hud/spellbook.hpp"
#include "client/hud/tree.hpp"
#include "client/hud/vitals.hpp"
#include "client/hud/warnings.hpp"
#include "client/camera/intents.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/plugin.hpp"

namespace brindlemar::client {

using namespace engine;

void HudPlugin::build(app::App& app) const {
  // Both resources are set up while the plugin is built, ahead of any match.
  app.insert_resource(load_crosshair());
  app.init_resource<SelectedSpell>();
  app.add_systems(app::OnEnter(AppState::InGame), app::system(hud::build_hud).in_set(ClientSet::Hud));
  // Only update_match_status is ordered within this group: it hides the node-down warning while
  // the nexus attack warning shows, so it must read that visibility after it has been set for the
  // frame. The other systems ask for no order among themselves here.
  app.add_systems(app::Update,
                  app::group(app::system(hud::update_match_status).after(hud::update_nexus_attack_warning),
                             hud::resize_hud, hud::add_text_shadows, hud::update_bars, hud::flash_refused_casts,
                             hud::update_spell_label, hud::update_mobility_label, hud::update_bleeding_warning,
                             hud::update_spellbook, hud::update_score_line, hud::update_node_bars,
                             hud::update_nexus_attack_warning, hud::update_bias_feedback, hud::update_bias_prompt,
                             hud::update_crosshair)
                      .in_set(ClientSet::Hud)
                      .run_if(app::in_state(AppState::InGame)));
  // Before visibility and the layout's preparation, so an overlay shows in the frame it changes.
  app.add_systems(app::PostUpdate,
                  app::group(hud::update_respawn_overlay, hud::update_end_overlay, hud::layout_duel_banner)
                      .in_set(ClientSet::Overlays)
                      .before(scene::VisibilitySystems::VisibilityPropagate)
                      .before(engine::ui::UiSystems::Prepare)
                      .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client
