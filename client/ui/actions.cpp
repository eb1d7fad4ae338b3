/*
 * Carries out what a pressed button asks for: another menu screen, the end of a pause, a new app
 * state or leaving the program. The change filter and the Pressed test together keep an unchanged,
 * held button from acting again.
 */
#include "client/ui/actions.hpp"

#include <spdlog/spdlog.h>

#include "engine/netcode/link_entity.hpp"

namespace brindlemar::client::ui {

using namespace engine;

void handle_actions(ecs::Query<const engine::ui::Interaction&, const UiAction&, ecs::Changed<engine::ui::Interaction>> buttons,
                    std::optional<ecs::Res<ClientLink>> link, ecs::ResMut<MenuScreen> screen,
                    ecs::ResMut<Paused> paused, ecs::ResMut<app::NextState<AppState>> next,
                    ecs::MessageWriter<app::AppExit> exit, ecs::Commands commands) {
  using Kind = UiAction::Kind;
  for (auto [interaction, action] : buttons) {
    if (interaction != engine::ui::Interaction::Pressed) continue;
    switch (action.kind) {
      case Kind::BackToMain: screen = MenuScreen::Main; break;
      case Kind::Resume: paused->value = false; break;
      case Kind::ReturnToMenu: next->set(AppState::Menu); break;
      case Kind::Quit:
        spdlog::info("ui: Quit pressed — sending AppExit");
        // The link is optional, so quitting also works offline; when there is one, its disconnect
        // is queued along with the exit.
        if (link) commands.entity((*link)->entity).insert(netcode::Disconnect{});
        exit.write(app::AppExit::success());
        break;
      default: break;
    }
  }
}

}  // namespace brindlemar::client::ui
