/*
 * Fills the Protocol resource, which the networking plugin must have created, with the two
 * channels, then lets each table entry register itself through its own function, and hands over to
 * the lobby last.
 */
#include "net/registry.hpp"

#include "net/lobby_registry.hpp"

namespace brindlemar::net {

void register_channels(engine::app::App& app) {
  auto& world = app.world();
  ENGINE_CHECK(world.contains_resource<engine::netcode::Protocol>(),
               "net: add the networking client or server plugin before the game protocol");
  auto& protocol = world.resource<engine::netcode::Protocol>();
  protocol.add_channel<InputChannel>(kInputChannelSettings);
  protocol.add_channel<StateChannel>(kStateChannelSettings);
  for (const GameMessage& message : kGameMessages) message.register_with(app, message);
  lobby::register_lobby(app);
}

}  // namespace brindlemar::net
