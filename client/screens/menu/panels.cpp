/*
 * Shows the panel that MenuScreen names and fits the menu's panels to the window. Each resize
 * system asks for the interface size, does nothing while there is none, and passes its own set of
 * canvases and a design size to one shared fitting loop. Footer visibility has two writers,
 * sync_panels and resize_main_menu_canvas; the plugin chains them in that order, so on the main
 * screen the size test has the last word.
 */
#include "client/screens/menu/panels.hpp"

namespace brindlemar::client::menu {

using namespace engine;
namespace eui = engine::ui;

namespace {

bool footer_screen(MenuScreen s) {
  return s != MenuScreen::Controls && s != MenuScreen::Duel && s != MenuScreen::PlayOnline;
}

scene::Visibility shown(bool yes) { return yes ? scene::Visibility::Inherited : scene::Visibility::Hidden; }

// Empty when the primary window reports no size. A missing UiScale resource is passed on as a null
// pointer.
std::optional<Vec2> window_size(ui::PrimaryWindows& windows, const std::optional<ecs::Res<eui::UiScale>>& scale) {
  const auto logical = ui::primary_logical_size(windows);
  if (!logical) return std::nullopt;
  return ui::interface_size(*logical, scale ? &**scale : nullptr);
}

// Each canvas fitted to `design`, grown to hold its own content.
template <typename Canvases>
void fit_each(Vec2 size, Vec2 design, ui::LaidOutNodes& laid_out, Canvases& canvases) {
  // The design is worked out per canvas, so a panel with tall content changes its own fit and no
  // other's.
  for (auto [e, node, transform] : canvases)
    ui::apply_ui_fit(ui::fit_canvas(size, ui::design_holding(design, ui::children_height(e, laid_out))), node,
                     transform);
}

}  // namespace

void sync_panels(ecs::Res<MenuScreen> screen, ecs::Query<const MenuPanel&, scene::Visibility&> panels,
                 ecs::Query<scene::Visibility&, ecs::With<MenuFooter>> footers) {
  for (auto [panel, visibility] : panels) visibility = shown(panel.screen == *screen);
  for (auto visibility : footers) visibility = shown(footer_screen(*screen));
}

void resize_main_menu_canvas(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                             ecs::Res<MenuScreen> screen, ui::LaidOutNodes laid_out,
                             ecs::Query<ecs::Entity, eui::Node&, eui::UiTransform&, ecs::With<MainMenuCanvas>> canvases,
                             ecs::Query<scene::Visibility&, ecs::With<MenuFooter>> footers) {
  const auto size = window_size(windows, scale);
  if (!size) return;
  fit_each(*size, ui::kMainMenuDesign, laid_out, canvases);
  // On other screens the footer keeps what sync_panels gave it; without this return a large window
  // would bring it back on Controls.
  if (*screen != MenuScreen::Main) return;
  // Both sides must fit, measured against the plain design and not one grown for content: at 1000
  // by 600 the footer hides, as 600 is under 640.
  const bool fits = size->x >= ui::kMainMenuDesign.x && size->y >= ui::kMainMenuDesign.y;
  for (auto visibility : footers) visibility.set_if_neq(shown(fits));
}

void resize_duel_menu_canvas(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                             ui::LaidOutNodes laid_out,
                             ecs::Query<ecs::Entity, eui::Node&, eui::UiTransform&,
                                        ecs::Or<ecs::With<DuelMenuCanvas>, ecs::With<PlayOnlineCanvas>,
                                                ecs::With<ControlsMenuCanvas>>>
                                 canvases) {
  if (const auto size = window_size(windows, scale)) fit_each(*size, ui::kCanvasDesign, laid_out, canvases);
}

// The Without filters leave out panels that carry a canvas marker, which the other two systems
// fit; otherwise a duel panel would be fitted twice, to two designs.
void resize_step_panels(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                        ui::LaidOutNodes laid_out,
                        ecs::Query<ecs::Entity, eui::Node&, eui::UiTransform&, ecs::With<MenuPanel>,
                                   ecs::Without<MainMenuCanvas>, ecs::Without<DuelMenuCanvas>,
                                   ecs::Without<PlayOnlineCanvas>, ecs::Without<ControlsMenuCanvas>>
                            panels) {
  if (const auto size = window_size(windows, scale)) fit_each(*size, ui::kMainMenuDesign, laid_out, panels);
}

}  // namespace brindlemar::client::menu
