#pragma once
// The online duel screen: the server address as typed, the starting level, and Connect, which enters
// the game on the duel arena while the session dials. The address is resolved off the frame's
// thread, so a slow or dead resolver never holds the interface up; while one answer is awaited a
// second Connect does nothing.
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/base/connect_request.hpp"
#include "client/base/match_choices.hpp"
#include "client/screens/menu/actions.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/input.hpp"

namespace brindlemar::client::menu {

using ResolveResult = engine::Result<engine::netcode::Address, std::string>;

// Resource: starts resolving an address text; the answer arrives through the future.
struct ServerResolver {
  std::function<std::future<ResolveResult>(std::string)> start;
  // The session's resolver on a thread of its own.
  static ServerResolver threaded();
};

// Resource, present while a Connect press waits for its address.
struct PendingConnect {
  std::future<ResolveResult> answer;
};

void handle_duel_actions(
    engine::ecs::Query<const engine::ui::Interaction&, const DuelAction&, engine::ecs::Changed<engine::ui::Interaction>>
        buttons,
    engine::ecs::Res<DuelAddress> address, engine::ecs::ResMut<ChosenLevel> level,
    engine::ecs::ResMut<MenuScreen> screen, std::optional<engine::ecs::Res<PendingConnect>> pending,
    engine::ecs::Res<ServerResolver> resolver, engine::ecs::Commands commands);

// Acts on an arrived answer: the hint line shows the error, or the game starts dialling.
void finish_duel_connect(std::optional<engine::ecs::ResMut<PendingConnect>> pending,
                         engine::ecs::Res<ChosenClass> chosen_class, engine::ecs::Res<ChosenLevel> level,
                         engine::ecs::ResMut<engine::app::NextState<AppState>> next,
                         engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DuelHintText>> hints,
                         engine::ecs::Commands commands);

// Backspace removes the last character; typed text adds the accepted characters up to 64. Only on the
// duel screen; elsewhere the key presses go by unread.
void edit_duel_address(engine::ecs::MessageReader<engine::window::KeyboardInput> keys,
                       engine::ecs::Res<MenuScreen> screen, engine::ecs::ResMut<DuelAddress> address);

// The address with a permanent "_" cursor.
void sync_duel_address(engine::ecs::Res<DuelAddress> address,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DuelAddressText>> texts);

}  // namespace brindlemar::client::menu
