// The networked app layer on the toy game: what one rollback costs, and what a 3-against-3 match
// sends per client.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "engine/netcode/testing/net_match.hpp"
#include "engine/netcode/testing/toy_game.hpp"

using namespace engine;
using namespace engine::netcode;
using namespace engine::netcode::testing;

namespace {

constexpr int kPlayers = 6;

// Remote players stay out of rollback, as the game keeps every replicated entity but its own.
void exclude_remote(ecs::Trigger<ecs::OnAdd, Interpolated> trigger, ecs::Commands commands) {
  commands.entity(trigger.entity()).insert(RollbackExcluded{});
}

std::unique_ptr<NetMatch> settled_match() {
  spdlog::set_level(spdlog::level::warn);
  NetMatchSetup s;
  s.server = [](app::App& a) { a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyServerPlugin{}); };
  s.client = [](app::App& a, std::size_t i) {
    a.add_plugins(ToyProtocolPlugin{}, ToySimPlugin{}, ToyClientPlugin{i + 1});
    a.add_observer(exclude_remote);
  };
  s.server_sends.latency = std::chrono::milliseconds(40);
  s.client_sends.latency = std::chrono::milliseconds(40);
  auto m = std::make_unique<NetMatch>(s);
  for (int i = 0; i < kPlayers; ++i) m->add_client(static_cast<std::uint64_t>(i + 1));
  m->step_until([&] {
    for (std::size_t i = 0; i < m->client_count(); ++i) {
      auto& w = m->client(i).world();
      if (!w.resource<InputTimeline>().synced) return false;
      if (ecs::query<ecs::Entity, ecs::With<Replicated>>(w).count() != kPlayers) return false;
    }
    return true;
  });
  m->steps(120);
  return m;
}

void BM_Rollback20TicksSixPlayers(benchmark::State& state) {
  auto m = settled_match();
  auto& w = m->client(0).world();
  ecs::Entity own;
  for (auto e : ecs::query<ecs::Entity, ecs::With<Predicted>, ecs::With<LocalInput<ToyInput>>>(w)) own = e;
  const NetTick now = w.resource<LocalTimeline>().tick;
  const NetTick from = now - 20;
  const PredictionMetrics before = w.resource<PredictionMetrics>();
  float nudge = 1.0f;
  for (auto _ : state) {
    // A confirmation that disagrees with what was predicted 20 ticks ago.
    state.PauseTiming();
    ToyPosition confirmed = *w.get<PredictionHistory<ToyPosition>>(own)->at(from);
    confirmed.x += nudge;
    nudge = -nudge;
    w.insert(own, Confirmed<ToyPosition>{confirmed, from});
    state.ResumeTiming();
    check_predictions(w, from);
  }
  const auto& after = w.resource<PredictionMetrics>();
  state.counters["ticks_per_rollback"] = static_cast<double>(after.rollback_ticks - before.rollback_ticks) /
                                         static_cast<double>(std::max<std::uint32_t>(1, after.rollbacks - before.rollbacks));
}
BENCHMARK(BM_Rollback20TicksSixPlayers)->Unit(benchmark::kMicrosecond);

// One iteration is one second of match time for the server and six clients.
void BM_Match3v3Traffic(benchmark::State& state) {
  auto m = settled_match();
  std::vector<LinkStats> start;
  std::uint32_t rollbacks_before = 0;
  for (std::size_t i = 0; i < m->client_count(); ++i) {
    start.push_back(*m->client(i).world().get<LinkStats>(m->client_link(i)));
    rollbacks_before += m->client(i).world().resource<PredictionMetrics>().rollbacks;
  }
  int seconds = 0;
  for (auto _ : state) {
    m->steps(60);
    ++seconds;
  }
  double down = 0.0, up = 0.0;
  for (std::size_t i = 0; i < m->client_count(); ++i) {
    const auto& now = *m->client(i).world().get<LinkStats>(m->client_link(i));
    down += static_cast<double>(now.bytes_received - start[i].bytes_received);
    up += static_cast<double>(now.bytes_sent - start[i].bytes_sent);
  }
  const double per_client_second = static_cast<double>(m->client_count()) * seconds;
  state.counters["down_bytes_per_s_per_client"] = down / per_client_second;
  state.counters["up_bytes_per_s_per_client"] = up / per_client_second;
  std::uint32_t rollbacks = 0;
  for (std::size_t i = 0; i < m->client_count(); ++i)
    rollbacks += m->client(i).world().resource<PredictionMetrics>().rollbacks;
  state.counters["rollbacks_all_clients"] = rollbacks - rollbacks_before;
}
BENCHMARK(BM_Match3v3Traffic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
