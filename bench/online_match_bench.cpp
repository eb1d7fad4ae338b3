// Online play on the real rules: a 3-against-3 match between the local game server and six clients
// built like the game's (network plugins, session, the rules for their own player), over the
// in-memory network with 2 % loss each way and 50 ms (100 ms of round trip) or 100 ms each way. What
// each client receives and sends per second, its rollbacks per minute, and the server's tick with 24
// clients. Goals: under 8 kB/s down and 2 kB/s up per client, no rollbacks.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/netcode/input.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/testing/net_match.hpp"
#include "net/client_net_plugins.hpp"
#include "net/dial.hpp"
#include "net/link_bytes.hpp"
#include "net/player_input.hpp"
#include "net/session.hpp"
#include "sim/components.hpp"
#include "sim/sim_plugin.hpp"
#include "tools/testserver/game_server.hpp"
#include "tools/testserver/walking_client.hpp"

using namespace brindlemar;
using engine::ecs::Entity;
using engine::netcode::Address;

namespace {

constexpr std::uint64_t kFrame = engine::app::kFixedStepNs;

struct OnlineMatch {
  std::shared_ptr<engine::netcode::VirtualClock> clock = std::make_shared<engine::netcode::VirtualClock>();
  engine::netcode::MemoryNetwork network;
  engine::netcode::Key key = engine::netcode::Key::random();
  Address server_address = Address::ipv4(10, 0, 0, 1, 10601);
  engine::app::App server;
  std::vector<std::unique_ptr<engine::app::App>> clients;
  engine::netcode::ConditionerSettings wire;

  OnlineMatch(int players, testserver::GameServerConfig config, std::chrono::milliseconds latency = std::chrono::milliseconds(50)) {
    spdlog::set_level(spdlog::level::warn);
    wire.latency = latency;
    wire.loss = 0.02;
    server.insert_resource(engine::app::TimeUpdateStrategy::manual(kFrame));
    server.add_plugins(testserver::GameServerPlugin{std::move(config)});
    server.insert_resource(engine::netcode::NetClock(clock));
    engine::netcode::ServerConfig server_config;
    server_config.private_key = key;
    server_config.max_clients = 64;
    engine::netcode::start_server(server.world(), conditioned(network.open(server_address), 1), std::move(server_config));
    for (int i = 0; i < players; ++i) add_client(static_cast<std::uint16_t>(i + 1));
  }

  std::unique_ptr<engine::netcode::Transport> conditioned(std::unique_ptr<engine::netcode::Transport> inner,
                                                          std::uint64_t seed) {
    auto settings = wire;
    settings.seed = seed;
    return std::make_unique<engine::netcode::testing::ConditionedTransport>(std::move(inner), *clock, settings);
  }

  void add_client(std::uint16_t id) {
    auto& c = *clients.emplace_back(std::make_unique<engine::app::App>());
    c.insert_resource(engine::app::TimeUpdateStrategy::manual(kFrame));
    c.add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{}, sim::SimPlugin{});
    c.insert_resource(engine::netcode::NetClock(clock));
    testserver::add_walking_client(c);
    net::DialSetup setup;
    setup.key = key;
    setup.open_transport = [this, id](const Address&) -> engine::Result<std::unique_ptr<engine::netcode::Transport>> {
      return conditioned(network.open(Address::ipv4(10, 0, 1, static_cast<std::uint8_t>(id), 5000)), 100 + id);
    };
    c.insert_resource(std::move(setup));
    c.insert_resource(net::ConnectRequest{server_address, id});
  }

  void frame() {
    clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(kFrame)});
    server.update();
    for (auto& c : clients) c->update();
  }
  // Until every client drives its own player, then ten seconds more for the start's corrections.
  void settle() {
    for (int i = 0; i < 1200; ++i) {
      bool all = true;
      for (auto& c : clients)
        all = all && engine::ecs::query<Entity, engine::ecs::With<engine::netcode::LocalInput<net::PlayerInput>>>(c->world())
                         .count() == 1;
      if (all) break;
      frame();
    }
    for (int i = 0; i < 600; ++i) frame();
  }
};

// One iteration is one second of match time.
// The arguments: replication every so many ticks, and the latency each way in milliseconds.
void BM_Online3v3TrafficAndRollbacks(benchmark::State& state) {
  testserver::GameServerConfig config;
  config.replicate_every_ticks = static_cast<std::uint32_t>(state.range(0));
  OnlineMatch m(6, std::move(config), std::chrono::milliseconds(state.range(1)));
  m.settle();
  std::vector<net::LinkBytes> start;
  std::uint32_t rollbacks_before = 0;
  for (auto& c : m.clients) {
    start.push_back(c->world().resource<net::LinkBytes>());
    rollbacks_before += c->world().resource<engine::netcode::PredictionMetrics>().rollbacks;
  }
  const auto traffic_before = m.server.world().resource<engine::netcode::ServerReplication>().traffic;
  int seconds = 0;
  for (auto _ : state) {
    for (int i = 0; i < 60; ++i) m.frame();
    ++seconds;
  }
  double down = 0.0, up = 0.0;
  std::uint32_t rollbacks = 0;
  for (std::size_t i = 0; i < m.clients.size(); ++i) {
    const auto& now = m.clients[i]->world().resource<net::LinkBytes>();
    down += static_cast<double>(now.received - start[i].received);
    up += static_cast<double>(now.sent - start[i].sent);
    rollbacks += m.clients[i]->world().resource<engine::netcode::PredictionMetrics>().rollbacks;
  }
  const double client_seconds = static_cast<double>(m.clients.size()) * seconds;
  state.counters["down_bytes_per_s_per_client"] = down / client_seconds;
  state.counters["up_bytes_per_s_per_client"] = up / client_seconds;
  state.counters["rollbacks_per_min_per_client"] = (rollbacks - rollbacks_before) * 60.0 / client_seconds;
  // Where the replication bytes go: payload bytes per second per client of each component.
  const auto& traffic = m.server.world().resource<engine::netcode::ServerReplication>().traffic;
  const auto& registry = m.server.world().resource<engine::netcode::NetRegistry>();
  for (std::size_t i = 0; i < traffic.size() && i < registry.components.size(); ++i)
    if (const auto bytes = traffic[i].payload_bytes - (i < traffic_before.size() ? traffic_before[i].payload_bytes : 0))
      state.counters["payload_" + registry.components[i]->name] = static_cast<double>(bytes) / client_seconds;
}
BENCHMARK(BM_Online3v3TrafficAndRollbacks)
    ->Args({1, 50})
    ->Args({2, 50})
    ->Args({2, 100})
    ->ArgNames({"replicate_every", "latency_ms"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// The server's update of one tick with 24 clients on three teams of eight.
void BM_ServerTick24Clients(benchmark::State& state) {
  testserver::GameServerConfig config;
  config.teams = {sim::Team::Red, sim::Team::Blue, sim::Team::Yellow};
  config.players_per_team = 8;
  OnlineMatch m(24, std::move(config));
  m.settle();
  for (auto _ : state) {
    state.PauseTiming();
    m.clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(kFrame)});
    state.ResumeTiming();
    m.server.update();
    state.PauseTiming();
    for (auto& c : m.clients) c->update();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ServerTick24Clients)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
