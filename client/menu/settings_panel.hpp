#pragma once
// The settings panel ("CONTROLS"): built into the main menu and into the pause overlay.
#include <string>

#include "client/menu/actions.hpp"
#include "client/ui/button.hpp"

namespace brindlemar::client::mouse_sensitivity_menu {

// A settings-panel button: `width` by 44 px, label at 20 px in the light text colour.
ui::ButtonBundle<SensitivityAction> control_button(std::string label, SensitivityAction action, float width);

}  // namespace brindlemar::client::mouse_sensitivity_menu
