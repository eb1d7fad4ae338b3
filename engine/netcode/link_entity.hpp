#pragma once
// The endpoints as the app sees them. A client app has one link entity per connection it dials:
// ClientMarker, the ClientEndpoint that owns the netcode client and its transport, LinkStats, one
// MessageReceiver<T> per message type the server may send, and exactly one of the state markers
// Disconnected (also when first spawned), Connecting or Connected. A server app holds the server in
// the NetServer resource and gives every connected client an entity: RemoteClient, LinkStats, its
// receivers and Connected. The entity map of a link lives in its Link (endpoint.link().entity_map()).
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/netcode/client.hpp"
#include "engine/netcode/clock.hpp"
#include "engine/netcode/server.hpp"
#include "engine/netcode/transport.hpp"

namespace engine::netcode {

// The endpoints' time source. By default it follows the app's real-time clock (read once per frame);
// tests hand in a clock they advance themselves, shared by every app and transport of the test.
// Endpoints hold the clock itself, so they can still say goodbye while the world is torn down.
class NetClock final : public Clock {
 public:
  NetClock() : app_time_(std::make_shared<AppTime>()), clock_(app_time_) {}
  explicit NetClock(std::shared_ptr<const Clock> source) : clock_(std::move(source)) {}

  Nanos now() const override { return clock_->now(); }
  std::uint64_t unix_seconds() const override { return clock_->unix_seconds(); }
  const std::shared_ptr<const Clock>& shared() const { return clock_; }
  bool follows_app_time() const { return app_time_ != nullptr; }
  void set_app_time(Nanos t) {
    if (app_time_) app_time_->at = t;
  }

 private:
  struct AppTime final : Clock {
    Nanos now() const override { return at; }
    std::uint64_t unix_seconds() const override { return system.unix_seconds(); }
    Nanos at{0};
    SystemClock system;
  };
  std::shared_ptr<AppTime> app_time_;
  std::shared_ptr<const Clock> clock_;
};

// Which end this app is; set by NetClientPlugin or NetServerPlugin.
struct NetSide {
  Side side = Side::Client;
};

struct ClientMarker {};

// The netcode client of a link entity and the transport it owns.
struct ClientEndpoint {
  std::shared_ptr<const Clock> clock;    // declared first: outlive the client
  std::unique_ptr<Transport> transport;
  std::unique_ptr<Client> client;

  Link& link() { return client->link(); }
  const Link& link() const { return client->link(); }
};

// A server app's entity for one connected client.
struct RemoteClient {
  std::uint64_t id = 0;
  ClientIndex slot = 0;
};

struct NetServer {
  std::shared_ptr<const Clock> clock;  // declared first: outlive the server
  std::unique_ptr<Transport> transport;
  std::unique_ptr<Server> server;
  // Entity of each slot, for slots with a client.
  std::vector<ecs::Entity> slot_entities;
};

// Link state markers; a link carries exactly one of them.
struct Connected {};
struct Connecting {};
struct Disconnected {
  std::optional<DisconnectReason> reason;  // none: the link has not been up yet
};

// Requests, taken away as soon as they are served. Connect goes on a client link entity;
// Disconnect on a client link entity or a server's RemoteClient entity.
struct ManualConnect {
  Address server;
  std::uint64_t client_id = 0;
  Key key;
  ManualTokenSettings settings;
};
struct Connect {
  std::variant<ManualConnect, ConnectToken> how;

  static Connect manual(Address server, std::uint64_t client_id, const Key& key, ManualTokenSettings settings = {}) {
    return Connect{ManualConnect{server, client_id, key, settings}};
  }
  static Connect with_token(ConnectToken token) { return Connect{std::move(token)}; }
};
struct Disconnect {
  // What the client link's Disconnected says; none: this end hung up (DisconnectedLocally).
  std::optional<DisconnectReason> reason;
};

// Messages of one type received on a link, oldest first. Filled in PreUpdate; drained by the app.
// It holds at most kCapacity messages and kByteCapacity bytes as they came over the wire; what
// arrives beyond either is refused and counted. Readers that take from `messages` directly take from
// its front or clear it, and the byte count follows them.
template <typename T>
struct MessageReceiver {
  std::deque<T> messages;
  std::uint64_t dropped = 0;  // arrivals refused because the receiver was full

  static constexpr std::size_t kCapacity = 65536;
  static constexpr std::size_t kByteCapacity = 4 * 1024 * 1024;

  std::size_t size() const { return messages.size(); }
  bool empty() const { return messages.empty(); }
  std::size_t bytes() const { return bytes_; }
  std::optional<T> receive() {
    settle();
    if (messages.empty()) return std::nullopt;
    T out = std::move(messages.front());
    messages.pop_front();
    settle();
    return out;
  }
  // Hands every message to f in arrival order; the receiver is empty afterwards.
  template <typename F>
  std::size_t drain(F&& f) {
    std::size_t n = 0;
    while (!messages.empty()) {
      T m = std::move(messages.front());
      messages.pop_front();
      f(m);
      ++n;
    }
    settle();
    return n;
  }
  // False when the receiver is full and the message was refused.
  bool push(T m, std::size_t wire_bytes = sizeof(T)) {
    settle();
    if (messages.size() >= kCapacity || bytes_ + wire_bytes > kByteCapacity) {
      ++dropped;
      return false;
    }
    messages.push_back(std::move(m));
    sizes_.push_back(wire_bytes);
    bytes_ += wire_bytes;
    return true;
  }

 private:
  // Forgets the sizes of messages taken from the front since.
  void settle() {
    while (sizes_.size() > messages.size()) {
      bytes_ -= sizes_.front();
      sizes_.pop_front();
    }
  }
  std::deque<std::size_t> sizes_;
  std::size_t bytes_ = 0;
};

}  // namespace engine::netcode
