/*
 * Builds the parts of a button before anything is spawned: its box, the standard action button
 * around that box, and the resting colours. The colours are taken from button_style, so a fresh
 * button looks the same as one that style_buttons has returned to rest.
 */
#include "client/screens/ui/button.hpp"

#include "client/screens/ui/style.hpp"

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
  return {ButtonLook{button_node(eui::px(280), eui::UiRect::axes(eui::px(28), eui::px(14))),
                     eui::BorderRadius::all(eui::px(6)), std::move(label), 22.0f, text},
          action};
}

eui::BackgroundColor idle_background() { return button_style(eui::Interaction::None).background; }
eui::BorderColor idle_border() { return button_style(eui::Interaction::None).border; }

}  // namespace brindlemar::client::ui
