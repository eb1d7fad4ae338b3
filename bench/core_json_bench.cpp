// Reading and writing speed of the strict JSON reader and the evidence writer, on a document
// shaped like a diagnostics snapshot: many small objects of floats, integers and strings.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.hpp"
#include "core/text_fmt.hpp"

namespace {

core::json::Value snapshot(int records) {
  core::json::Value doc;
  doc["schema"] = "bench.v1";
  for (int i = 0; i < records; ++i) {
    core::json::Value r;
    r["entity_bits"] = (std::uint64_t{static_cast<std::uint32_t>(i)} << 32) | 0xFFFFFF00u;
    r["name"] = "shape_" + std::to_string(i);
    r["position"] = core::json::Array{0.1f * static_cast<float>(i), 1.5f, -30.0f};
    r["opacity"] = 0.25 + 1e-3 * i;
    r["visible"] = i % 3 != 0;
    doc["records"].push_back(std::move(r));
  }
  return doc;
}

void BM_JsonRead(benchmark::State& state) {
  const std::string text = core::json::write(snapshot(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto r = core::json::read(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonRead)->Arg(100)->Arg(10000);

void BM_JsonWrite(benchmark::State& state) {
  const core::json::Value doc = snapshot(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = core::json::write(doc, {.pretty = true});
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JsonWrite)->Arg(100)->Arg(10000);

void BM_JsonFloat(benchmark::State& state) {
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(core::json_float(v));
    v += 1.25;
  }
}
BENCHMARK(BM_JsonFloat);

}  // namespace

BENCHMARK_MAIN();
