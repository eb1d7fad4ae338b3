#pragma once
// The client end: the netcode handshake, keep-alives, time-outs and disconnects around one Link.
//
// A frame drives it in four steps, so the send steps can be paced by the network tick:
//   update()        read datagrams, run the handshake, feed payloads to the link, check time-outs
//   send_pings()    queue a ping when one is due
//   build_packets() turn queued messages into encrypted datagrams
//   flush()         add handshake and keep-alive datagrams and hand everything to the transport
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/netcode/buffer_pool.hpp"
#include "engine/netcode/clock.hpp"
#include "engine/netcode/link.hpp"
#include "engine/netcode/packets.hpp"
#include "engine/netcode/protocol.hpp"
#include "engine/netcode/token.hpp"
#include "engine/netcode/transport.hpp"

namespace engine::netcode {

enum class ClientState : std::int8_t {
  ConnectTokenExpired = -6,
  InvalidConnectToken = -5,
  ConnectionTimedOut = -4,
  ConnectionResponseTimedOut = -3,
  ConnectionRequestTimedOut = -2,
  ConnectionDenied = -1,
  Disconnected = 0,
  SendingConnectionRequest = 1,
  SendingConnectionResponse = 2,
  Connected = 3,
};
std::string_view to_string(ClientState s);

// Why a link is down; shown to the player.
enum class DisconnectReason : std::uint8_t {
  ConnectTokenExpired,
  InvalidConnectToken,
  ConnectionTimedOut,
  ConnectionResponseTimedOut,
  ConnectionRequestTimedOut,
  ConnectionDenied,
  DisconnectedByPeer,
  DisconnectedLocally,
  // The server replicated more entities than the client keeps (kMaxReplicatedEntities).
  ReplicationBudgetExceeded,
  // The server had the client predict more entities than it predicts (kMaxPredictedEntities).
  PredictionBudgetExceeded,
  // The server replicated a component holding a longer list than the client keeps
  // (kMaxReplicatedListLength).
  ListBudgetExceeded,
};
std::string_view to_string(DisconnectReason r);

struct ClientConfig {
  // For tokens this client mints; a token handed to connect() brings its own.
  std::uint64_t protocol_id = kProtocolId;
  Nanos keep_alive_interval = seconds(0.1);
  // Connection requests and responses are repeated at this pace while connecting.
  Nanos handshake_interval = seconds(0.1);
  int disconnect_packets = 10;
  LinkConfig link;
  BufferPoolConfig pool;
};

// Manual authentication: the client mints its own token.
struct ManualTokenSettings {
  std::uint64_t expire_seconds = 30;
  std::int32_t timeout_seconds = 10;
};

struct ClientEvent {
  bool connected = false;  // false: disconnected
  std::optional<DisconnectReason> reason;
};

// User data of our tokens: the protocol fingerprint in the first 32 bytes.
UserData fingerprint_user_data(const Protocol& protocol);

class Client {
 public:
  Client(const Protocol& protocol, Transport& transport, const Clock& clock, ClientConfig config = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts connecting with a token; an ill-formed or already expired token ends in its error state.
  void connect(const ConnectToken& token);
  // Mints a token carrying our protocol fingerprint and connects with it. The key stays in this call.
  void connect(const Address& server, std::uint64_t client_id, const Key& private_key,
               ManualTokenSettings settings = {});
  // Sends the disconnect packets now; the state becomes Disconnected, for `reason`.
  void disconnect(DisconnectReason reason = DisconnectReason::DisconnectedLocally);

  void update();
  void send_pings();
  void build_packets();
  void flush();

  ClientState state() const { return state_; }
  bool connected() const { return state_ == ClientState::Connected; }
  bool connecting() const {
    return state_ == ClientState::SendingConnectionRequest || state_ == ClientState::SendingConnectionResponse;
  }
  std::optional<DisconnectReason> disconnect_reason() const { return reason_; }
  // Connection and disconnection events, oldest first.
  std::optional<ClientEvent> poll_event();

  Link& link() { return link_; }
  const Link& link() const { return link_; }
  std::optional<Address> server_address() const;
  std::uint32_t client_index() const { return client_index_; }
  std::uint32_t max_clients() const { return max_clients_; }
  // Packets dropped before they reached the link (wrong sender, failed decryption, replays, ...).
  const DropCounters& drops() const { return drops_; }

 private:
  void set_state(ClientState s);
  void fail(ClientState error_state);
  void enter_server(std::size_t index);
  void process(std::span<std::uint8_t> datagram, const Address& from);
  void queue_packet(const Packet& packet);
  void queue_request();

  const Protocol* protocol_;
  Transport* transport_;
  const Clock* clock_;
  ClientConfig config_;
  BufferPool pool_;
  std::vector<PooledBuffer> outgoing_;
  Link link_;

  ClientState state_ = ClientState::Disconnected;
  std::optional<DisconnectReason> reason_;
  std::vector<ClientEvent> events_;
  std::size_t event_cursor_ = 0;

  std::optional<ConnectToken> token_;
  std::size_t server_index_ = 0;
  Nanos connect_start_{0};
  Nanos state_entered_{0};
  Nanos last_received_{0};
  Nanos last_sent_{0};
  bool send_now_ = false;
  std::uint64_t sequence_ = 0;
  ReplayProtection replay_;
  std::uint64_t challenge_sequence_ = 0;
  std::array<std::uint8_t, kChallengeTokenBytes> challenge_token_{};
  std::uint32_t client_index_ = 0;
  std::uint32_t max_clients_ = 0;
  DropCounters drops_;
};

}  // namespace engine::netcode

template <>
struct fmt::formatter<engine::netcode::ClientState> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(engine::netcode::ClientState s, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(engine::netcode::to_string(s), ctx);
  }
};

template <>
struct fmt::formatter<engine::netcode::DisconnectReason> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(engine::netcode::DisconnectReason r, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(engine::netcode::to_string(r), ctx);
  }
};
