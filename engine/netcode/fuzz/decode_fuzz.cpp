// libFuzzer target: everything that reads bytes from the network. The input is a list of packets,
// each a little-endian u16 length and its bytes, fed to client- and server-side links, the netcode
// packet and request readers, the token parser and the byte reader.
#include <cstddef>
#include <cstdint>

#include "engine/netcode/packets.hpp"
#include "engine/netcode/link.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;

namespace {

const Key& fixed_key() {
  static const Key k(std::array<std::uint8_t, kKeyBytes>{1, 2, 3});
  return k;
}

void drain(Link& link) {
  link.drain<Text>([](const Text&) {});
  link.drain<Numbered>([](const Numbered&) {});
  link.drain<Blob>([](const Blob&) {});
  link.drain<EntityRef>([](const EntityRef& e) {
    // Mapped references are either paired or the placeholder, never raw bits.
    if (!e.entity.is_placeholder()) __builtin_trap();
  });
  link.drain<Hello>([](const Hello&) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Protocol& protocol = echo_protocol();
  Link client(protocol, Side::Client);
  Link server(protocol, Side::Server);
  client.set_open(true);
  server.set_open(true);
  ReplayProtection replay;

  Reader input(ByteSpan(data, size));
  Nanos now{0};
  while (!input.at_end()) {
    const std::size_t n = input.u16_le();
    ByteSpan packet = input.bytes(std::min<std::size_t>(n, input.remaining()));
    if (!input.ok()) break;
    now += Nanos{16'666'667};

    client.receive_packet(packet, now);
    server.receive_packet(packet, now);
    drain(client);
    drain(server);
    client.build_packets(now, [](ByteSpan) {});

    std::vector<std::uint8_t> copy(packet.begin(), packet.end());
    (void)read_packet(copy, kProtocolId, fixed_key(), 0x7F, &replay);
    (void)read_request_packet(packet, kProtocolId, 0, fixed_key());
    (void)peek_type(packet);
    (void)ConnectToken::parse(packet);

    Reader r(packet);
    (void)r.text_compact();
    (void)r.count_leb128(4);
    (void)r.text_leb128();
    (void)r.compact_varint(VarWidth::U16);
    Reader body = r.sub(static_cast<std::size_t>(r.quic_varint()));
    (void)body.rest();
  }
  return 0;
}
