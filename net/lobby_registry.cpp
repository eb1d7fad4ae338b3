/*
 * Registers the two lobby channels on the app's protocol resource, then lets each table row
 * register its own message type.
 */
#include "net/lobby_registry.hpp"

namespace brindlemar::net::lobby {

void register_lobby(engine::app::App& app) {
  auto& protocol = app.world().resource<engine::netcode::Protocol>();
  protocol.add_channel<LobbyChannel>(kLobbyChannelSettings);
  protocol.add_channel<VoiceChannel>(kVoiceChannelSettings);
  for (const GameMessage& message : kLobbyMessages) message.register_with(app, message);
}

}  // namespace brindlemar::net::lobby
