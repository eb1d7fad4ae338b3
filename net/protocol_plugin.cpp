/*
 * Registers channels and messages before the components, as both ends must number them alike, and
 * pairs the player input codec with its redundancy limits.
 */
#include "net/protocol_plugin.hpp"

#include "net/registry.hpp"
#include "net/replication_rules.hpp"

namespace brindlemar::net {

void ProtocolPlugin::build(engine::app::App& app) const {
  register_channels(app);
  register_components(app);
}

engine::netcode::NetInputPlugin<PlayerInput> player_input_plugin() {
  return {player_input_codec(), engine::netcode::InputSettings{kInputRedundancy, kMinInputRedundancy}};
}

}  // namespace brindlemar::net
