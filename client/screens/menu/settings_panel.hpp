#pragma once
// The settings panel ("CONTROLS"): mouse sensitivity per axis with steps and a slider, the axes'
// link, the turn limit, mouse smoothing and the crosshair colour. Every change takes effect and is
// saved at once. It is built into the main menu and into the pause overlay.
#include <array>
#include <optional>
#include <string>

#include "client/hud/crosshair_style.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/camera/mouse_sensitivity.hpp"
#include "client/screens/ui/button.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::mouse_sensitivity_menu {

// A settings-panel button: `width` by 44 px, label at 20 px in the light text colour.
ui::ButtonBundle<SensitivityAction> control_button(std::string label, SensitivityAction action, float width);

// Fills `parent` with the panel: title, the two slider rows, four switches, the hint, "Reset to
// 1.00x" and "Back".
void spawn_panel(engine::ecs::ChildSpawner& parent);
// The axis's title, then a row of "-", the slider track with its fill, "+" and the value text.
void spawn_slider_row(engine::ecs::ChildSpawner& parent, SensitivityAxis axis, std::string title);

// "Link X & Y: On", "Turn limit (original): Off", "Mouse smoothing: Off".
std::array<std::string, 3> sensitivity_toggle_labels(const MouseSensitivity& s);
// A factor as its value text shows it: two decimals and an x ("1.00x").
std::string factor_text(float factor);
// "Crosshair colour: Team tint".
std::string crosshair_button_label(CrosshairStyle style);

// The sensitivity after one press of a panel button (tags 1 to 6 and 8). `slider` is the pointer's
// place across the slider's track, 0 at its left edge and 1 at its right.
MouseSensitivity apply_action(MouseSensitivity s, SensitivityAction action, float slider = 0.0f);

// The slider fill's share of its track for a factor: ln(factor / 0.05) / ln(400), within 0 to 1.
float fill_share(float factor);

// A press acts once (the slider in every frame it is held); the open button only on the main
// screen, the others only on the settings screen.
void handle_actions(
    engine::ecs::Query<engine::ecs::Ref<engine::ui::Interaction>, const SensitivityAction&,
                       const engine::ui::RelativeCursorPosition*>
        buttons,
    engine::ecs::ResMut<MenuScreen> screen, engine::ecs::ResMut<MouseSensitivity> sensitivity,
    engine::ecs::ResMut<CrosshairStyle> crosshair);

// True when the settings changed since it last ran, or a panel was just built.
bool labels_stale(
    engine::ecs::Res<MouseSensitivity> sensitivity, engine::ecs::Res<CrosshairStyle> crosshair,
    engine::ecs::Query<engine::ecs::Entity,
                       engine::ecs::Or<engine::ecs::Added<SensitivityLabel>, engine::ecs::Added<LinkLabel>,
                                       engine::ecs::Added<TurnCapLabel>, engine::ecs::Added<SmoothingLabel>,
                                       engine::ecs::Added<CrosshairLabel>, engine::ecs::Added<SliderFill>>>
        fresh);

// A text of the panel with its marker; the first marker present, in this order, says what it shows.
struct PanelText {
  using Fields = engine::ecs::Fields<engine::ui::Text&, const CrosshairLabel*, const SensitivityLabel*,
                                     const LinkLabel*, const TurnCapLabel*, const SmoothingLabel*>;
  engine::ecs::Mut<engine::ui::Text> text;
  const CrosshairLabel* crosshair;
  const SensitivityLabel* factor;
  const LinkLabel* link;
  const TurnCapLabel* turn_limit;
  const SmoothingLabel* smoothing;
};

// The marked texts and the slider fills, each written only when it differs.
void sync_labels(engine::ecs::Res<MouseSensitivity> sensitivity, engine::ecs::Res<CrosshairStyle> crosshair,
                 engine::ecs::Query<PanelText,
                                    engine::ecs::Or<engine::ecs::With<CrosshairLabel>, engine::ecs::With<SensitivityLabel>,
                                                    engine::ecs::With<LinkLabel>, engine::ecs::With<TurnCapLabel>,
                                                    engine::ecs::With<SmoothingLabel>>>
                     texts,
                 engine::ecs::Query<engine::ui::Node&, const SliderFill&> fills);

}  // namespace brindlemar::client::mouse_sensitivity_menu
