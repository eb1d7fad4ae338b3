/*
 * Runs the online entry card: button presses and typed keys edit the name and server, and both the
 * Join button and Enter end in join. That function checks both texts first and then, through
 * commands, hangs up an earlier link and replaces the session's resources with fresh ones. A
 * refusal comes back as text and goes to the status line, with the old session left alone. The two
 * line functions turn the same name, server and focus into what the card shows.
 */
#include "client/screens/lobby_ui/online_entry.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>

#include "client/base/connect_request.hpp"
#include "client/screens/lobby_ui/screen.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "net/names.hpp"
#include "engine/netcode/link_entity.hpp"
#include "net/session.hpp"

namespace brindlemar::client::lobby_ui {

using namespace engine;
namespace eui = engine::ui;

namespace {

// Compares plain ASCII ranges, so the result does not depend on the locale. Each byte of a
// multi-byte UTF-8 letter fails, which keeps such letters out of both fields.
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// server_line cuts this ending from the address it shows; the stored address keeps it.
constexpr std::string_view kDefaultPortSuffix = ":10601";

void show_error(ecs::Query<eui::Text&, ecs::With<OnlineStatusText>>& status, const std::string& error) {
  for (auto text : status) text.set_if_neq(eui::Text{error});
}

std::optional<ecs::Entity> link_of(const Choices& c) {
  return c.link ? std::optional((*c.link)->link) : std::nullopt;
}
// Without a chosen class or level the player joins as a Wizard of level 1.
sim::ClassKind class_of(const Choices& c) { return c.class_kind ? (*c.class_kind)->value : sim::ClassKind::Wizard; }
std::uint8_t level_of(const Choices& c) { return c.level ? (*c.level)->value : 1; }

}  // namespace

bool name_char(char c) { return alnum(c) || c == ' ' || c == '-' || c == '_'; }
bool server_char(char c) {
  return alnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']' || c == '_';
}

std::optional<std::string> join(std::string_view typed_name, std::string_view server, sim::ClassKind class_kind,
                                std::uint8_t level, ecs::Commands& commands, double elapsed,
                                std::optional<ecs::Entity> old_link) {
  // The cleaned name is what gets checked, sent in LobbyJoin and stored in OnlineName, so after a
  // join the card may show a slightly different name from the one typed.
  const std::string name = net::sanitize_name(typed_name);
  if (!net::name_is_valid(name))
    return fmt::format("Names need {}-{} letters, digits, spaces, - or _", net::kNameMinBytes, net::kNameMaxBytes);
  // Both checks come before the first command, so a bad name or address changes nothing and the
  // player can correct it and try again.
  const auto address = net::parse_server_addr(server);
  if (!address) return fmt::format("Can't reach the server at {}", server);
  spdlog::info("lobby: joining {}", *address);
  // The old link entity is only marked here; despawn_hung_up_links, registered by the plugin,
  // deals with marked links later.
  if (old_link) commands.entity(*old_link).insert(engine::netcode::Disconnect{}).insert(HungUp{3});
  // Removing the stored link and failure keeps the last attempt's result from being taken for this
  // one's.
  commands.remove_resource<net::ClientLink>();
  commands.remove_resource<net::DialFailure>();
  commands.insert_resource(net::LobbyClient{});
  commands.insert_resource(LobbyUi{});
  commands.insert_resource(LobbyFocus{});
  commands.insert_resource(net::LobbyJoin{name});
  commands.insert_resource(OnlineName{name});
  commands.insert_resource(
      net::ConnectRequest{*address, client_id(std::chrono::system_clock::now(), static_cast<std::uint64_t>(::getpid()))});
  commands.insert_resource(net::ClientProfile{class_kind, std::nullopt, level});
  // elapsed becomes the session's joined_at, from which sync_online_texts measures its connecting
  // time. It must therefore come from the same real-time clock that system reads.
  commands.insert_resource(OnlineSession{std::string(server), elapsed, false});
  return std::nullopt;
}

std::string unreachable_line(std::string_view server) {
  return fmt::format("Can't reach the server at {} (is it running, with the same connection key?)", server);
}

// The trailing underscore stands in for a text cursor: "Ann" shows as "Ann_" while the name has
// the focus.
std::string name_line(const OnlineName& name, OnlineFocus focus) {
  return focus == OnlineFocus::Name ? name.text + "_" : name.text;
}

// While being edited the address is shown in full, so that what is typed and deleted matches what
// is seen. Otherwise "host:10601" shortens to "Server: host  (change)", and any other port stays
// visible.
std::string server_line(const OnlineServer& server, OnlineFocus focus) {
  if (focus == OnlineFocus::Server) return fmt::format("Server: {}_", server.address);
  std::string_view shown = server.address;
  if (shown.ends_with(kDefaultPortSuffix)) shown.remove_suffix(kDefaultPortSuffix.size());
  return fmt::format("Server: {}  (change)", shown);
}

void handle_online_actions(
    ecs::Query<OnlineButton, ecs::Changed<eui::Interaction>> buttons,
    ecs::Res<OnlineServer> server, Choices choices, ecs::Res<app::Time<app::Real>> time, ecs::ResMut<MenuScreen> screen,
    ecs::ResMut<OnlineName> name, ecs::ResMut<OnlineFocus> focus,
    ecs::Query<eui::Text&, ecs::With<OnlineStatusText>> status, ecs::Commands commands) {
  for (auto button : buttons) {
    // The query yields buttons whose interaction changed, which includes hover and release; only
    // the change to Pressed acts, so holding a button does not repeat it.
    if (button.interaction != eui::Interaction::Pressed) continue;
    switch (button.action) {
      case OnlineAction::Open:
        // The computer's name only proposes a first one: the card keeps the name last used.
        if (name.read().text.empty()) name->text = net::computer_name_default();
        focus = OnlineFocus::Name;
        screen = MenuScreen::PlayOnline;
        break;
      case OnlineAction::FocusName: focus = OnlineFocus::Name; break;
      case OnlineAction::FocusServer: focus = OnlineFocus::Server; break;
      case OnlineAction::Join:
        if (auto error = join(name.read().text, server->address, class_of(choices), level_of(choices), commands,
                              time->elapsed_secs_f64(), link_of(choices)))
          show_error(status, *error);
        break;
    }
  }
}

void edit_online_fields(ecs::MessageReader<window::KeyboardInput> keys, ecs::ResMut<MenuScreen> screen,
                        ecs::Res<LobbyScreen> lobby_screen, Choices choices, ecs::Res<app::Time<app::Real>> time,
                        ecs::ResMut<OnlineName> name, ecs::ResMut<OnlineServer> server, ecs::ResMut<OnlineFocus> focus,
                        ecs::Query<eui::Text&, ecs::With<OnlineStatusText>> status, ecs::Commands commands) {
  if (screen.read() != MenuScreen::PlayOnline || lobby_screen->value != LobbyScreen::kHidden) {
    // Discards keys meant for another screen or the lobby itself; left unread, they could be typed
    // into the card once it opens.
    keys.clear();
    return;
  }
  for (const auto& key : keys.read()) {
    if (key.state != window::ButtonState::Pressed) continue;
    const bool on_name = focus.read() == OnlineFocus::Name;
    // Chosen anew for each key, so in one batch the letters after a Tab already go to the other
    // field.
    std::string& field = on_name ? name->text : server->address;
    if (key.logical_key.is_named(window::NamedKey::Backspace)) {
      // Typed characters are single ASCII bytes, so dropping one byte removes one whole typed
      // character.
      if (!field.empty()) field.pop_back();
    } else if (key.logical_key.is_named(window::NamedKey::Tab)) {
      focus = on_name ? OnlineFocus::Server : OnlineFocus::Name;
    } else if (key.logical_key.is_named(window::NamedKey::Enter)) {
      if (auto error = join(name.read().text, server.read().address, class_of(choices), level_of(choices), commands,
                            time->elapsed_secs_f64(), link_of(choices)))
        show_error(status, *error);
    } else if (key.logical_key.is_named(window::NamedKey::Escape)) {
      // If a session is still connecting, leaving the card this way also ends it, because
      // keep_session_on_card notices that the card was up and is gone.
      screen = MenuScreen::Main;
    } else if (key.logical_key.is_named(window::NamedKey::Space)) {
      // A space is accepted in names only; while the server has the focus the key does nothing.
      if (on_name && field.size() < kOnlineNameMax) field.push_back(' ');
    } else if (key.text) {
      // One key event can carry several characters. Each is filtered and checked against the limit
      // by itself, so an overlong text is cut at 16 or 64 bytes and not refused as a whole.
      const std::size_t max = on_name ? kOnlineNameMax : kOnlineServerMax;
      for (const char c : *key.text)
        if ((on_name ? name_char(c) : server_char(c)) && field.size() < max) field.push_back(c);
    }
  }
}

}  // namespace brindlemar::client::lobby_ui
