/*
 * Builds a settings-panel button by joining an unpadded, rounded node and its label with the
 * SensitivityAction that says what a press means.
 */
#include "client/menu/settings_panel.hpp"

namespace brindlemar::client::mouse_sensitivity_menu {

namespace eui = engine::ui;

ui::ButtonBundle<SensitivityAction> control_button(std::string label, SensitivityAction action, float width) {
  eui::Node node = ui::button_node(eui::px(width), eui::UiRect::all(eui::px(0)));
  node.height = eui::px(44);
  return {ui::ButtonLook{node, eui::BorderRadius::all(eui::px(6)), std::move(label), 20.0f, ui::palette::kLightText},
          action};
}

}  // namespace brindlemar::client::mouse_sensitivity_menu
