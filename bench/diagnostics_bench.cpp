// The diagnostic overlay's per-frame share: rewriting the overlay text (all seven lines) and one
// sample of the net graph, as a shown overlay costs every frame (goal: under 0.2 ms together), and
// the heap allocations each does once warm (goal for the sampler: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "client/diagnostics/netgraph.hpp"
#include "client/diagnostics/overlay.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using brindlemar::client::diagnostics::NetGraph;
using brindlemar::client::diagnostics::OverlayFrame;
using brindlemar::client::diagnostics::write_overlay_text;

void BM_OverlayTextAndNetGraphSample(benchmark::State& state) {
  std::string text;
  NetGraph graph;
  OverlayFrame frame{.fps = 59.94, .frame_ms = 16.683, .entities = 1874, .position = {12.5f, 3.25f, -40.0f}};
  double now = 0.0;
  std::uint64_t sent = 0, received = 0;
  std::uint32_t rollbacks = 0, ticks = 0;
  write_overlay_text(text, frame, graph, 42.0);  // warm: the buffer keeps its capacity
  std::uint64_t text_allocations = 0, sample_allocations = 0, frames = 0;
  for (auto _ : state) {
    now += 1.0 / 60.0;
    sent += 180;
    received += 1400;
    rollbacks += frames % 7 == 0;
    ticks += frames % 7 == 0 ? 3 : 0;
    ++frame.sim_tick;
    const auto a0 = g_allocations.load(std::memory_order_relaxed);
    graph.sample(rollbacks, ticks, sent, received, now);
    const auto a1 = g_allocations.load(std::memory_order_relaxed);
    write_overlay_text(text, frame, graph, 42.0);
    const auto a2 = g_allocations.load(std::memory_order_relaxed);
    sample_allocations += a1 - a0;
    text_allocations += a2 - a1;
    ++frames;
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["sampler_allocs_per_frame"] = static_cast<double>(sample_allocations) / static_cast<double>(frames);
  state.counters["text_allocs_per_frame"] = static_cast<double>(text_allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_OverlayTextAndNetGraphSample)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
