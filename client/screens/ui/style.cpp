/*
 * Maps an interaction state to a button's background and border, and writes that pair to buttons
 * whose state changed. button_style depends on nothing but its argument, so the button builders
 * use it as well, for the colours a button is spawned with.
 */
#include "client/screens/ui/style.hpp"

#include "client/screens/ui/palette.hpp"

namespace brindlemar::client::ui {

namespace eui = engine::ui;

ButtonStyle button_style(eui::Interaction state) {
  switch (state) {
    case eui::Interaction::Hovered:
      return {{palette::kHoverBackground}, eui::BorderColor::all(palette::kPanelBorder)};
    case eui::Interaction::Pressed:
      return {{palette::kPressedBackground}, eui::BorderColor::all(palette::kPanelBorder)};
    // Rest leaves the switch for the return below, which is the fallback too.
    case eui::Interaction::None: break;
  }
  return {{palette::kButtonBackground}, eui::BorderColor::all(palette::kPanelBorder.with_alpha(palette::kIdleBorderAlpha))};
}

void style_buttons(engine::ecs::Query<const eui::Interaction&, eui::BackgroundColor&, eui::BorderColor&,
                                      engine::ecs::With<eui::Button>, engine::ecs::Changed<eui::Interaction>>
                       buttons) {
  for (auto [state, background, border] : buttons) {
    const ButtonStyle style = button_style(state);
    background = style.background;
    border = style.border;
  }
}

}  // namespace brindlemar::client::ui
