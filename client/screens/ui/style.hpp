#pragma once
// One colour rule for every button of the program, applied when its interaction state changes.
#include "engine/ecs/system.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client::ui {

struct ButtonStyle {
  engine::ui::BackgroundColor background;
  engine::ui::BorderColor border;
};
// Idle: the button background, the border at alpha 0.55; hovered and pressed: their backgrounds,
// the border opaque.
ButtonStyle button_style(engine::ui::Interaction state);

// Restyles each button whose interaction changed, writing both colours even when they hold them.
void style_buttons(
    engine::ecs::Query<const engine::ui::Interaction&, engine::ui::BackgroundColor&, engine::ui::BorderColor&,
                       engine::ecs::With<engine::ui::Button>, engine::ecs::Changed<engine::ui::Interaction>>
        buttons);

}  // namespace brindlemar::client::ui
