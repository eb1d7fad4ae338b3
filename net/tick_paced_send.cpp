/*
 * Puts a run condition on three netcode sets of PostUpdate, so that the systems in them are
 * skipped in frames where no tick ran.
 */
#include "net/tick_paced_send.hpp"

#include "engine/netcode/sets.hpp"
#include "engine/netcode/timeline.hpp"

namespace brindlemar::net {

void TickPacedSendPlugin::build(engine::app::App& app) const {
  using engine::netcode::NetSet;
  app.configure_sets(engine::app::PostUpdate,
                     engine::app::sets(NetSet::PrepareInput, NetSet::BuildPackets, NetSet::SendPings)
                         .run_if(engine::netcode::tick_ran()));
}

}  // namespace brindlemar::net
