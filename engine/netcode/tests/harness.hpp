#pragma once
// A client and a test server on one virtual clock, over the in-memory network or UDP loopback.
#include <gtest/gtest.h>

#include <memory>

#include "engine/netcode/client.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"
#include "engine/netcode/testing/test_server.hpp"

namespace engine::netcode::testing {

inline constexpr Nanos kFrame{16'666'667};

enum class Wire { Memory, UdpV4, UdpV6, DualStackV4 };

inline const char* to_string(Wire w) {
  switch (w) {
    case Wire::Memory: return "Memory";
    case Wire::UdpV4: return "UdpV4";
    case Wire::UdpV6: return "UdpV6";
    case Wire::DualStackV4: return "DualStackV4";
  }
  return "?";
}

// Forwards to another transport and keeps a copy of everything sent, to replay or tamper with.
class Recorder final : public Transport {
 public:
  explicit Recorder(Transport& inner) : inner_(&inner) {}
  bool send(const Address& to, ByteSpan d) override {
    sent.emplace_back(d.begin(), d.end());
    return inner_->send(to, d);
  }
  std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) override {
    return inner_->receive(from, out);
  }
  Address local_address() const override { return inner_->local_address(); }
  Transport& inner() { return *inner_; }
  std::vector<Bytes> sent;

 private:
  Transport* inner_;
};

struct HarnessSetup {
  Wire wire = Wire::Memory;
  const Protocol* server_protocol = &echo_protocol();
  ServerConfig server = {};
};

class Harness {
 public:
  explicit Harness(HarnessSetup s = {}) : setup_(std::move(s)) {
    setup_.server.private_key = key;
    switch (setup_.wire) {
      case Wire::Memory:
        server_transport_ = net_.open(Address::ipv4(10, 0, 0, 1, 10601));
        server_address = server_transport_->local_address();
        break;
      case Wire::UdpV4:
        server_transport_ = open_udp(Address::ipv4_loopback(0));
        server_address = server_transport_->local_address();
        break;
      case Wire::UdpV6:
        server_transport_ = open_udp(Address::ipv6_loopback(0));
        server_address = server_transport_->local_address();
        break;
      case Wire::DualStackV4:
        server_transport_ = open_udp(Address::any(AddressFamily::IPv6));
        server_address = Address::ipv4_loopback(server_transport_->local_address().port);
        if (setup_.server.public_addresses.empty()) setup_.server.public_addresses = {server_address};
        break;
    }
    server = std::make_unique<TestServer>(*setup_.server_protocol, setup_.server, *server_transport_, clock);
  }
  ~Harness() {
    clients_.clear();
    server.reset();
  }

  // A client of `protocol` on its own transport; the harness steps it with the server.
  Client& add_client(const Protocol& protocol = echo_protocol(), ClientConfig config = {}) {
    std::unique_ptr<Transport> t;
    if (setup_.wire == Wire::Memory) {
      t = net_.open(Address::ipv4(10, 0, 0, static_cast<std::uint8_t>(2 + clients_.size()), 5000));
    } else {
      t = open_udp(Address::any(server_address.family));
    }
    auto rec = std::make_unique<Recorder>(*t);
    clients_.push_back({std::move(t), std::move(rec), nullptr});
    clients_.back().client = std::make_unique<Client>(protocol, *clients_.back().recorder, clock, config);
    return *clients_.back().client;
  }
  Recorder& recorder(std::size_t i = 0) { return *clients_.at(i).recorder; }
  // A bare endpoint of the in-memory network, for datagrams a test writes itself.
  std::unique_ptr<Transport> open_raw(const Address& a) { return net_.open(a); }
  Transport& server_transport() { return *server_transport_; }

  void step(bool run_server = true, bool run_clients = true) {
    clock.advance(kFrame);
    if (run_clients)
      for (auto& c : clients_) c.client->update();
    if (run_server) server->step();
    if (run_clients)
      for (auto& c : clients_) {
        c.client->send_pings();
        c.client->build_packets();
        c.client->flush();
      }
  }
  // Steps until pred holds or `limit` of virtual time passes; true when it held.
  template <typename F>
  bool step_until(F pred, Nanos limit = seconds(5)) {
    const Nanos end = clock.now() + limit;
    while (!pred()) {
      if (clock.now() >= end) return false;
      step();
    }
    return true;
  }
  bool connect(Client& c, std::uint64_t client_id = 1) {
    c.connect(server_address, client_id, key);
    return step_until([&] { return c.connected(); });
  }

  VirtualClock clock;
  Key key = Key::random();
  Address server_address;
  std::unique_ptr<TestServer> server;

 private:
  static std::unique_ptr<Transport> open_udp(const Address& a) {
    auto t = UdpTransport::open(a);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().text);
    return std::move(t.value());
  }
  struct Entry {
    std::unique_ptr<Transport> transport;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<Client> client;
  };
  HarnessSetup setup_;
  MemoryNetwork net_;
  std::unique_ptr<Transport> server_transport_;
  std::vector<Entry> clients_;
};

}  // namespace engine::netcode::testing
