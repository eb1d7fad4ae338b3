/*
 * Handles the solo screen's buttons and keeps its class label current. Presses change the shared
 * class and level resources, or switch the menu to the solo screen; a start press stores the arena
 * and a solo marker as resources and requests the in-game state. The label is derived from the
 * class resource rather than from the press, so it follows a change made elsewhere too.
 */
#include "client/screens/menu/solo.hpp"

#include <spdlog/spdlog.h>

#include "client/screens/menu/choices.hpp"
#include "client/screens/menu/levels.hpp"

namespace brindlemar::client::menu {

using namespace engine;
namespace eui = engine::ui;

void handle_solo_actions(ecs::Query<const eui::Interaction&, const SoloAction&, ecs::Changed<eui::Interaction>> buttons,
                         ecs::ResMut<ChosenClass> chosen_class, ecs::ResMut<ChosenLevel> level,
                         ecs::ResMut<MenuScreen> screen, ecs::ResMut<app::NextState<AppState>> next,
                         ecs::Commands commands) {
  using Kind = SoloAction::Kind;
  for (auto [interaction, action] : buttons) {
    // The query also yields buttons whose interaction changed to something else, such as a
    // release, and those must not act.
    if (interaction != eui::Interaction::Pressed) continue;
    switch (action.kind) {
      case Kind::Start:
        spdlog::info("menu: solo — {} at level {} as {}", sim::map_id_name(action.map), level.read().value,
                     sim::name_of(chosen_class.read().value));
        commands.insert_resource(ChosenMap{action.map});
        commands.insert_resource(SoloMode{});
        next->set(AppState::InGame);
        break;
      case Kind::OpenSolo: screen = MenuScreen::Solo; break;
      case Kind::CycleClass: chosen_class->value = next_class(chosen_class.read().value); break;
      case Kind::LevelDown: level->value = level_down(level.read().value); break;
      case Kind::LevelUp: level->value = level_up(level.read().value); break;
    }
  }
}

void sync_solo_class(ecs::Res<ChosenClass> chosen_class, ecs::Res<LoadedContent> content,
                     ecs::Query<eui::Text&, ecs::With<SoloClassText>> texts) {
  const eui::Text want{"Class: " + class_label(*content, chosen_class->value)};
  // Equal text is not written, so the label counts as changed only when its words differ.
  for (auto text : texts) text.set_if_neq(want);
}

}  // namespace brindlemar::client::menu
