#pragma once
// The online entry card: the player's name and the server, typed, and the join that starts a session.
#include <cstdint>
#include <optional>
#include <string>

#include "client/screens/lobby_ui/screen.hpp"
#include "client/base/match_choices.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/screens/menu/screen.hpp"
#include "client/base/online_server.hpp"
#include "net/dial.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/input.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

struct OnlineName {
  std::string text;
};
enum class OnlineFocus : std::uint8_t { Name, Server };

inline constexpr std::size_t kOnlineNameMax = 16;
inline constexpr std::size_t kOnlineServerMax = 64;

namespace lobby_ui {

bool name_char(char c);    // letters, digits, space, "-", "_"
bool server_char(char c);  // letters, digits, "-", ".", ":", "[", "]", "_"

// Validates the name and the server and starts a session; the error text to show otherwise. A link
// of an earlier session (one that ended by removal) is hung up first and the lobby state starts empty,
// so the old removal cannot end the new session and the old link does not block the dial.
std::optional<std::string> join(std::string_view name, std::string_view server, sim::ClassKind class_kind,
                                std::uint8_t level, engine::ecs::Commands& commands, double elapsed,
                                std::optional<engine::ecs::Entity> old_link = std::nullopt);

// The texts of the card: the name and server lines, and the status line while a session exists
// (none: leave it as it is).
std::string name_line(const OnlineName& name, OnlineFocus focus);
std::string server_line(const OnlineServer& server, OnlineFocus focus);
// The status line when no lobby answered within ten seconds. A wrong key looks the same as no server:
// the other end drops the connect token unread, so the line names both.
std::string unreachable_line(std::string_view server);

struct Choices {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<ChosenClass>>,
                                     std::optional<engine::ecs::Res<ChosenLevel>>,
                                     std::optional<engine::ecs::Res<net::ClientLink>>>;
  std::optional<engine::ecs::Res<ChosenClass>> class_kind;
  std::optional<engine::ecs::Res<ChosenLevel>> level;
  std::optional<engine::ecs::Res<net::ClientLink>> link;  // of a session that ended
};

struct OnlineButton {
  using Fields = engine::ecs::Fields<const engine::ui::Interaction&, const OnlineAction&>;
  const engine::ui::Interaction& interaction;
  const OnlineAction& action;
};

void handle_online_actions(
    engine::ecs::Query<OnlineButton, engine::ecs::Changed<engine::ui::Interaction>> buttons,
    engine::ecs::Res<OnlineServer> server, Choices choices, engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
    engine::ecs::ResMut<MenuScreen> screen, engine::ecs::ResMut<OnlineName> name, engine::ecs::ResMut<OnlineFocus> focus,
    engine::ecs::Query<engine::ui::Text&, engine::ecs::With<OnlineStatusText>> status, engine::ecs::Commands commands);
void edit_online_fields(engine::ecs::MessageReader<engine::window::KeyboardInput> keys,
                        engine::ecs::ResMut<MenuScreen> screen, engine::ecs::Res<LobbyScreen> lobby_screen,
                        Choices choices, engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                        engine::ecs::ResMut<OnlineName> name, engine::ecs::ResMut<OnlineServer> server,
                        engine::ecs::ResMut<OnlineFocus> focus,
                        engine::ecs::Query<engine::ui::Text&, engine::ecs::With<OnlineStatusText>> status,
                        engine::ecs::Commands commands);

}  // namespace lobby_ui

}  // namespace brindlemar::client
