#include "engine/netcode/server.hpp"
#include "engine/netcode/receive.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "engine/base/log.hpp"

namespace engine::netcode {

Server::Server(const Protocol& protocol, ServerConfig config, Transport& transport, const Clock& clock)
    : protocol_(&protocol),
      config_(std::move(config)),
      transport_(&transport),
      clock_(&clock),
      pool_(config_.pool),
      pending_(config_.max_pending_handshakes
                   ? config_.max_pending_handshakes
                   : std::max(std::size_t{2} * config_.max_datagrams_per_update,
                              std::size_t{4} * config_.max_clients + 64)),
      challenge_key_(Key::random()) {
  ENGINE_CHECK(protocol.finished(), "net: a server needs a finished protocol");
  slots_.resize(config_.max_clients);
  token_uses_.resize(std::max<std::size_t>(256, std::size_t{4} * config_.max_clients));
}

Server::~Server() { disconnect_all(); }

std::optional<ServerEvent> Server::poll_event() {
  if (event_cursor_ >= events_.size()) {
    events_.clear();
    event_cursor_ = 0;
    return std::nullopt;
  }
  return events_[event_cursor_++];
}

std::vector<ClientIndex> Server::clients() const {
  std::vector<ClientIndex> out;
  for (ClientIndex c = 0; c < slots_.size(); ++c)
    if (slots_[c].connected) out.push_back(c);
  return out;
}

std::size_t Server::client_count() const {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.connected; }));
}

Link* Server::link(ClientIndex c) {
  if (!is_connected(c)) return nullptr;
  return slots_[c].link.get();
}

std::optional<ClientIndex> Server::slot_of(const Address& a) const {
  for (ClientIndex c = 0; c < slots_.size(); ++c)
    if (slots_[c].connected && slots_[c].address == a) return c;
  return std::nullopt;
}

bool Server::client_id_connected(std::uint64_t id) const {
  return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.connected && s.client_id == id; });
}

std::optional<ClientIndex> Server::free_slot() const {
  for (ClientIndex c = 0; c < slots_.size(); ++c)
    if (!slots_[c].connected) return c;
  return std::nullopt;
}

bool Server::token_reused(const std::array<std::uint8_t, kMacBytes>& mac, const Address& from, std::uint64_t expire) {
  for (const TokenUse& u : token_uses_)
    if (u.expire != 0 && u.mac == mac) return u.address != from;
  token_uses_[next_token_use_] = {mac, from, expire};
  next_token_use_ = (next_token_use_ + 1) % token_uses_.size();
  return false;
}

void Server::send_to_pending(const Address& to, Pending& pending, const Packet& p) {
  PooledBuffer b = pool_.acquire();
  b->size = write_packet(p, pending.sequence++, config_.protocol_id, pending.send_key, b->data);
  outgoing_.push_back({to, std::move(b), nullptr});
}

void Server::queue_for_slot(ClientIndex c, const Packet& p) {
  Slot& s = slots_[c];
  if (p.type == PacketType::Payload && !s.confirmed) {
    // Until the client answers, every payload carries a keep-alive ahead of it with its slot.
    Packet k;
    k.type = PacketType::KeepAlive;
    k.client_index = c;
    k.max_clients = config_.max_clients;
    queue_for_slot(c, k);
  }
  PooledBuffer b = pool_.acquire();
  b->size = write_packet(p, s.sequence++, config_.protocol_id, s.send_key, b->data);
  outgoing_.push_back({s.address, std::move(b), s.link.get()});
  s.last_sent = clock_->now();
}

void Server::update() {
  receive_waiting(*transport_, pool_, drops_, config_.max_datagrams_per_update,
                  [this](std::span<std::uint8_t> bytes, const Address& from) { process(bytes, from); });

  const Nanos now = clock_->now();
  for (ClientIndex c = 0; c < slots_.size(); ++c) {
    Slot& s = slots_[c];
    if (s.connected && now - s.last_received >= s.timeout)
      drop_client(c, DisconnectReason::ConnectionTimedOut, false);
  }
  pending_.erase_if([&](const Pending& p) { return now - p.last_seen >= p.timeout || now - p.created >= p.timeout; });
}

void Server::process(std::span<std::uint8_t> datagram, const Address& from) {
  if (datagram.empty()) {
    drops_.add(Drop::TooSmall);
    return;
  }
  if (datagram[0] == 0) {
    process_request(datagram, from);
    return;
  }
  if (const auto c = slot_of(from)) {
    Slot& s = slots_[*c];
    s.link->note_datagram_received(datagram.size());
    const PacketRead read = read_packet(datagram, config_.protocol_id, s.receive_key, kServerAccepts, &s.replay);
    if (!read.packet) {
      drops_.add(read.drop);
      return;
    }
    const Packet& p = *read.packet;
    const Nanos now = clock_->now();
    switch (p.type) {
      case PacketType::KeepAlive:
        s.confirmed = true;
        s.last_received = now;
        break;
      case PacketType::Payload:
        s.confirmed = true;
        s.last_received = now;
        s.link->receive_packet(p.payload, now);
        break;
      case PacketType::Disconnect:
        drop_client(*c, DisconnectReason::DisconnectedByPeer, false);
        break;
      default:
        break;  // a late copy of the response
    }
    return;
  }
  Pending* pending = pending_.find(from);
  if (!pending) {
    drops_.add(Drop::UnknownSender);
    return;
  }
  const PacketRead read = read_packet(datagram, config_.protocol_id, pending->receive_key,
                                      type_bit(PacketType::ConnectionResponse), nullptr);
  if (!read.packet) {
    drops_.add(read.drop);
    return;
  }
  process_response(*read.packet, from, *pending);
}

namespace {

// A token's time-out of 0 or less means none; the server never waits longer than its cap.
Nanos capped_timeout(std::int32_t token_seconds, Nanos cap) {
  return token_seconds <= 0 ? cap : std::min(seconds(token_seconds), cap);
}

}  // namespace

// The handshake entry for `from`: kept while the same token repeats its request, started afresh
// (new keys) when the client dials again with another token.
Server::PendingEntry Server::pending_for(const Address& from, const RequestRead& read, Nanos now) {
  if (Pending* known = pending_.find(from); known && known->token_mac == read.token_mac) {
    known->last_seen = now;
    return {*known, false};
  }
  const auto [p, evicted] = pending_.start(from);
  if (evicted) drops_.add(Drop::HandshakeEvicted);
  const PrivateConnectToken& token = *read.token;
  p.token_mac = read.token_mac;
  p.send_key = token.server_to_client_key;
  p.receive_key = token.client_to_server_key;
  p.created = now;
  p.last_seen = now;
  p.timeout = capped_timeout(token.timeout_seconds, config_.max_handshake_timeout);
  p.client_timeout = capped_timeout(token.timeout_seconds, config_.max_client_timeout);
  return {p, true};
}

void Server::process_request(ByteSpan datagram, const Address& from) {
  const RequestRead read = read_request_packet(datagram, config_.protocol_id, clock_->unix_seconds(),
                                               config_.private_key);
  if (!read.token) {
    drops_.add(read.drop);
    return;
  }
  const PrivateConnectToken& token = *read.token;
  std::vector<Address> ours = config_.public_addresses;
  if (ours.empty()) ours.push_back(transport_->local_address());
  const bool named = std::any_of(token.servers.begin(), token.servers.end(), [&](const Address& a) {
    return std::find(ours.begin(), ours.end(), a) != ours.end();
  });
  if (!named) {
    drops_.add(Drop::AddressNotInToken);
    return;
  }
  if (slot_of(from) || client_id_connected(token.client_id)) {
    drops_.add(Drop::AlreadyConnected);
    return;
  }
  if (token_reused(read.token_mac, from, read.expire_timestamp)) {
    drops_.add(Drop::TokenReused);
    return;
  }

  const auto [pending, fresh] = pending_for(from, read, clock_->now());

  const Fingerprint& fp = protocol_->fingerprint();
  Packet denied;
  denied.type = PacketType::ConnectionDenied;
  if (!std::equal(fp.begin(), fp.end(), token.user_data.begin())) {
    if (fresh) ENGINE_WARN("net: refused {}: protocol fingerprint differs from ours", from);
    drops_.add(Drop::FingerprintMismatch);
    pending.denied = true;
    send_to_pending(from, pending, denied);
    return;
  }
  if (!free_slot()) {
    drops_.add(Drop::ServerFull);
    send_to_pending(from, pending, denied);
    return;
  }
  pending.denied = false;
  ChallengeToken challenge{token.client_id, token.user_data};
  Packet p;
  p.type = PacketType::ConnectionChallenge;
  p.challenge_sequence = challenge_sequence_;
  p.challenge_token = challenge.seal(challenge_sequence_, challenge_key_);
  ++challenge_sequence_;
  send_to_pending(from, pending, p);
}

void Server::process_response(const Packet& p, const Address& from, Pending& pending) {
  if (pending.denied) return;
  const auto challenge = ChallengeToken::open(p.challenge_token, p.challenge_sequence, challenge_key_);
  if (!challenge) {
    drops_.add(Drop::TokenInvalid);
    return;
  }
  if (client_id_connected(challenge->client_id)) {
    drops_.add(Drop::AlreadyConnected);
    return;
  }
  const auto c = free_slot();
  if (!c) {
    drops_.add(Drop::ServerFull);
    Packet denied;
    denied.type = PacketType::ConnectionDenied;
    send_to_pending(from, pending, denied);
    return;
  }
  Slot& s = slots_[*c];
  const Nanos now = clock_->now();
  s.connected = true;
  s.confirmed = false;
  s.address = from;
  s.client_id = challenge->client_id;
  s.user_data = challenge->user_data;
  s.send_key = pending.send_key;
  s.receive_key = pending.receive_key;
  s.sequence = pending.sequence;  // same key: the nonces must keep counting up
  s.replay.reset();
  s.timeout = pending.client_timeout;
  s.last_received = now;
  if (!s.link) s.link = std::make_unique<Link>(*protocol_, Side::Server, config_.link);
  s.link->reset();
  s.link->set_open(true);
  pending_.erase(from);

  Packet k;
  k.type = PacketType::KeepAlive;
  k.client_index = *c;
  k.max_clients = config_.max_clients;
  queue_for_slot(*c, k);
  events_.push_back({true, *c, s.client_id, std::nullopt});
  spdlog::info("net: client {} connected from {} in slot {}", s.client_id, from, *c);
}

void Server::drop_client(ClientIndex c, DisconnectReason reason, bool send_disconnect) {
  Slot& s = slots_[c];
  if (!s.connected) return;
  if (send_disconnect) {
    Packet p;
    p.type = PacketType::Disconnect;
    for (int i = 0; i < config_.disconnect_packets; ++i) queue_for_slot(c, p);
  }
  s.connected = false;
  s.link->set_open(false);
  events_.push_back({false, c, s.client_id, reason});
  spdlog::info("net: client {} in slot {} left: {}", s.client_id, c, reason);
}

void Server::disconnect(ClientIndex c) {
  if (!is_connected(c)) return;
  drop_client(c, DisconnectReason::DisconnectedLocally, true);
  for (Outgoing& o : outgoing_) {
    transport_->send(o.to, o.buffer->bytes());
    if (o.link) o.link->note_datagram_sent(o.buffer->size);
  }
  outgoing_.clear();
}

void Server::disconnect_all() {
  for (ClientIndex c = 0; c < slots_.size(); ++c) disconnect(c);
}

void Server::send_pings() {
  const Nanos now = clock_->now();
  for (Slot& s : slots_)
    if (s.connected) s.link->send_pings(now);
}

void Server::build_packets() {
  const Nanos now = clock_->now();
  for (ClientIndex c = 0; c < slots_.size(); ++c) {
    if (!slots_[c].connected) continue;
    slots_[c].link->build_packets(now, [&](ByteSpan payload) {
      Packet p;
      p.type = PacketType::Payload;
      p.payload = payload;
      queue_for_slot(c, p);
    });
  }
}

void Server::flush() {
  const Nanos now = clock_->now();
  for (ClientIndex c = 0; c < slots_.size(); ++c) {
    const Slot& s = slots_[c];
    if (s.connected && now - s.last_sent >= config_.keep_alive_interval) {
      Packet k;
      k.type = PacketType::KeepAlive;
      k.client_index = c;
      k.max_clients = config_.max_clients;
      queue_for_slot(c, k);
    }
  }
  for (Outgoing& o : outgoing_) {
    transport_->send(o.to, o.buffer->bytes());
    if (o.link) o.link->note_datagram_sent(o.buffer->size);
  }
  outgoing_.clear();
}

}  // namespace engine::netcode
