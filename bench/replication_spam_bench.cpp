// A hostile server against the client's replicated world, measured from outside as a tester finds
// it: a child process speaks the game's protocol on the loopback address and, once the client is
// in, sends every tick a replication batch spawning `per_tick` fresh entities, each with a pose,
// for `seconds`. The client is a client app of the game's network plugins, session and rules. Every
// second it prints its resident memory, its heap in use and its live replicated entities; at the
// end, how its link ended and what memory it holds once the spam is over. Run by hand:
//   replication_spam_bench [per_tick=3000] [seconds=20] [interpolated|predicted|plain] [effects=0]
// 3000 a tick is 180,000 spawns a second, about 4.5 MB/s on the wire. With `effects` above 0 every
// spawn also carries a StatusEffects of that many effects, 12 bytes each on the wire: one spawn a
// tick with 10000 is a 120 KB component a tick.
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "engine/app/app.hpp"
#include "engine/base/type_id.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/replication.hpp"
#include "engine/netcode/transport.hpp"
#include "net/client_net_plugins.hpp"
#include "net/component_payloads.hpp"
#include "net/player_input.hpp"
#include "net/protocol_plugin.hpp"
#include "net/session.hpp"
#include "sim/sim_plugin.hpp"

using namespace brindlemar;
using namespace engine::netcode;
using Steady = std::chrono::steady_clock;

namespace {

constexpr auto kFrame = std::chrono::nanoseconds(engine::app::kFixedStepNs);

struct Spam {
  std::size_t per_tick = 3000;
  int seconds = 20;
  ReplicateRole role = ReplicateRole::Interpolated;
  std::size_t effects = 0;
};

double rss_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

double heap_mb() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The server's side: the game's registration and nothing of its rules; the batches are written
// here, a fresh handle and entity for every spawn, as no honest server would.
[[noreturn]] void run_server(std::unique_ptr<Transport> transport, const Key& key, const Spam& spam) {
  spdlog::set_level(spdlog::level::err);
  engine::app::App app;
  app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  app.add_plugins(NetServerPlugin{}, net::ProtocolPlugin{}, net::player_input_plugin());
  ServerConfig config;
  config.private_key = key;
  config.link.max_packets_per_build = 256;  // a flood, not a game
  start_server(app.world(), std::move(transport), std::move(config));

  const auto& types = app.world().resource<NetRegistry>().component_types;
  const auto number = [&](engine::TypeId type) {
    std::uint16_t i = 0;
    while (i < types.size() && types[i] != type) ++i;
    return i;
  };
  const std::uint16_t pose = number(engine::type_id<net::NetPose>());
  Bytes pose_bytes;
  Writer pose_writer(pose_bytes);
  net::payload_codec<net::NetPose>().encode(net::NetPose{}, pose_writer);
  const std::uint16_t status = number(engine::type_id<sim::StatusEffects>());
  sim::StatusEffects effects;
  effects.active.assign(spam.effects, sim::ActiveEffect{sim::StatusEffect{sim::StatusEffect::Slow{0.5f}}, 5.0f});
  Bytes status_bytes;
  Writer status_writer(status_bytes);
  net::payload_codec<sim::StatusEffects>().encode(effects, status_writer);

  std::uint32_t next = 1;
  int spam_frames = 0;
  auto at = Steady::now();
  for (;;) {
    app.update();
    auto& w = app.world();
    auto* server = w.resource<NetServer>().server.get();
    for (auto [e, client] : engine::ecs::query<engine::ecs::Entity, const RemoteClient&, engine::ecs::With<Connected>>(w)) {
      Link* link = server->link(client.slot);
      if (!link || spam_frames >= spam.seconds * 60) continue;
      ReplicationBatch batch;
      batch.tick = w.resource<LocalTimeline>().tick;
      for (std::size_t i = 0; i < spam.per_tick; ++i, ++next) {
        batch.spawns.push_back({next, engine::ecs::Entity{next, 0}.to_bits(), spam.role});
        batch.writes.push_back({next, {{pose, pose_bytes}}});
        if (spam.effects > 0) batch.writes.back().writes.push_back({status, status_bytes});
      }
      link->send<ReplicationChannel>(batch);
      ++spam_frames;
    }
    at += kFrame;
    std::this_thread::sleep_until(at);
    if (spam_frames >= spam.seconds * 60 + 600) _exit(0);
  }
}

int run_client(const Address& server, const Key& key, const Spam& spam) {
  engine::app::App app;
  app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  app.add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{}, sim::SimPlugin{});
  auto udp = UdpTransport::open_for_peer(server);
  if (!udp) return 1;
  const auto link = spawn_client_link(app.world(), std::move(udp.value()));
  app.world().insert(link, Connect::manual(server, 1, key));
  auto at = Steady::now();
  const auto frame = [&] {
    app.update();
    at += kFrame;
    std::this_thread::sleep_until(at);
  };
  for (int i = 0; i < 600 && !app.world().has<Connected>(link); ++i) frame();
  if (!app.world().has<Connected>(link)) {
    std::fprintf(stderr, "the client did not connect\n");
    return 1;
  }
  const auto replicated = [&] {
    return engine::ecs::query<engine::ecs::Entity, engine::ecs::With<Replicated>>(app.world()).count();
  };
  const double rss0 = rss_mb(), heap0 = heap_mb();
  std::printf("second  replicated  rss_mb  heap_mb\n%6d  %10zu  %6.1f  %7.1f\n", 0, replicated(), rss0, heap0);
  std::size_t peak = 0;
  for (int s = 1; s <= spam.seconds + 2; ++s) {
    for (int i = 0; i < 60; ++i) {
      frame();
      peak = std::max(peak, replicated());
    }
    std::printf("%6d  %10zu  %6.1f  %7.1f\n", s, replicated(), rss_mb(), heap_mb());
    std::fflush(stdout);
  }
  const double rss1 = rss_mb(), heap1 = heap_mb();
  malloc_trim(0);
  const auto* down = app.world().get<Disconnected>(link);
  std::printf("spam of %zu spawns a tick for %d s: peak %zu replicated; rss %.1f -> %.1f MB (%+.2f MB/s), heap %.1f -> "
              "%.1f MB (%+.2f MB/s); after trimming rss %.1f MB, heap %.1f MB; link %s%s%s\n",
              spam.per_tick, spam.seconds, peak, rss0, rss1, (rss1 - rss0) / spam.seconds, heap0, heap1,
              (heap1 - heap0) / spam.seconds, rss_mb(), heap_mb(), down ? "down" : "up", down && down->reason ? ": " : "",
              down && down->reason ? std::string(to_string(*down->reason)).c_str() : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  spdlog::set_level(spdlog::level::err);
  Spam spam;
  if (argc > 1) spam.per_tick = std::stoul(argv[1]);
  if (argc > 2) spam.seconds = std::stoi(argv[2]);
  if (argc > 3) {
    const std::string role = argv[3];
    spam.role = role == "predicted" ? ReplicateRole::Predicted
                : role == "plain"   ? ReplicateRole::Plain
                                    : ReplicateRole::Interpolated;
  }
  if (argc > 4) spam.effects = std::stoul(argv[4]);
  const Key key = Key::random();
  auto server_socket = UdpTransport::open(Address::ipv4_loopback(0));
  if (!server_socket) return 1;
  const Address address = server_socket.value()->local_address();
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) run_server(std::move(server_socket.value()), key, spam);
  server_socket.value().reset();
  const int rc = run_client(address, key, spam);
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  return rc;
}
