// libFuzzer target: a client's and a server's Link joined by a wire the input drives (the records of
// link_pair_script.hpp): messages both ways; datagrams delivered, lost, doubled and held back; time
// passing, with pings; and datagrams of the input's own: any bytes, floods of pings, fragments of
// chosen numbers. Every payload either end builds must fit a packet, as write_packet insists. When
// nothing was forged, the wire then turns clean for a while, and by then every reliable message must
// have arrived exactly once and in order, every unreliable one at most once, and nothing may be left
// unacknowledged.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/netcode/fuzz/link_pair_script.hpp"
#include "engine/netcode/link.hpp"
#include "engine/netcode/packets.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;
using engine::netcode::fuzz::Op;
using engine::netcode::fuzz::What;

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// Bounds on one run, so a clean wire settles everything within kCleanRounds.
constexpr std::size_t kMaxInFlight = 256;
constexpr std::size_t kMaxSends = 256;
constexpr std::size_t kMaxSentBytes = 256 * 1024;
constexpr std::size_t kMaxTextBytes = 3000;
constexpr int kCleanRounds = 400;
constexpr Nanos kCleanStep{50'000'000};

const Key& fixed_key() {
  static const Key k(std::array<std::uint8_t, kKeyBytes>{9, 8, 7});
  return k;
}

// What one end sent and what the other received of it, per kind and channel.
struct Traffic {
  std::vector<std::string> texts, up_texts;
  std::vector<Blob> blobs;
  std::vector<std::uint32_t> numbers;
};

Blob blob_of(std::size_t n, std::size_t size) {
  Blob b;
  b.bytes.resize(size);
  for (std::size_t i = 0; i < size; ++i) b.bytes[i] = static_cast<std::uint8_t>(n * 31 + i);
  return b;
}

struct End {
  explicit End(Side side) : link(echo_protocol(), side) { link.set_open(true); }
  Link link;
  Traffic sent, received;

  void drain() {
    link.drain<Text>([&](const Text& t) {
      (!t.text.empty() && t.text[0] == 'u' ? received.up_texts : received.texts).push_back(t.text);
    });
    link.drain<Blob>([&](const Blob& b) { received.blobs.push_back(b); });
    link.drain<Numbered>([&](const Numbered& m) { received.numbers.push_back(m.n); });
    link.drain<EntityRef>([](const EntityRef&) {});
    link.drain<Hello>([](const Hello&) {});
  }
};

struct Datagram {
  bool to_server;
  Bytes bytes;
};

struct Pair {
  End client{Side::Client}, server{Side::Server};
  std::deque<Datagram> wire;
  Nanos now{1'000'000'000};
  std::size_t sends = 0, sent_bytes = 0;
  std::uint16_t forged_sequence = 1000;
  bool forged = false;

  End& end(bool server_side) { return server_side ? server : client; }

  void send(bool from_server, What what, std::size_t size) {
    if (sends >= kMaxSends || sent_bytes + size > kMaxSentBytes) return;
    End& from = end(from_server);
    const std::size_t n = sends++;
    sent_bytes += size;
    switch (what) {
      case What::Text:
      case What::UpText: {
        const bool up = what == What::UpText;
        if (up && from_server) return;  // the server may not send on the client's channel
        std::string text = (up ? "u" : "r") + std::to_string(n);
        text.resize(std::max(text.size(), std::min(size, kMaxTextBytes)), '.');
        const ChannelId channel = up ? echo_protocol().channel_of<UpChannel>() : echo_protocol().channel_of<ReliableChannel>();
        if (from.link.send(channel, Text{text}) == SendResult::Ok) (up ? from.sent.up_texts : from.sent.texts).push_back(text);
        break;
      }
      case What::Blob: {
        Blob b = blob_of(n, size);
        if (from.link.send<ReliableChannel>(b) == SendResult::Ok) from.sent.blobs.push_back(std::move(b));
        break;
      }
      default:
        if (from.link.send<UnreliableChannel>(Numbered{static_cast<std::uint32_t>(n)}) == SendResult::Ok)
          from.sent.numbers.push_back(static_cast<std::uint32_t>(n));
        break;
    }
  }

  void build(bool from_server) {
    End& from = end(from_server);
    from.link.send_pings(now);
    std::array<std::uint8_t, kMaxPacketBytes> encrypted{};
    from.link.build_packets(now, [&](ByteSpan payload) {
      require(payload.size() >= kLinkHeaderBytes && payload.size() <= kLinkPayloadBytes);
      Packet p;
      p.type = PacketType::Payload;
      p.payload = payload;
      write_packet(p, 1, kProtocolId, fixed_key(), encrypted);
      if (wire.size() >= kMaxInFlight) wire.pop_front();
      wire.push_back({!from_server, Bytes(payload.begin(), payload.end())});
    });
  }
  void build_both() {
    build(false);
    build(true);
  }

  void arrive(const Datagram& d) {
    End& to = end(d.to_server);
    to.link.receive_packet(d.bytes, now);
    to.drain();
  }
  void forge(bool to_server, Bytes bytes) {
    forged = true;
    arrive({to_server, std::move(bytes)});
  }
  Bytes forged_header() {
    Bytes b;
    Writer w(b);
    w.u16_le(forged_sequence++);
    w.u16_le(0);
    w.u32_le(0);
    return b;
  }
};

// Everything sent arrived, in order, exactly once; unreliable messages at most once.
bool settled(const End& from, const End& to) {
  if (to.received.texts != from.sent.texts || to.received.up_texts != from.sent.up_texts ||
      to.received.blobs != from.sent.blobs)
    return false;
  return from.link.unacked_messages() == 0;
}

void check_unreliable(const End& from, const End& to) {
  std::vector<bool> seen(kMaxSends, false);
  for (const std::uint32_t n : to.received.numbers) {
    require(n < kMaxSends && !seen[n]);
    seen[n] = true;
  }
  for (const std::uint32_t n : to.received.numbers)
    require(std::find(from.sent.numbers.begin(), from.sent.numbers.end(), n) != from.sent.numbers.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Pair pair;
  Reader in(ByteSpan(data, size));
  while (!in.at_end()) {
    const auto op = static_cast<Op>(in.u8() % static_cast<std::uint8_t>(Op::Count));
    switch (op) {
      case Op::Send: {
        const bool server = in.u8() & 1;
        const auto what = static_cast<What>(in.u8() % static_cast<std::uint8_t>(What::Count));
        const std::uint16_t n = in.u16_le();
        if (in.ok()) pair.send(server, what, n);
        break;
      }
      case Op::Deliver:
      case Op::Drop:
      case Op::Duplicate:
      case Op::Hold: {
        if (pair.wire.empty()) break;
        Datagram d = std::move(pair.wire.front());
        pair.wire.pop_front();
        if (op == Op::Hold) pair.wire.push_back(std::move(d));
        if (op == Op::Duplicate) pair.wire.push_front(d);
        if (op == Op::Deliver || op == Op::Duplicate) pair.arrive(d);
        break;
      }
      case Op::Time: {
        const std::uint8_t ms = in.u8();
        if (!in.ok()) break;
        pair.now += Nanos{std::int64_t{ms} * 1'000'000};
        pair.build_both();
        break;
      }
      case Op::Forge: {
        const bool server = in.u8() & 1;
        const std::uint16_t n = in.u16_le();
        const ByteSpan bytes = in.bytes(std::min<std::size_t>(n, in.remaining()));
        if (in.ok()) pair.forge(server, Bytes(bytes.begin(), bytes.end()));
        break;
      }
      case Op::Pings: {
        const bool server = in.u8() & 1;
        const std::uint16_t count = in.u16_le();
        if (!in.ok()) break;
        Bytes packet = pair.forged_header();
        Writer w(packet);
        for (std::uint16_t i = 0; i < count && packet.size() + 3 <= kLinkPayloadBytes; ++i) {
          w.u8(1);
          w.u16_le(i);
        }
        pair.forge(server, std::move(packet));
        break;
      }
      case Op::Fragment: {
        const bool server = in.u8() & 1;
        const std::uint16_t id = in.u16_le(), index = in.u16_le(), count = in.u16_le(), length = in.u16_le();
        if (!in.ok()) break;
        Bytes packet = pair.forged_header();
        Writer w(packet);
        w.u8(5 | echo_protocol().channel_of<ReliableChannel>() << 3);
        w.u16_le(id);
        w.u16_le(index);
        w.u16_le(count);
        const std::size_t n = std::min<std::size_t>(length, kLinkPayloadBytes - packet.size() - 2 - 2);
        w.quic_varint(n);
        w.zeros(n);
        pair.forge(server, std::move(packet));
        break;
      }
      default:
        break;
    }
  }

  for (End* e : {&pair.client, &pair.server}) e->drain();
  // A forged datagram may carry unreliable messages of its own, so only an unforged run can be
  // held to what was sent.
  if (pair.forged) return 0;
  check_unreliable(pair.client, pair.server);
  check_unreliable(pair.server, pair.client);

  // A clean wire from here: whatever was lost is sent again until it gets through.
  for (int round = 0; round < kCleanRounds; ++round) {
    if (settled(pair.client, pair.server) && settled(pair.server, pair.client)) break;
    pair.now += kCleanStep;
    pair.build_both();
    while (!pair.wire.empty()) {
      const Datagram d = std::move(pair.wire.front());
      pair.wire.pop_front();
      pair.arrive(d);
    }
  }
  require(settled(pair.client, pair.server));
  require(settled(pair.server, pair.client));
  check_unreliable(pair.client, pair.server);
  check_unreliable(pair.server, pair.client);
  return 0;
}
