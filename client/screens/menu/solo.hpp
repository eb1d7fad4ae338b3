#pragma once
// The solo screen: class and starting level, then a match alone on the chosen arena, with no bots
// and no server.
#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/base/match_choices.hpp"
#include "client/screens/menu/actions.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::menu {

void handle_solo_actions(
    engine::ecs::Query<const engine::ui::Interaction&, const SoloAction&, engine::ecs::Changed<engine::ui::Interaction>>
        buttons,
    engine::ecs::ResMut<ChosenClass> chosen_class, engine::ecs::ResMut<ChosenLevel> level,
    engine::ecs::ResMut<MenuScreen> screen, engine::ecs::ResMut<engine::app::NextState<AppState>> next,
    engine::ecs::Commands commands);

// "Class: {}" with the content's name for the chosen class.
void sync_solo_class(engine::ecs::Res<ChosenClass> chosen_class, engine::ecs::Res<LoadedContent> content,
                     engine::ecs::Query<engine::ui::Text&, engine::ecs::With<SoloClassText>> texts);

}  // namespace brindlemar::client::menu
