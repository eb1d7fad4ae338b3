#pragma once
// The client side of the lobby protocol: the client's whole view of the lobby in LobbyClient, kept
// from the server's events; the commands others queue as LobbyOutbox, sent; and the voice relay
// (VoiceOut up as VoiceFrame, every VoiceFrame down as VoiceIn).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/netcode/plugin.hpp"
#include "net/lobby_messages.hpp"

namespace brindlemar::net {

inline constexpr std::size_t kLobbyChatLines = 50;
inline constexpr std::string_view kRemovedNotice = "You were removed from the lobby";

struct LobbyClient {
  std::deque<ChatLine> chat;  // oldest first, at most kLobbyChatLines
  std::optional<LobbySnapshot> snapshot;  // present: in the lobby
  std::optional<MatchResults> results;
  std::optional<std::string> notice;
  std::optional<std::uint32_t> start_tick;
  std::optional<std::pair<LobbySettings, std::uint64_t>> match_start;  // announced, not yet taken
  bool removed = false;
};

// A command for the server, queued inside the app.
struct LobbyOutbox {
  LobbyCommand command;
};

// Voice frames as voice chat writes and reads them; the fields of VoiceFrame.
struct VoiceOut {
  std::uint64_t talker = 0;
  std::uint16_t seq = 0;
  std::vector<std::uint8_t> packet;
  friend bool operator==(const VoiceOut&, const VoiceOut&) = default;
};
struct VoiceIn {
  std::uint64_t talker = 0;
  std::uint16_t seq = 0;
  std::vector<std::uint8_t> packet;
  friend bool operator==(const VoiceIn&, const VoiceIn&) = default;
};

// The lobby join request: a sanitised, valid name; while it exists the hello asks to join the lobby.
struct LobbyJoin {
  std::string name;
};

void apply_lobby_event(LobbyClient& lobby, LobbyEvent event);

using ClientLinks = engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::ClientMarker>,
                                       engine::ecs::With<engine::netcode::Connected>>;

struct LobbyEventLink {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, engine::netcode::MessageReceiver<LobbyEvent>&>;
  engine::ecs::Entity link;
  engine::ecs::Mut<engine::netcode::MessageReceiver<LobbyEvent>> receiver;
};

// Received lobby events the client could not place (see lobby_intake.hpp).
struct DroppedLobbyEvents {
  std::uint64_t count = 0;
};

// Per-frame update, in no order among themselves. receive_lobby keeps what take_in keeps.
void receive_lobby(engine::ecs::Query<LobbyEventLink, engine::ecs::With<engine::netcode::ClientMarker>> links,
                   engine::ecs::ResMut<LobbyClient> lobby, engine::ecs::Local<DroppedLobbyEvents> dropped,
                   engine::ecs::Commands commands);
void receive_voice(engine::ecs::Query<engine::netcode::MessageReceiver<VoiceFrame>&,
                                      engine::ecs::With<engine::netcode::ClientMarker>>
                       links,
                   engine::ecs::MessageWriter<VoiceIn> out);
void send_outbox(engine::ecs::MessageReader<LobbyOutbox> outbox, engine::netcode::MessageSender<LobbyCommand> sender,
                 ClientLinks links);
void send_voice(engine::ecs::MessageReader<VoiceOut> voice, engine::netcode::MessageSender<VoiceFrame> sender,
                ClientLinks links);

// When a client link is marked disconnected: everything but the notice and the removal goes.
void clear_on_disconnect(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                         engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::ClientMarker>> links,
                         engine::ecs::ResMut<LobbyClient> lobby);

// LobbyClient (empty), the local messages, the four systems and the observer. ClientSessionPlugin adds it.
struct ClientLobbyPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::net
