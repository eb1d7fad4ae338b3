// libFuzzer target: what reaches the client and the server after decryption. Each input starts a
// connected client and test server over the in-memory network, with connect-token keys fixed so an
// input means the same on every run, then reads records: a control byte, a little-endian u16 length
// and that many bytes. Each record becomes one packet, encrypted with the key of its direction and
// a fresh sequence number, and both ends run a frame after it. Control bit 0: to the client (else
// to the server); bits 1-3: the packet type, counted from ConnectionDenied; bit 4: send the bytes
// as they are, unencrypted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/netcode/client.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"
#include "engine/netcode/testing/test_server.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;

namespace {

constexpr Nanos kFrame{16'666'667};

Key fixed_key(std::uint8_t seed) {
  std::array<std::uint8_t, kKeyBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  return Key(bytes);
}

ConnectToken fixed_token(const Address& server, const Key& private_key, std::uint64_t now_unix) {
  ConnectToken t;
  t.protocol_id = kProtocolId;
  t.create_timestamp = now_unix;
  t.expire_timestamp = now_unix + 30;
  t.nonce.fill(7);
  t.timeout_seconds = 10;
  t.servers = {server};
  t.client_to_server_key = fixed_key(1);
  t.server_to_client_key = fixed_key(2);
  PrivateConnectToken p;
  p.client_id = 1;
  p.timeout_seconds = t.timeout_seconds;
  p.servers = t.servers;
  p.client_to_server_key = t.client_to_server_key;
  p.server_to_client_key = t.server_to_client_key;
  p.user_data = fingerprint_user_data(echo_protocol());
  t.private_data = p.seal(t.protocol_id, t.expire_timestamp, t.nonce, private_key);
  return t;
}

struct Session {
  VirtualClock clock;
  MemoryNetwork network;
  Address server_address = Address::ipv4(10, 0, 0, 1, 10601);
  Address client_address = Address::ipv4(10, 0, 0, 2, 5000);
  std::unique_ptr<Transport> server_transport = network.open(server_address);
  std::unique_ptr<Transport> client_transport = network.open(client_address);
  std::unique_ptr<TestServer> server;
  std::unique_ptr<Client> client;

  Session() {
    ServerConfig config;
    config.private_key = fixed_key(3);
    server = std::make_unique<TestServer>(echo_protocol(), config, *server_transport, clock);
    server->echo<Text>(echo_protocol().channel_of<ReliableChannel>());
    server->echo<Blob>(echo_protocol().channel_of<ReliableChannel>());
    server->echo<Numbered>(echo_protocol().channel_of<UnreliableChannel>());
    client = std::make_unique<Client>(echo_protocol(), *client_transport, clock);
    client->connect(fixed_token(server_address, fixed_key(3), clock.unix_seconds()));
  }

  void frame() {
    clock.advance(kFrame);
    client->update();
    server->step();
    client->link().drain<Text>([](const Text&) {});
    client->link().drain<Numbered>([](const Numbered&) {});
    client->link().drain<Blob>([](const Blob&) {});
    client->link().drain<EntityRef>([](const EntityRef&) {});
    client->send_pings();
    client->build_packets();
    client->flush();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Session s;
  for (int i = 0; i < 60 && !s.client->connected(); ++i) s.frame();
  if (!s.client->connected()) std::abort();

  Reader input(ByteSpan(data, size));
  std::uint64_t sequence = 1000;
  std::array<std::uint8_t, kMaxPacketBytes> buffer{};
  while (!input.at_end()) {
    const std::uint8_t control = input.u8();
    const std::size_t n = input.u16_le();
    const ByteSpan body = input.bytes(std::min<std::size_t>(n, input.remaining()));
    if (!input.ok()) break;
    const bool to_client = control & 1;
    Transport& from = to_client ? *s.server_transport : *s.client_transport;
    const Address& to = to_client ? s.client_address : s.server_address;
    if (control & 0x10) {
      from.send(to, body);
    } else {
      Packet p;
      p.type = static_cast<PacketType>(1 + (control >> 1 & 7) % 6);
      Reader fields(body);
      switch (p.type) {
        case PacketType::ConnectionChallenge:
        case PacketType::ConnectionResponse: {
          p.challenge_sequence = fields.u64_le();
          const ByteSpan token = fields.rest();
          std::copy_n(token.begin(), std::min(token.size(), p.challenge_token.size()), p.challenge_token.begin());
          break;
        }
        case PacketType::KeepAlive:
          p.client_index = fields.u32_le();
          p.max_clients = fields.u32_le();
          break;
        case PacketType::Payload:
          p.payload = body.first(std::min(body.size(), kMaxPayloadBytes));
          break;
        default:
          break;
      }
      if (p.type == PacketType::Payload && p.payload.empty()) continue;
      const Key key = to_client ? fixed_key(2) : fixed_key(1);
      const std::size_t length = write_packet(p, sequence++, kProtocolId, key, buffer);
      from.send(to, ByteSpan(buffer.data(), length));
    }
    s.frame();
  }
  return 0;
}
