#pragma once
// Which panel of the main menu shows, and each panel fitted to the window: the main panel to an
// 800 by 640 design with the key-help footer only where that design fits, the cards to 640 by 480.
// A panel whose content outgrows its design is fitted to a design tall enough to hold it.
#include <optional>

#include "client/screens/menu/actions.hpp"
#include "client/screens/ui/fit.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client::menu {

// In a frame in which MenuScreen changed: the chosen panel visible, the others hidden; the footer
// hidden on Controls, Duel and PlayOnline. Every panel and footer is written.
void sync_panels(engine::ecs::Res<MenuScreen> screen,
                 engine::ecs::Query<const MenuPanel&, engine::scene::Visibility&> panels,
                 engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<MenuFooter>> footers);

using CanvasNodes = engine::ecs::Query<engine::ecs::Entity, engine::ui::Node&, engine::ui::UiTransform&>;

// The main panel, and the footer on the main screen.
void resize_main_menu_canvas(
    ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
    engine::ecs::Res<MenuScreen> screen, ui::LaidOutNodes laid_out,
    engine::ecs::Query<engine::ecs::Entity, engine::ui::Node&, engine::ui::UiTransform&,
                       engine::ecs::With<MainMenuCanvas>>
        canvases,
    engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<MenuFooter>> footers);

// The duel screen, the online entry card and the settings panel.
void resize_duel_menu_canvas(
    ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
    ui::LaidOutNodes laid_out,
    engine::ecs::Query<engine::ecs::Entity, engine::ui::Node&, engine::ui::UiTransform&,
                       engine::ecs::Or<engine::ecs::With<DuelMenuCanvas>, engine::ecs::With<PlayOnlineCanvas>,
                                       engine::ecs::With<ControlsMenuCanvas>>>
        canvases);

// The choice steps and the solo panel, fitted like the main panel so the tallest of them stays whole
// in the default window.
void resize_step_panels(
    ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
    ui::LaidOutNodes laid_out,
    engine::ecs::Query<engine::ecs::Entity, engine::ui::Node&, engine::ui::UiTransform&, engine::ecs::With<MenuPanel>,
                       engine::ecs::Without<MainMenuCanvas>, engine::ecs::Without<DuelMenuCanvas>,
                       engine::ecs::Without<PlayOnlineCanvas>, engine::ecs::Without<ControlsMenuCanvas>>
        panels);

}  // namespace brindlemar::client::menu
