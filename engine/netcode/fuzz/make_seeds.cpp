// Writes the seed corpora of the netcode fuzzers (real packets, batches and messages made by the
// library itself) under the folder given: `netcode_fuzz_seeds engine/netcode/fuzz/corpus`.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/netcode/fuzz/link_pair_script.hpp"
#include "engine/netcode/input.hpp"
#include "engine/netcode/link.hpp"
#include "engine/netcode/packets.hpp"
#include "engine/netcode/replication.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"
#include "engine/netcode/testing/toy_game.hpp"

using namespace engine;
using namespace engine::netcode;
using namespace engine::netcode::testing;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps 0x0A bytes from being translated on platforms that do so. A file of the same
// name is replaced, so running the tool again refreshes the corpus.
void write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
}

// Puts a little-endian u16 length before the packet, so several can stand in one seed and be split
// again. The cast keeps only the low 16 bits, so a packet must be under 65536 bytes.
void frame(Bytes& out, ByteSpan packet) {
  Writer w(out);
  w.u16_le(static_cast<std::uint16_t>(packet.size()));
  w.bytes(packet);
}

// Link payloads carrying a few messages of every kind, large ones in fragments.
std::vector<Bytes> link_payloads(Side side) {
  Link link(echo_protocol(), side);
  link.set_open(true);
  link.send<ReliableChannel>(Text{"hello"});
  link.send<UnreliableChannel>(Numbered{7});
  link.send<ReliableChannel>(Blob{std::vector<std::uint8_t>(3000, 0x5A)});
  if (side == Side::Server) link.send<ReliableChannel>(EntityRef{ecs::Entity::from_bits(0x00000001FFFFFFFEull)});
  std::vector<Bytes> out;
  // The span only views the packet, so each one is copied into bytes of its own that outlive the
  // callback.
  link.build_packets(Nanos{0}, [&](ByteSpan p) { out.emplace_back(p.begin(), p.end()); });
  return out;
}

// The bytes not set here stay zero, so the key is the same on every run: fixed_key(1) is 1, 2, 3
// and then zeros.
Key fixed_key(std::uint8_t first) {
  std::array<std::uint8_t, kKeyBytes> k{};
  k[0] = first;
  k[1] = 2;
  k[2] = 3;
  return Key(k);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];

  // decode: framed link payloads, and a connection request under the fuzzer's key.
  {
    const fs::path dir = root / "netcode_decode_fuzz";
    int i = 0;
    // The client's payloads become payloads0 and the server's payloads1, each file holding all
    // packets of one side, framed in the order they were built.
    for (const Side side : {Side::Client, Side::Server}) {
      Bytes seed;
      for (const Bytes& p : link_payloads(side)) frame(seed, p);
      write(dir, "payloads" + std::to_string(i++), seed);
    }
    TokenParams params;
    params.servers = {Address::ipv4_loopback(10601)};
    params.protocol_id = kProtocolId;
    const ConnectToken token = generate_connect_token(params, fixed_key(1), 1'800'000'000);
    // Sized in full beforehand, because write_request_packet is handed the buffer as its
    // destination.
    Bytes request(kRequestPacketBytes);
    write_request_packet(token, request);
    Bytes seed;
    frame(seed, request);
    write(dir, "request", seed);
  }

  // encrypted: control byte, length, body. Payloads both ways, a keep-alive, a disconnect.
  {
    Bytes seed;
    Writer w(seed);
    const auto record = [&](std::uint8_t control, ByteSpan body) {
      w.u8(control);
      w.u16_le(static_cast<std::uint16_t>(body.size()));
      w.bytes(body);
    };
    // The control byte holds the packet kind less one above bit 0, and bit 0 is set for packets
    // from the server. A payload is kind 5, giving 8 from the client and 9 from the server.
    constexpr std::uint8_t kPayload = (5 - 1) << 1;
    for (const Bytes& p : link_payloads(Side::Client)) record(kPayload, p);
    for (const Bytes& p : link_payloads(Side::Server)) record(kPayload | 1, p);
    const std::uint8_t keep_alive[8] = {0, 0, 0, 0, 64, 0, 0, 0};
    // The shift binds tighter than the or, so this is 6 | 1 = 7: kind 4 from the server, with a
    // body of 8 bytes.
    record((4 - 1) << 1 | 1, keep_alive);
    write(root / "netcode_encrypted_fuzz", "both_ways", seed);
    Bytes bye;
    Writer b(bye);
    // Written without `record`, whose writer appends to the other seed. The control byte is (6 -
    // 1) << 1 = 10, from the client, and the zero length means no body follows.
    b.u8((6 - 1) << 1);
    b.u16_le(0);
    write(root / "netcode_encrypted_fuzz", "disconnect", bye);
  }

  // replication: two entities spawned, written, one following the other, then removals and despawns.
  {
    const std::uint64_t a = 0x00000001FFFFFFFEull, b = 0x00000001FFFFFFFDull;
    const auto bytes_of = [](auto fill) {
      Bytes out;
      Writer w(out);
      fill(w);
      return out;
    };
    ReplicationBatch first;
    first.tick = 10;
    // The first number is the index by which the writes, removals and despawns below name the
    // entity: 0 stands for `a` and 1 for `b`. The write of component 3 on entity 1 carries the
    // bits of `a`, which makes `b` refer to it.
    first.spawns = {{0, a, ReplicateRole::Predicted}, {1, b, ReplicateRole::Interpolated}};
    first.writes = {
        {0, {{0, bytes_of([](Writer& w) { w.leb128(1); })},
             {1, bytes_of([](Writer& w) { w.f32_le(1.5f); w.f32_le(-2.0f); })},
             {2, bytes_of([](Writer& w) { w.f32_le(50.0f); })}}},
        {1, {{3, bytes_of([&](Writer& w) { w.leb128(a); })}, {4, bytes_of([](Writer& w) { w.u8(0); })}}},
    };
    ReplicationBatch second;
    second.tick = 11;
    // Component 2 of entity 0 was written by the first batch and entity 1 was spawned there, so
    // this batch has something to take away only when applied second.
    second.removals = {{0, {2}}};
    second.despawns = {1};
    Bytes seed;
    Writer w(seed);
    // No length goes between the batches: the fuzz target decodes one after another from the same
    // reader until the input ends.
    encode_batch(first, w);
    encode_batch(second, w);
    write(root / "replication_batch_fuzz", "spawn_write_despawn", seed);
  }

  // input message: two targets, with gaps and repeats.
  {
    InputMessage<ToyInput> m;
    m.interpolation_delay = 6;
    m.end_tick = 120;
    // The states end at tick 120, so these four are ticks 117 to 120. The repeat at 118 can take
    // the short "same as before" tag, 119 is a gap, and 120 is encoded in full because a gap
    // resets the comparison. The low 32 bits of the value must not be zero, or decoding refuses an
    // Entity target.
    m.targets.push_back({InputMessage<ToyInput>::TargetKind::Entity, 0x00000001FFFFFFFEull,
                         {ToyInput{1, 0, false}, ToyInput{1, 0, false}, std::nullopt, ToyInput{-1, 1, true}}});
    m.targets.push_back({InputMessage<ToyInput>::TargetKind::PreSpawned, 9, {ToyInput{0, 0, true}}});
    Bytes seed;
    Writer w(seed);
    encode_input_message(m, w, toy_input_codec());
    write(root / "input_message_fuzz", "two_targets", seed);
  }

  // link pair: traffic both ways over a wire that loses, doubles and reorders; floods of pings to
  // either end; fragments that change their count; a payload forged from a real one.
  {
    using fuzz::Script;
    using fuzz::What;
    const fs::path dir = root / "netcode_link_pair_fuzz";
    Script both_ways;
    both_ways.send(false, What::Text, 10).send(true, What::Blob, 5000).send(false, What::UpText, 1200);
    // Sends only queue messages; `time` makes both ends build packets, so the deliver, drop,
    // duplicate and hold steps need one before them to have datagrams to act on.
    both_ways.send(true, What::Numbered).send(false, What::Numbered).time(16).deliver(3).drop().duplicate().hold();
    both_ways.time(16).deliver(4).time(120).deliver(8).send(true, What::Text, 1).time(16).deliver(8);
    write(dir, "both_ways", both_ways.bytes());
    Script floods;
    // One ordinary exchange comes first, then four datagrams of pings for the server's end and a
    // single larger one for the client's.
    floods.time(16).deliver(2).pings(true, 100).pings(true, 100).pings(true, 100).pings(true, 100).pings(false, 397);
    floods.send(true, What::Text, 1100).time(16).deliver(4);
    write(dir, "ping_floods", floods.bytes());
    Script fragments;
    // All three entries belong to message 0 for the client's end, but index 1 claims a count of 2
    // where its neighbours claim 3. The server's real Blob then travels to that same end.
    fragments.fragment(false, 0, 0, 3, 1150).fragment(false, 0, 1, 2, 1150).fragment(false, 0, 2, 3, 1150);
    fragments.send(true, What::Blob, 3000).time(16).deliver(4);
    write(dir, "fragment_counts", fragments.bytes());
    Script forged;
    // The payload comes from a separate server Link, so the client's end receives a well-formed
    // datagram that its own peer never built, followed by real traffic.
    forged.forge(false, link_payloads(Side::Server).front()).send(true, What::Numbered).time(16).deliver(2);
    write(dir, "forged_payload", forged.bytes());
  }

  // addresses.
  const std::pair<const char*, std::string> addresses[] = {
      {"ipv4", "127.0.0.1:7000"},
      {"ipv6_loopback", "[::1]:10601"},
      {"ipv6", "[2001:db8::5]:1"},
      {"ipv4_mapped", "[::ffff:10.0.0.1]:65535"},
  };
  // The seed is the bare text, with neither a length nor a terminating zero.
  for (const auto& [name, text] : addresses) write(root / "netcode_address_fuzz", name, Bytes(text.begin(), text.end()));
  return 0;
}
