#include "engine/netcode/client.hpp"
#include "engine/netcode/receive.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>
#include <string>

#include "engine/netcode/replication_budget.hpp"

namespace engine::netcode {

std::string_view to_string(ClientState s) {
  switch (s) {
    case ClientState::ConnectTokenExpired:
      return "connect token expired";
    case ClientState::InvalidConnectToken:
      return "invalid connect token";
    case ClientState::ConnectionTimedOut:
      return "connection timed out";
    case ClientState::ConnectionResponseTimedOut:
      return "connection response timed out";
    case ClientState::ConnectionRequestTimedOut:
      return "connection request timed out";
    case ClientState::ConnectionDenied:
      return "connection denied";
    case ClientState::Disconnected:
      return "disconnected";
    case ClientState::SendingConnectionRequest:
      return "sending connection request";
    case ClientState::SendingConnectionResponse:
      return "sending connection response";
    case ClientState::Connected:
      return "connected";
  }
  return "unknown";
}

std::string_view to_string(DisconnectReason r) {
  switch (r) {
    case DisconnectReason::ConnectTokenExpired:
      return "connect token expired";
    case DisconnectReason::InvalidConnectToken:
      return "invalid connect token";
    case DisconnectReason::ConnectionTimedOut:
      return "connection timed out";
    case DisconnectReason::ConnectionResponseTimedOut:
      return "connection response timed out";
    case DisconnectReason::ConnectionRequestTimedOut:
      return "connection request timed out";
    case DisconnectReason::ConnectionDenied:
      return "connection denied by the server";
    case DisconnectReason::DisconnectedByPeer:
      return "disconnected by the peer";
    case DisconnectReason::DisconnectedLocally:
      return "disconnected locally";
    case DisconnectReason::ReplicationBudgetExceeded: {
      static const std::string text =
          fmt::format("the server replicated more than the {} entities a client keeps", kMaxReplicatedEntities);
      return text;
    }
    case DisconnectReason::PredictionBudgetExceeded: {
      static const std::string text =
          fmt::format("the server asked for more than the {} predicted entities a client keeps",
                      kMaxPredictedEntities);
      return text;
    }
    case DisconnectReason::ListBudgetExceeded: {
      static const std::string text =
          fmt::format("the server replicated a list of more than the {} entries a client keeps",
                      kMaxReplicatedListLength);
      return text;
    }
  }
  return "unknown";
}

namespace {

std::optional<DisconnectReason> reason_of(ClientState s) {
  switch (s) {
    case ClientState::ConnectTokenExpired:
      return DisconnectReason::ConnectTokenExpired;
    case ClientState::InvalidConnectToken:
      return DisconnectReason::InvalidConnectToken;
    case ClientState::ConnectionTimedOut:
      return DisconnectReason::ConnectionTimedOut;
    case ClientState::ConnectionResponseTimedOut:
      return DisconnectReason::ConnectionResponseTimedOut;
    case ClientState::ConnectionRequestTimedOut:
      return DisconnectReason::ConnectionRequestTimedOut;
    case ClientState::ConnectionDenied:
      return DisconnectReason::ConnectionDenied;
    default:
      return std::nullopt;
  }
}

}  // namespace

UserData fingerprint_user_data(const Protocol& protocol) {
  UserData ud{};
  const Fingerprint& f = protocol.fingerprint();
  std::copy(f.begin(), f.end(), ud.begin());
  return ud;
}

Client::Client(const Protocol& protocol, Transport& transport, const Clock& clock, ClientConfig config)
    : protocol_(&protocol),
      transport_(&transport),
      clock_(&clock),
      config_(config),
      pool_(config.pool),
      link_(protocol, Side::Client, config.link) {}

Client::~Client() {
  if (connected()) disconnect();
}

std::optional<Address> Client::server_address() const {
  if (!token_ || server_index_ >= token_->servers.size()) return std::nullopt;
  return token_->servers[server_index_];
}

void Client::set_state(ClientState s) {
  if (s == state_) return;
  const bool was_connected = state_ == ClientState::Connected;
  const bool was_up = was_connected || connecting();
  state_ = s;
  state_entered_ = clock_->now();
  if (s == ClientState::Connected) {
    reason_.reset();
    link_.set_open(true);
    events_.push_back({true, std::nullopt});
    spdlog::info("net: connected to {} as client {} of {}", *server_address(), client_index_, max_clients_);
    return;
  }
  if (static_cast<int>(s) <= 0 && was_up) {
    link_.set_open(false);
    if (const auto r = reason_of(s)) reason_ = r;
    events_.push_back({false, reason_});
    if (reason_) spdlog::info("net: link down: {}", *reason_);
  }
}

void Client::fail(ClientState error_state) {
  // A failed attempt moves on to the token's next server, as long as there is one.
  if (error_state != ClientState::ConnectTokenExpired && token_ && server_index_ + 1 < token_->servers.size()) {
    enter_server(server_index_ + 1);
    return;
  }
  set_state(error_state);
}

void Client::enter_server(std::size_t index) {
  server_index_ = index;
  sequence_ = 0;
  replay_.reset();
  link_.reset();
  state_ = ClientState::Disconnected;  // so the transition below counts as a fresh start
  set_state(ClientState::SendingConnectionRequest);
  send_now_ = true;
}

void Client::connect(const ConnectToken& token) {
  if (connected()) disconnect();
  token_ = token;
  reason_.reset();
  connect_start_ = clock_->now();
  last_received_ = connect_start_;
  if (!token.valid()) {
    state_ = ClientState::Disconnected;
    reason_ = DisconnectReason::InvalidConnectToken;
    set_state(ClientState::InvalidConnectToken);
    events_.push_back({false, reason_});
    return;
  }
  if (token.expire_timestamp <= clock_->unix_seconds()) {
    state_ = ClientState::Disconnected;
    reason_ = DisconnectReason::ConnectTokenExpired;
    set_state(ClientState::ConnectTokenExpired);
    events_.push_back({false, reason_});
    return;
  }
  enter_server(0);
}

void Client::connect(const Address& server, std::uint64_t client_id, const Key& private_key,
                     ManualTokenSettings settings) {
  TokenParams p;
  p.servers = {server};
  p.client_id = client_id;
  p.protocol_id = config_.protocol_id;
  p.expire_seconds = settings.expire_seconds;
  p.timeout_seconds = settings.timeout_seconds;
  p.user_data = fingerprint_user_data(*protocol_);
  connect(generate_connect_token(p, private_key, clock_->unix_seconds()));
}

void Client::disconnect(DisconnectReason reason) {
  if (connected()) {
    Packet p;
    p.type = PacketType::Disconnect;
    for (int i = 0; i < config_.disconnect_packets; ++i) queue_packet(p);
    flush();
  }
  outgoing_.clear();
  if (connected() || connecting()) {
    reason_ = reason;
    set_state(ClientState::Disconnected);
  }
}

std::optional<ClientEvent> Client::poll_event() {
  if (event_cursor_ >= events_.size()) {
    events_.clear();
    event_cursor_ = 0;
    return std::nullopt;
  }
  return events_[event_cursor_++];
}

void Client::queue_packet(const Packet& packet) {
  PooledBuffer b = pool_.acquire();
  // The token's protocol id, not our configured one: the server checked the request against it.
  b->size = write_packet(packet, sequence_++, token_->protocol_id, token_->client_to_server_key, b->data);
  outgoing_.push_back(std::move(b));
  last_sent_ = clock_->now();
}

void Client::queue_request() {
  PooledBuffer b = pool_.acquire();
  b->size = write_request_packet(*token_, b->data);
  outgoing_.push_back(std::move(b));
  last_sent_ = clock_->now();
}

void Client::update() {
  receive_waiting(*transport_, pool_, drops_, std::numeric_limits<std::size_t>::max(),
                  [this](std::span<std::uint8_t> bytes, const Address& from) { process(bytes, from); });

  const Nanos now = clock_->now();
  if (connecting()) {
    const Nanos lifetime = seconds(static_cast<double>(token_->expire_timestamp - token_->create_timestamp));
    if (clock_->unix_seconds() >= token_->expire_timestamp || now - connect_start_ >= lifetime) {
      fail(ClientState::ConnectTokenExpired);
      return;
    }
  }
  if (!token_ || token_->timeout_seconds <= 0) return;
  const Nanos timeout = seconds(token_->timeout_seconds);
  switch (state_) {
    case ClientState::SendingConnectionRequest:
      if (now - state_entered_ >= timeout) fail(ClientState::ConnectionRequestTimedOut);
      break;
    case ClientState::SendingConnectionResponse:
      if (now - state_entered_ >= timeout) fail(ClientState::ConnectionResponseTimedOut);
      break;
    case ClientState::Connected:
      if (now - last_received_ >= timeout) set_state(ClientState::ConnectionTimedOut);
      break;
    default:
      break;
  }
}

void Client::process(std::span<std::uint8_t> datagram, const Address& from) {
  const auto server = server_address();
  if (!server || from != *server || !(connected() || connecting())) {
    drops_.add(Drop::UnknownSender);
    return;
  }
  link_.note_datagram_received(datagram.size());
  const PacketRead read = read_packet(datagram, token_->protocol_id, token_->server_to_client_key, kClientAccepts,
                                      connected() ? &replay_ : nullptr);
  if (!read.packet) {
    drops_.add(read.drop);
    return;
  }
  const Packet& p = *read.packet;
  const Nanos now = clock_->now();
  switch (p.type) {
    case PacketType::ConnectionDenied:
      if (connecting()) fail(ClientState::ConnectionDenied);
      return;
    case PacketType::ConnectionChallenge:
      if (state_ != ClientState::SendingConnectionRequest) return;
      challenge_sequence_ = p.challenge_sequence;
      challenge_token_ = p.challenge_token;
      last_received_ = now;
      set_state(ClientState::SendingConnectionResponse);
      send_now_ = true;
      return;
    case PacketType::KeepAlive:
      last_received_ = now;
      if (state_ == ClientState::SendingConnectionResponse) {
        client_index_ = p.client_index;
        max_clients_ = p.max_clients;
        replay_.advance(p.sequence);
        set_state(ClientState::Connected);
      }
      return;
    case PacketType::Payload:
      // Payloads before the keep-alive that confirms the connection are discarded.
      if (!connected()) return;
      last_received_ = now;
      link_.receive_packet(p.payload, now);
      return;
    case PacketType::Disconnect:
      if (!connected()) return;
      reason_ = DisconnectReason::DisconnectedByPeer;
      set_state(ClientState::Disconnected);
      return;
    default:
      return;
  }
}

void Client::send_pings() {
  if (connected()) link_.send_pings(clock_->now());
}

void Client::build_packets() {
  if (!connected()) return;
  link_.build_packets(clock_->now(), [&](ByteSpan payload) {
    Packet p;
    p.type = PacketType::Payload;
    p.payload = payload;
    queue_packet(p);
  });
}

void Client::flush() {
  const Nanos now = clock_->now();
  const bool due = send_now_ || now - last_sent_ >= config_.handshake_interval;
  if (state_ == ClientState::SendingConnectionRequest && due) {
    queue_request();
  } else if (state_ == ClientState::SendingConnectionResponse && due) {
    Packet p;
    p.type = PacketType::ConnectionResponse;
    p.challenge_sequence = challenge_sequence_;
    p.challenge_token = challenge_token_;
    queue_packet(p);
  } else if (connected() && now - last_sent_ >= config_.keep_alive_interval) {
    Packet p;
    p.type = PacketType::KeepAlive;
    queue_packet(p);
  }
  send_now_ = false;
  const auto server = server_address();
  for (PooledBuffer& b : outgoing_) {
    if (server) {
      transport_->send(*server, b->bytes());
      link_.note_datagram_sent(b->size);
    }
  }
  outgoing_.clear();
}

}  // namespace engine::netcode
