/*
 * Turns presses on UiAction buttons into screen changes, stored match choices and state requests.
 * The demo path runs through difficulty, level, class and arena; each choice is saved as a
 * resource before the next screen is shown, and the arena choice requests the InGame state. Solo,
 * duel and online buttons carry other action types, so the query here passes them by.
 */
#include "client/screens/ui/actions.hpp"

#include <spdlog/spdlog.h>

#include "client/base/match_choices.hpp"
#include "client/screens/menu/choices.hpp"
#include "engine/netcode/link_entity.hpp"

namespace brindlemar::client::ui {

using namespace engine;

void handle_actions(ecs::Query<const engine::ui::Interaction&, const UiAction&, ecs::Changed<engine::ui::Interaction>> buttons,
                    std::optional<ecs::Res<ClientLink>> link, ecs::ResMut<MenuScreen> screen,
                    ecs::ResMut<Paused> paused, ecs::ResMut<app::NextState<AppState>> next,
                    ecs::MessageWriter<app::AppExit> exit, ecs::Commands commands) {
  using Kind = UiAction::Kind;
  for (auto [interaction, action] : buttons) {
    // Together with the Changed filter this acts once when a button becomes pressed, not on every
    // frame it is held, and skips changes to other interaction states.
    if (interaction != engine::ui::Interaction::Pressed) continue;
    switch (action.kind) {
      case Kind::StartDemo: screen = MenuScreen::DifficultyStep; break;
      case Kind::ChooseDifficulty: {
        // The payload is a plain number, so it must have been made from the same enum that it is
        // cast back to here.
        const sim::Difficulty d{static_cast<sim::Difficulty::Value>(action.payload)};
        commands.insert_resource(d);
        screen = MenuScreen::LevelStep;
        spdlog::info("ui: difficulty set to {}", difficulty_name(d));
        break;
      }
      case Kind::ChooseLevel:
        commands.insert_resource(ChosenLevel{action.payload});
        screen = MenuScreen::ClassStep;
        spdlog::info("ui: starting level set to {}", action.payload);
        break;
      case Kind::ChooseClass: {
        const auto c = static_cast<sim::ClassKind>(action.payload);
        commands.insert_resource(ChosenClass{c});
        screen = MenuScreen::ArenaStep;
        spdlog::info("ui: class set to {}", sim::name_of(c));
        break;
      }
      case Kind::ChooseArena: {
        const auto m = static_cast<sim::MapId>(action.payload);
        commands.insert_resource(ChosenMap{m});
        // The screen is left on ArenaStep; build_menu resets it when the menu is next built.
        next->set(AppState::InGame);
        spdlog::info("ui: starting demo in {}", sim::map_id_name(m));
        break;
      }
      case Kind::BackToMain: screen = MenuScreen::Main; break;
      case Kind::BackToDifficulty: screen = MenuScreen::DifficultyStep; break;
      case Kind::BackToLevel: screen = MenuScreen::LevelStep; break;
      case Kind::BackToClass: screen = MenuScreen::ClassStep; break;
      case Kind::Resume: paused->value = false; break;
      case Kind::RecordPath: break;  // path recording acts on this button itself
      case Kind::ReturnToMenu: next->set(AppState::Menu); break;
      case Kind::Quit:
        spdlog::info("ui: Quit pressed — sending AppExit");
        // The link is optional, so Quit also works without a connection. When there is one, it is
        // marked for disconnecting in the same run that asks the app to exit.
        if (link) commands.entity((*link)->link).insert(netcode::Disconnect{});
        exit.write(app::AppExit::success());
        break;
    }
  }
}

}  // namespace brindlemar::client::ui
