#pragma once
// The main menu's own buttons, unspawned, in the idle style (2 px border, corner radius 6, label
// centred), and the small pieces its panels repeat.
#include <string>

#include "client/screens/menu/actions.hpp"
#include "client/screens/ui/button.hpp"
#include "engine/ecs/commands.hpp"

namespace brindlemar::client::menu {

// 280 px, padding 28 by 14, label at 22 px: gold for Connect, light otherwise.
ui::ButtonBundle<DuelAction> duel_button(std::string label, DuelAction action);
// 280 px, padding 28 by 10, label at 20 px in `text`.
ui::ButtonBundle<SoloAction> solo_button(std::string label, engine::render::Color text, SoloAction action);
// Square steppers without padding: 40 px with labels at 20 px; the team size's 34 px at 18 px.
ui::ButtonBundle<DuelAction> duel_step_button(std::string label, DuelAction action);
ui::ButtonBundle<SoloAction> solo_step_button(std::string label, SoloAction action);
ui::ButtonBundle<SetupAction> setup_step_button(SetupAction action, std::string label);
// A team set-up button: padding 14 by 8, its label (16 px) marked with the same action and filled later.
ui::ButtonBundle<SetupAction> setup_button(SetupAction action);

// 240 by 2 px in the panel border at alpha 0.7, 6 px above and below.
void spawn_separator(engine::ecs::ChildSpawner& parent);
// A text node.
engine::ecs::EntityCommands spawn_text(engine::ecs::ChildSpawner& parent, std::string text, float size,
                                       engine::render::Color colour);

}  // namespace brindlemar::client::menu
