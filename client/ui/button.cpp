/*
 * Builds the shared look of the interface's buttons: a centred box with a two-pixel border, the
 * accent button made from it, and the idle colours.
 */
#include "client/ui/button.hpp"

namespace brindlemar::client::ui {

namespace eui = engine::ui;

eui::Node button_node(eui::Val width, eui::UiRect padding) {
  eui::Node n;
  n.width = width;
  n.padding = padding;
  n.border = eui::UiRect::all(eui::px(2));
  n.align_items = eui::AlignItems::Center;
  n.justify_content = eui::JustifyContent::Center;
  return n;
}

ButtonBundle<UiAction> accent_button(std::string label, engine::render::Color text, UiAction action) {
  // The width is fixed at 280 pixels, so labels of different lengths give buttons of equal width.
  return {ButtonLook{button_node(eui::px(280), eui::UiRect::axes(eui::px(28), eui::px(14))),
                     eui::BorderRadius::all(eui::px(6)), std::move(label), 22.0f, text},
          action};
}

eui::BackgroundColor idle_background() { return {palette::kButtonBackground}; }
eui::BorderColor idle_border() { return eui::BorderColor::all(palette::kPanelBorder.with_alpha(palette::kIdleBorderAlpha)); }

}  // namespace brindlemar::client::ui
