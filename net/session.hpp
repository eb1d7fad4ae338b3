#pragma once
// The client's connection session: dials when asked, says hello until the server takes the player
// in, keeps the server's refusal of a join and follows the link's connection state.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/netcode/plugin.hpp"
#include "net/client_lobby.hpp"
#include "net/hello.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::net {

// What the hello carries: the player's class, preferred team and level (1 to 30).
struct ClientProfile {
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
  std::optional<sim::Team> team;
  std::uint8_t level = 1;
};

// The server's last refusal of a join; the team re-pick removes it.
struct JoinRefusal {
  JoinRefused refused;
};

// On a client link that has been connected at least once.
struct WasConnected {};

// The text shown to the player for a refusal; its server texts bounded (received_text.hpp).
std::string refusal_message(const JoinRefused& refused);

// Registers the session: ClientProfile (unless present), dialing, the refusal receiver, the hello
// and the connection observers. Needs ClientNetPlugins in the same app.
struct ClientSessionPlugin {
  void build(engine::app::App& app) const;
};

// Fixed step: a hello every 30th run on every connected client link, asking to join the lobby while
// LobbyJoin exists.
void send_hello(engine::ecs::Local<std::uint64_t> runs, engine::ecs::Res<ClientProfile> profile,
                std::optional<engine::ecs::Res<LobbyJoin>> join, engine::netcode::MessageSender<ClientHello> hello,
                engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::ClientMarker>,
                                   engine::ecs::With<engine::netcode::Connected>>
                    links);
struct RefusalLink {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, engine::netcode::MessageReceiver<JoinRefused>&>;
  engine::ecs::Entity link;
  engine::ecs::Mut<engine::netcode::MessageReceiver<JoinRefused>> receiver;
};

// Per-frame update: the last refusal of this frame on each client link; a version mismatch or a full
// lobby also becomes the lobby notice and hangs up.
void receive_join_refusals(
    engine::ecs::Query<RefusalLink, engine::ecs::With<engine::netcode::ClientMarker>> links,
    engine::ecs::ResMut<LobbyClient> lobby, engine::ecs::Commands commands);

}  // namespace brindlemar::net
