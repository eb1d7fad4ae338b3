/*
 * Turns typed server text into a socket address and a connect request into a client link. Text is
 * tried as a numeric address, then through the system resolver, and once more with the default
 * port added. Dialing obtains the key and the transport first, then queues the timing settings,
 * the link and its connect request. The outcome is kept as a resource, either the link or the
 * failure, and the failure is what stops the same request from being tried again next frame.
 */
#include "net/dial.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/base/log.hpp"
#include "core/knobs.hpp"
#include "engine/netcode/client.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/prediction.hpp"
#include "engine/netcode/timeline.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::net {

namespace {

// "host:port" or "[v6]:port" through the system resolver; none when there is no port or no answer.
std::optional<engine::netcode::Address> resolve(std::string_view text) {
  // A numeric address returns here without touching the blocking resolver.
  if (auto numeric = engine::netcode::Address::parse(text)) return numeric;
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole port text must be consumed: "80x" stops at the x and is refused, and 70000 overflows
  // 16 bits and sets ec.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size()) return std::nullopt;
  // getaddrinfo takes IPv6 hosts without brackets, so "[::1]:7000" is looked up as "::1". The size
  // test also keeps front() and back() off an empty host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // c_str() would end at an embedded NUL and the resolver would look up a shorter name than the
  // one typed.
  if (host.empty() || host.find('\0') != std::string_view::npos) return std::nullopt;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // No service is passed, so the results carry no port; the parsed one is filled in after the list
  // is freed.
  if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<engine::netcode::Address> first;
  for (const addrinfo* a = found; a && !first; a = a->ai_next) first = engine::netcode::Address::from_sockaddr(a->ai_addr);
  freeaddrinfo(found);
  if (first) first->port = port;
  return first;
}

}  // namespace

engine::Result<engine::netcode::Address, std::string> parse_server_addr(std::string_view text) {
  if (auto address = resolve(text)) return *address;
  // Reached for text without a port: "localhost" fails the first attempt and is retried as
  // "localhost:10601".
  const std::string with_port = fmt::format("{}:{}", text, kDefaultGamePort);
  if (auto address = resolve(with_port)) return *address;
  return engine::fail(fmt::format("cannot resolve server address '{}' (tried '{}')", text, with_port));
}

engine::netcode::KeyFileSetting key_file_setting() {
  return {core::knob_name(core::Knob::NetKeyFile), core::process_value(core::Knob::NetKeyFile),
          std::filesystem::path(".brindlemar") / "net.key"};
}

engine::Result<engine::ecs::Entity> spawn_client(engine::ecs::Commands& commands, const engine::netcode::Address& server,
                                                 std::uint64_t client_id, const DialSetup& setup) {
  using namespace engine::netcode;
  // Key choice runs from the setup's own key, to its key file, to the deployment setting. Both
  // this and opening the transport can fail, so they come before the first queued command; an
  // error return then leaves the world unchanged.
  Key key;
  if (setup.key) {
    key = *setup.key;
  } else {
    auto loaded = setup.key_file ? load_key_file(*setup.key_file, key_file_setting().name)
                                 : load_private_key(key_file_setting());
    if (!loaded) return loaded.error();
    key = *loaded;
  }
  // The any-address of the server's own family, so IPv6 servers are reachable too.
  auto transport = setup.open_transport ? setup.open_transport(server) : [&]() -> engine::Result<std::unique_ptr<Transport>> {
    auto udp = UdpTransport::open_for_peer(server);
    if (!udp) return udp.error();
    return std::unique_ptr<Transport>(std::move(*udp));
  }();
  if (!transport) return transport.error();

  ClientConfig config;
  config.disconnect_packets = 10;
  // One keep-alive per 0.1 s puts about 100 of them inside the token's 10 s timeout.
  config.keep_alive_interval = seconds(0.1);
  config.pool = BufferPoolConfig{.max_kept = 64, .preallocated = 1};
  ManualTokenSettings token;
  token.expire_seconds = 30;
  token.timeout_seconds = 10;

  // World resources are not reachable through Commands directly, so the tuning runs when the queue
  // is applied. A timeline that is absent is skipped, while PredictionConfig is inserted
  // regardless and replaces an existing one.
  commands.queue([](engine::ecs::World& w) {
    const SyncConfig sync{.error_margin_ticks = 1.0, .snap_ticks = 10.0, .speed_factor = 1.05};
    if (auto* input = w.resource_ptr<InputTimeline>()) {
      input->config.sync = sync;
      input->config.max_predicted_ticks = 100;
    }
    if (auto* interpolation = w.resource_ptr<InterpolationTimeline>()) {
      interpolation->config.sync = sync;
      interpolation->config.min_delay = std::chrono::milliseconds(100);
      interpolation->config.send_interval_ratio = 1.2;
    }
    w.insert_resource(PredictionConfig{.max_rollback_ticks = 20});
  });
  const engine::ecs::Entity link = spawn_client_link(commands, std::move(*transport), config);
  commands.entity(link).insert(engine::ecs::Name{"brindlemar-client-link"}).insert(
      Connect::manual(server, client_id, key, token));
  return link;
}

void dial_on_request(engine::ecs::Res<ConnectRequest> request, std::optional<engine::ecs::Res<DialSetup>> setup,
                     std::optional<engine::ecs::Res<DialFailure>> failed, engine::ecs::Commands commands) {
  // An empty setup selects the deployment key file and UDP. Being static, it can be bound by
  // reference like the resource, without copying either.
  static const DialSetup kDeployment;
  // Trying again every frame would fail the same way and flood the log.
  if (failed && (*failed)->is_for(*request)) return;
  auto link = spawn_client(commands, request->server, request->client_id, setup ? **setup : kDeployment);
  if (!link) {
    ENGINE_ERROR_FIELDS(engine::log::Fields().text("server", request->server.to_string()),
                        "net: cannot build netcode client: {}", link.error().text);
    // Keyed by server and client id: after client 5 fails, a request from client 6 to the same
    // server gets past the check above. A second failure overwrites the first.
    commands.insert_resource(DialFailure{request->server, request->client_id, link.error().text});
    return;
  }
  if (failed) commands.remove_resource<DialFailure>();
  spdlog::info("net: connecting (server {}, client_id {})", request->server.to_string(), request->client_id);
  commands.insert_resource(ClientLink{*link});
}

std::string dial_failure_line(const DialFailure& failure) {
  std::string_view reason = failure.reason;
  // Strips the five characters of the log prefix, so "net: no key" shows as "Can't connect: no
  // key".
  if (reason.starts_with("net: ")) reason.remove_prefix(5);
  return fmt::format("Can't connect: {}", reason);
}

}  // namespace brindlemar::net
