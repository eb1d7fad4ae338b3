#include "client/screens/menu/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/hud/crosshair_style.hpp"
#include "client/base/match_choices.hpp"
#include "client/screens/menu/duel.hpp"
#include "client/screens/menu/levels.hpp"
#include "client/screens/menu/panels.hpp"
#include "client/screens/menu/settings_panel.hpp"
#include "client/screens/menu/solo.hpp"
#include "client/screens/menu/team_setup.hpp"
#include "client/screens/menu/tree.hpp"
#include "client/camera/mouse_sensitivity.hpp"

namespace brindlemar::client {

void MenuPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  namespace settings = mouse_sensitivity_menu;

  // What the menu edits, where nothing placed it first.
  app.init_resource<MouseSensitivity>();
  app.init_resource<CrosshairStyle>();
  app.init_resource<MenuScreen>();
  app.init_resource<DuelAddress>();
  init_match_choices(app);
  if (!app.world().contains_resource<menu::ServerResolver>()) app.insert_resource(menu::ServerResolver::threaded());

  // The settings panel, in the menu and in a match's pause overlay; a press shows in the same frame.
  app.add_systems(Update, chain(settings::handle_actions, system(settings::sync_labels).run_if(settings::labels_stale))
                              .in_set(SensitivityMenuActions{})
                              .in_set(ClientSet::Screens)
                              .run_if(in_state(AppState::Menu) || in_state(AppState::InGame)));

  app.add_systems(OnEnter(AppState::Menu), system(menu::build_menu).in_set(ClientSet::Screens));

  // The menu's frame: the shown panel and the main panel's fit, then the screens' buttons and texts
  // (set-up texts after set-up presses; a duel answer acted on in the frame it arrives).
  app.add_systems(Update, chain(system(menu::sync_panels).run_if(resource_changed<MenuScreen>()),
                                menu::resize_main_menu_canvas, menu::resize_step_panels)
                              .in_set(ClientSet::Screens)
                              .run_if(in_state(AppState::Menu)));
  app.add_systems(Update, group(chain(menu::handle_setup_actions, menu::sync_setup_texts),
                                chain(menu::handle_duel_actions, menu::finish_duel_connect), menu::edit_duel_address,
                                menu::sync_duel_address, menu::sync_level_text<DuelLevelText>,
                                menu::resize_duel_menu_canvas, menu::handle_solo_actions, menu::sync_solo_class,
                                menu::sync_level_text<SoloLevelText>)
                              .in_set(ClientSet::Screens)
                              .run_if(in_state(AppState::Menu)));
}

}  // namespace brindlemar::client
