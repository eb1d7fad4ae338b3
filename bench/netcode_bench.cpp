// Message throughput of the link's encoder and decoder, and the wire cost of a 60 Hz game stream.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "engine/netcode/client.hpp"
#include "engine/netcode/link.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"
#include "engine/netcode/testing/test_server.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;

namespace {

constexpr Nanos kTick{16'666'667};
constexpr int kBatch = 256;

// A message the size of a typical cue: a short text.
const Text kMessage{"spell cue 0123456789"};

void BM_Encode(benchmark::State& state) {
  Link link(echo_protocol(), Side::Server);
  link.set_open(true);
  const ChannelId ch = echo_protocol().channel_of<UnreliableChannel>();
  std::size_t bytes = 0;
  Nanos now{0};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) link.send(ch, kMessage);
    link.build_packets(now += kTick, [&](ByteSpan p) { bytes += p.size(); });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state) {
  // Packets of a long unreliable stream, built once; the receiver is reset when they run out so
  // every packet counts as new.
  Link sender(echo_protocol(), Side::Server);
  sender.set_open(true);
  const ChannelId ch = echo_protocol().channel_of<UnreliableChannel>();
  std::vector<Bytes> packets;
  std::size_t messages = 0;
  for (int round = 0; packets.size() < 1000; ++round) {
    for (int i = 0; i < kBatch; ++i) sender.send(ch, kMessage);
    messages += kBatch;
    sender.build_packets(Nanos{round}, [&](ByteSpan p) { packets.emplace_back(p.begin(), p.end()); });
  }
  const double per_packet = static_cast<double>(messages) / static_cast<double>(packets.size());

  Link receiver(echo_protocol(), Side::Client);
  std::size_t next = 0, decoded = 0, bytes = 0;
  for (auto _ : state) {
    if (next == packets.size()) {
      receiver.reset();
      next = 0;
    }
    receiver.receive_packet(packets[next], Nanos{0});
    bytes += packets[next++].size();
    decoded += receiver.drain<Text>([](const Text& t) { benchmark::DoNotOptimize(t.text.data()); });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(decoded));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["messages_per_packet"] = per_packet;
}
BENCHMARK(BM_Decode);

// One client and the test server over the in-memory network, full encryption, 60 ticks per
// iteration: the client sends its input with 5 ticks of redundancy (5 x 38 bytes) each tick, the
// server a 200-byte state snapshot. Counters give the wire bytes per second of simulated time.
void BM_Stream60Hz(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  VirtualClock clock;
  MemoryNetwork net;
  auto server_t = net.open(Address::ipv4(10, 0, 0, 1, 10601));
  auto client_t = net.open(Address::ipv4(10, 0, 0, 2, 5000));
  ServerConfig config;
  config.private_key = Key::random();
  TestServer server(echo_protocol(), config, *server_t, clock);
  Client client(echo_protocol(), *client_t, clock);
  auto frame = [&] {
    clock.advance(kTick);
    client.update();
    server.step();
    client.send_pings();
    client.build_packets();
    client.flush();
  };
  client.connect(server_t->local_address(), 1, config.private_key);
  while (!client.connected()) frame();
  Link& server_link = *server.server().link(0);

  Blob input;
  input.bytes.assign(5 * 38, 0x11);
  Blob snapshot;
  snapshot.bytes.assign(200, 0x22);
  const std::uint64_t up0 = client.link().stats().bytes_sent;
  const std::uint64_t down0 = client.link().stats().bytes_received;
  std::int64_t ticks = 0;
  for (auto _ : state) {
    for (int t = 0; t < 60; ++t) {
      client.link().send<UpChannel>(input);
      server_link.send<ReliableChannel>(snapshot);
      frame();
      server_link.drain<Blob>([](const Blob&) {});
      client.link().drain<Blob>([](const Blob&) {});
    }
    ticks += 60;
  }
  const double simulated_seconds = static_cast<double>(ticks) / 60.0;
  state.counters["up_bytes_per_s"] =
      static_cast<double>(client.link().stats().bytes_sent - up0) / simulated_seconds;
  state.counters["down_bytes_per_s"] =
      static_cast<double>(client.link().stats().bytes_received - down0) / simulated_seconds;
  state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stream60Hz)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
