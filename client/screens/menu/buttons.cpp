/*
 * Builds the menu's buttons as bundles that the caller spawns, so nothing here touches the world
 * except the separator and text helpers. The public functions only choose sizes, fonts and
 * colours; two templates do the assembly, and square() is built on button(). The action travels in
 * the bundle as a component beside the look.
 */
#include "client/screens/menu/buttons.hpp"

#include "engine/ui/text.hpp"

namespace brindlemar::client::menu {

namespace eui = engine::ui;
using ui::palette::kLightText;

namespace {

// Sets the width but not the height, which is left to the node's defaults unless the caller
// changes it.
template <typename Action>
ui::ButtonBundle<Action> button(float width, float pad_x, float pad_y, std::string label, float font,
                                engine::render::Color text, Action action) {
  return {ui::ButtonLook{ui::button_node(eui::px(width), eui::UiRect::axes(eui::px(pad_x), eui::px(pad_y))),
                         eui::BorderRadius::all(eui::px(6)), std::move(label), font, text},
          action};
}

template <typename Action>
ui::ButtonBundle<Action> square(float side, std::string label, float font, Action action) {
  auto b = button(side, 0, 0, std::move(label), font, kLightText, action);
  // button() takes no height, so the side is applied a second time here to make the shape square.
  b.look.node.height = eui::px(side);
  return b;
}

}  // namespace

ui::ButtonBundle<DuelAction> duel_button(std::string label, DuelAction action) {
  return button(280, 28, 14, std::move(label), 22, action == DuelAction::Connect ? ui::palette::kGold : kLightText,
                action);
}

ui::ButtonBundle<SoloAction> solo_button(std::string label, engine::render::Color text, SoloAction action) {
  return button(280, 28, 10, std::move(label), 20, text, action);
}

ui::ButtonBundle<DuelAction> duel_step_button(std::string label, DuelAction action) {
  return square(40, std::move(label), 20, action);
}
ui::ButtonBundle<SoloAction> solo_step_button(std::string label, SoloAction action) {
  return square(40, std::move(label), 20, action);
}
ui::ButtonBundle<SetupAction> setup_step_button(SetupAction action, std::string label) {
  return square(34, std::move(label), 18, action);
}

ui::ButtonBundle<SetupAction> setup_button(SetupAction action) {
  auto b = button(0, 14, 8, "", 16, kLightText, action);
  // Replaces the 0 passed above: the label is filled in later and its length varies, so the button
  // has to size itself to it.
  b.look.node.width = eui::kAuto;
  return b;
}

void spawn_separator(engine::ecs::ChildSpawner& parent) {
  eui::Node line;
  line.width = eui::px(240);
  line.height = eui::px(2);
  // With the margins the line takes 6 + 2 + 6 = 14 px of height.
  line.margin = eui::UiRect::vertical(eui::px(6));
  parent.spawn(line, eui::BackgroundColor{ui::palette::kPanelBorder.with_alpha(0.7f)});
}

engine::ecs::EntityCommands spawn_text(engine::ecs::ChildSpawner& parent, std::string text, float size,
                                       engine::render::Color colour) {
  return parent.spawn(eui::Text{std::move(text)}, eui::TextFont{.font_size = size}, eui::TextColor{colour});
}

}  // namespace brindlemar::client::menu
