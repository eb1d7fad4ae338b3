#pragma once
// Where datagrams go: UDP sockets, an in-memory network for tests, and a link conditioner on top.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <vector>

#include "engine/netcode/address.hpp"
#include "engine/netcode/bytes.hpp"
#include "engine/netcode/clock.hpp"
#include "engine/base/result.hpp"

namespace engine::netcode {

class Transport {
 public:
  virtual ~Transport() = default;
  // False when the datagram could not be handed on (it is then lost, as UDP may lose it anyway).
  virtual bool send(const Address& to, ByteSpan datagram) = 0;
  // Copies the next waiting datagram into out and returns its full size, which is larger than
  // out.size() when it did not fit (the rest is lost). nullopt when nothing waits.
  virtual std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) = 0;
  virtual Address local_address() const = 0;
};

struct UdpOptions {
  // An IPv6 any-address bind also takes IPv4 peers.
  bool dual_stack = true;
  // Socket buffers; the kernel's default holds only about 90 full-size datagrams, too few for a
  // server's burst. The kernel may cap these (net.core.rmem_max, wmem_max).
  int receive_buffer_bytes = 4 << 20;
  int send_buffer_bytes = 4 << 20;
};

// A non-blocking UDP socket.
class UdpTransport final : public Transport {
 public:
  static Result<std::unique_ptr<UdpTransport>> open(const Address& bind, UdpOptions options = {});
  // Binds the any-address of the peer's family on a port the system picks.
  static Result<std::unique_ptr<UdpTransport>> open_for_peer(const Address& peer);
  ~UdpTransport() override;

  bool send(const Address& to, ByteSpan datagram) override;
  std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) override;
  Address local_address() const override { return local_; }
  // What the kernel granted, as it reports it (Linux counts its bookkeeping too).
  int receive_buffer_bytes() const;
  int send_buffer_bytes() const;

 private:
  UdpTransport(int fd, bool ipv6, Address local) : fd_(fd), ipv6_(ipv6), local_(local) {}
  int fd_;
  bool ipv6_;
  Address local_;
};

// Logs the receive buffer the kernel granted a server's socket, as a warning when it is smaller than
// `asked`: the host's limit (net.core.rmem_max) then decides how large a burst survives.
void report_receive_buffer(const UdpTransport& transport, const UdpOptions& asked);

// Delivers datagrams between transports opened on it, in send order, without loss.
class MemoryNetwork {
 public:
  std::unique_ptr<Transport> open(const Address& address);

 private:
  friend class MemoryTransport;
  struct Datagram {
    Address from;
    Bytes bytes;
  };
  std::map<Address, std::deque<Datagram>> queues_;
};

struct ConditionerSettings {
  double loss = 0.0;       // probability a datagram is dropped
  double duplicate = 0.0;  // probability a second copy is sent
  double reorder = 0.0;    // probability a datagram is held back by reorder_delay
  Nanos latency{0};
  Nanos jitter{0};  // each datagram's delay varies uniformly by +/- jitter
  Nanos reorder_delay = seconds(0.05);
  std::uint64_t seed = 1;
};

struct ConditionerStats {
  std::uint64_t dropped = 0;
  std::uint64_t duplicated = 0;
  std::uint64_t reordered = 0;
};

// Wraps a transport and disturbs what it sends. Held datagrams leave once the clock reaches their
// time, on the next send or receive. The same seed gives the same disturbances.
class LinkConditioner final : public Transport {
 public:
  LinkConditioner(Transport& inner, const Clock& clock, ConditionerSettings settings);

  bool send(const Address& to, ByteSpan datagram) override;
  std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) override;
  Address local_address() const override { return inner_->local_address(); }

  void set_settings(const ConditionerSettings& s) { settings_ = s; }
  const ConditionerStats& stats() const { return stats_; }
  // Sends every held datagram that is due.
  void release_due();

 private:
  struct Held {
    Nanos due;
    std::uint64_t order;
    Address to;
    Bytes bytes;
    bool operator>(const Held& o) const { return due != o.due ? due > o.due : order > o.order; }
  };
  double next_unit();
  void hold(const Address& to, ByteSpan datagram, Nanos delay);

  Transport* inner_;
  const Clock* clock_;
  ConditionerSettings settings_;
  ConditionerStats stats_;
  std::uint64_t rng_;
  std::uint64_t order_ = 0;
  std::priority_queue<Held, std::vector<Held>, std::greater<>> held_;
};

}  // namespace engine::netcode
