// What telemetry costs the game's threads: queuing one event, a warning repeated within its
// interval, one frame of the performance window, and closing a window.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "telemetry/perf.hpp"
#include "telemetry/telemetry.hpp"

namespace {

namespace tel = brindlemar::telemetry;
namespace json = core::json;

std::unique_ptr<tel::Telemetry> handle() {
  tel::Telemetry::Options options;
  options.role = "client";
  options.protocol_version = 47;
  options.session_id = "0123456789abcdef";
  return std::make_unique<tel::Telemetry>(std::make_unique<tel::Pipeline>([](tel::Batch&) {}),
                                          std::move(options));
}

// Building and queuing a kill event (the queue sheds what the idle sender has not taken).
void BM_Send(benchmark::State& state) {
  auto t = handle();
  t->set_context("map", "Keep");
  t->set_context("teams", 3);
  for (auto _ : state) {
    t->send("kill", json::Object{{"victim", "Ann"},
                                 {"victim_class", "Healer"},
                                 {"killer", "Bot 3"},
                                 {"killer_class", "Wizard"}});
  }
}
BENCHMARK(BM_Send);

// A warning logged every frame after its first forwarded occurrence.
void BM_SuppressedWarning(benchmark::State& state) {
  auto t = handle();
  tel::LogRecord record;
  record.level = "warn";
  record.target = "vfx";
  record.message = "vfx: spell 12 has no authored look; using the class look";
  t->forward_log(record);
  for (auto _ : state) t->forward_log(record);
}
BENCHMARK(BM_SuppressedWarning);

void BM_PerfFrame(benchmark::State& state) {
  tel::PerfWindow window(std::chrono::hours(1));
  tel::PerfFrame f;
  f.fixed_step_ns = 16'666'667;
  f.entity_count = 5000.0;
  for (auto _ : state) {
    f.real_elapsed_ns += 16'666'667;
    f.real_delta_ns = 16'666'667;
    f.fixed_elapsed_ns += 16'666'667;
    f.bytes_received += 1200;
    benchmark::DoNotOptimize(window.frame(f));
  }
}
BENCHMARK(BM_PerfFrame);

// Closing a ten-second window at 60 frames a second and building its fields.
void BM_CloseWindow(benchmark::State& state) {
  std::vector<double> times(600);
  for (std::size_t i = 0; i < times.size(); ++i) times[i] = 16.0 + static_cast<double>(i % 7);
  tel::PerfView view;
  view.players = 6;
  view.diagnostics = {{"fps", 60.0}, {"frame_time", 16.6}, {"entity_count", 5000.0}};
  for (auto _ : state) {
    std::vector<double> copy = times;
    tel::WindowStats s;
    s.frame = tel::summarize(copy);
    s.window_s = 10.0;
    benchmark::DoNotOptimize(tel::perf_fields(s, view));
  }
}
BENCHMARK(BM_CloseWindow);

}  // namespace

BENCHMARK_MAIN();
