/*
 * Opens an IPv4 UDP transport on a background thread and drops it at once, discarding the result.
 */
#include "client/app/transport_warmup.hpp"

#include <spdlog/spdlog.h>

#include <system_error>

#include "engine/base/log.hpp"
#include "engine/netcode/transport.hpp"

namespace brindlemar::client {

void start_transport_warmup(engine::app::App& app) {
  try {
    app.insert_resource(TransportWarmup{std::jthread([] {
      auto transport = engine::netcode::UdpTransport::open(
          engine::netcode::Address::any(engine::netcode::AddressFamily::IPv4));
      (void)transport;
    })});
  } catch (const std::system_error& e) {
    // Starting a std::jthread throws when the system cannot provide a thread; start-up then goes
    // on without the resource.
    ENGINE_WARN("cannot warm the transport clock (first connect pays it): {}", e.what());
  }
}

}  // namespace brindlemar::client
