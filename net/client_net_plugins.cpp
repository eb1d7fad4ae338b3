/*
 * Fills a plugin group with the client's networking: the networking library's client plugin goes
 * in first, then the protocol, the views, the input, the paced sending and the byte counters.
 */
#include "net/client_net_plugins.hpp"

#include "engine/netcode/plugin.hpp"
#include "net/client_views.hpp"
#include "net/input_apply.hpp"
#include "net/link_bytes.hpp"
#include "net/protocol_plugin.hpp"
#include "net/tick_paced_send.hpp"

namespace brindlemar::net {

void ClientNetPlugins::add_to(engine::app::PluginGroupBuilder& group) const {
  group.add(engine::netcode::NetClientPlugin{})
      .add(ProtocolPlugin{})
      .add(ClientViewsPlugin{})
      .add(player_input_plugin())
      .add(NetInputApplyPlugin{})
      .add(TickPacedSendPlugin{})
      .add(LinkBytesPlugin{});
}

}  // namespace brindlemar::net
