#pragma once
// Dialing the game server: a server address typed as text becomes a socket address, and a
// ConnectRequest becomes one client link, recorded in ClientLink so it is dialled once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/result.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/address.hpp"
#include "engine/netcode/crypto.hpp"
#include "engine/netcode/key_file.hpp"
#include "engine/netcode/transport.hpp"

namespace brindlemar::net {

inline constexpr std::uint16_t kDefaultGamePort = 10601;

// A request to play on a server; the lobby screens, the duel menu and --connect insert it.
struct ConnectRequest {
  engine::netcode::Address server;
  std::uint64_t client_id = 0;
};

// While present nothing is dialled (the render warm-up holds the connection back).
struct HoldDial {};

// The link of the last successful dial; while present, no other link is made.
struct ClientLink {
  engine::ecs::Entity link;
};

// A request whose link could not be made, and why (a key file that is missing or unusable, a socket
// that cannot open). That request is not dialled again, so the reason is logged once and stays for the
// screens to show; a new request (another client id) dials afresh.
struct DialFailure {
  engine::netcode::Address server;
  std::uint64_t client_id = 0;
  std::string reason;
  bool is_for(const ConnectRequest& r) const { return r.server == server && r.client_id == client_id; }
};

// Where a dial gets its connect-token key and its socket. Without this resource the key is the
// deployment's key file and the socket is UDP in the server's address family; tests hand in a
// generated key (or a key file of their own) and the in-memory network.
struct DialSetup {
  std::optional<engine::netcode::Key> key;
  std::optional<std::filesystem::path> key_file;
  std::function<engine::Result<std::unique_ptr<engine::netcode::Transport>>(const engine::netcode::Address& server)>
      open_transport;
};

// The deployment's key file: BRINDLEMAR_NET_KEY_FILE, else ~/.brindlemar/net.key.
engine::netcode::KeyFileSetting key_file_setting();

// The first address the text resolves to ("host:port", "[v6]:port", a numeric address), trying the
// text as it is, then with the default port. Blocks on the system resolver.
engine::Result<engine::netcode::Address, std::string> parse_server_addr(std::string_view text);

// Queues the link's spawn with its connect request and the dial's timing settings; returns the
// reserved entity, or why the link cannot be made (nothing queued then).
engine::Result<engine::ecs::Entity> spawn_client(engine::ecs::Commands& commands, const engine::netcode::Address& server,
                                                 std::uint64_t client_id, const DialSetup& setup);

// Per-frame update, while ConnectRequest exists and neither ClientLink nor HoldDial does; a request
// that failed is left alone.
void dial_on_request(engine::ecs::Res<ConnectRequest> request, std::optional<engine::ecs::Res<DialSetup>> setup,
                     std::optional<engine::ecs::Res<DialFailure>> failed, engine::ecs::Commands commands);

// The reason of a failure as a line for the player.
std::string dial_failure_line(const DialFailure& failure);

}  // namespace brindlemar::net
