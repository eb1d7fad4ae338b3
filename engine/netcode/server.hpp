#pragma once
// The server end: checks connect tokens and the protocol fingerprint, runs the challenge, keeps one
// Link per client slot and times out or disconnects clients. Driven in the same four steps as Client.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/netcode/buffer_pool.hpp"
#include "engine/netcode/client.hpp"
#include "engine/netcode/clock.hpp"
#include "engine/netcode/handshakes.hpp"
#include "engine/netcode/link.hpp"
#include "engine/netcode/packets.hpp"
#include "engine/netcode/protocol.hpp"
#include "engine/netcode/token.hpp"
#include "engine/netcode/transport.hpp"

namespace engine::netcode {

using ClientIndex = std::uint32_t;

struct ServerConfig {
  std::uint64_t protocol_id = kProtocolId;
  Key private_key;
  // Addresses a token must name to be accepted here; empty means the transport's own address.
  std::vector<Address> public_addresses;
  std::uint32_t max_clients = 64;
  // A token's time-out may be 0 or negative (none); the server caps it while the handshake runs
  // and once the client is connected, so a silent peer never holds an entry for ever.
  Nanos max_handshake_timeout = seconds(10);
  Nanos max_client_timeout = seconds(60);
  // Handshakes under way at once; when full, a new one evicts the oldest of the host holding the
  // most (see handshakes.hpp). 0: twice max_datagrams_per_update, so a handshake outlives the update
  // after its own even when every datagram of both starts one, and at least four per client slot
  // plus 64.
  std::size_t max_pending_handshakes = 0;
  // Datagrams handled per update; the rest wait in the socket for the next one.
  std::size_t max_datagrams_per_update = 4096;
  Nanos keep_alive_interval = seconds(0.1);
  int disconnect_packets = 10;
  LinkConfig link;
  BufferPoolConfig pool;
};

struct ServerEvent {
  bool connected = false;  // false: disconnected
  ClientIndex client = 0;
  std::uint64_t client_id = 0;
  std::optional<DisconnectReason> reason;
};

class Server {
 public:
  Server(const Protocol& protocol, ServerConfig config, Transport& transport, const Clock& clock);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void update();
  void send_pings();
  void build_packets();
  void flush();

  std::optional<ServerEvent> poll_event();

  // Connected clients in slot order.
  std::vector<ClientIndex> clients() const;
  std::size_t client_count() const;
  bool is_connected(ClientIndex c) const { return c < slots_.size() && slots_[c].connected; }
  // Null when the slot holds no client.
  Link* link(ClientIndex c);
  std::uint64_t client_id(ClientIndex c) const { return slots_.at(c).client_id; }
  Address client_address(ClientIndex c) const { return slots_.at(c).address; }
  const UserData& user_data(ClientIndex c) const { return slots_.at(c).user_data; }

  // Sends the disconnect packets now and frees the slot.
  void disconnect(ClientIndex c);
  void disconnect_all();

  Address address() const { return transport_->local_address(); }
  std::uint32_t max_clients() const { return config_.max_clients; }
  // Addresses with a handshake under way.
  std::size_t pending_count() const { return pending_.size(); }
  // Packets dropped before reaching a link, by reason.
  const DropCounters& drops() const { return drops_; }

 private:
  struct Slot {
    bool connected = false;
    bool confirmed = false;
    Address address;
    std::uint64_t client_id = 0;
    UserData user_data{};
    Key send_key;
    Key receive_key;
    std::uint64_t sequence = 0;
    ReplayProtection replay;
    Nanos timeout{0};
    Nanos last_received{0};
    Nanos last_sent{0};
    std::unique_ptr<Link> link;
  };
  using Pending = PendingHandshake;
  struct TokenUse {
    std::array<std::uint8_t, kMacBytes> mac{};
    Address address;
    std::uint64_t expire = 0;
  };

  void process(std::span<std::uint8_t> datagram, const Address& from);
  void process_request(ByteSpan datagram, const Address& from);
  struct PendingEntry {
    Pending& pending;
    bool fresh;  // started by this request
  };
  PendingEntry pending_for(const Address& from, const RequestRead& read, Nanos now);
  void process_response(const Packet& p, const Address& from, Pending& pending);
  std::optional<ClientIndex> slot_of(const Address& a) const;
  bool client_id_connected(std::uint64_t id) const;
  std::optional<ClientIndex> free_slot() const;
  void send_to_pending(const Address& to, Pending& pending, const Packet& p);
  void queue_for_slot(ClientIndex c, const Packet& p);
  void drop_client(ClientIndex c, DisconnectReason reason, bool send_disconnect);
  bool token_reused(const std::array<std::uint8_t, kMacBytes>& mac, const Address& from, std::uint64_t expire);

  const Protocol* protocol_;
  ServerConfig config_;
  Transport* transport_;
  const Clock* clock_;
  BufferPool pool_;
  struct Outgoing {
    Address to;
    PooledBuffer buffer;
    Link* link;
  };
  std::vector<Outgoing> outgoing_;
  std::vector<Slot> slots_;
  PendingHandshakes pending_;
  std::vector<TokenUse> token_uses_;
  std::size_t next_token_use_ = 0;
  Key challenge_key_;
  std::uint64_t challenge_sequence_ = 0;
  std::vector<ServerEvent> events_;
  std::size_t event_cursor_ = 0;
  DropCounters drops_;
};

}  // namespace engine::netcode
