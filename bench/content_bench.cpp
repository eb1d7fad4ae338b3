// Reading the shipped content file and building spellbooks from it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "data/content.hpp"
#include "data/spellbook.hpp"

namespace {

const std::string& shipped_text() {
  static const std::string text = [] {
    std::ifstream in(BRINDLEMAR_SHIPPED_CONTENT, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return text;
}

void BM_ReadShippedContent(benchmark::State& state) {
  const std::string& text = shipped_text();
  for (auto _ : state) benchmark::DoNotOptimize(brindlemar::data::GameContent::from_ron(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadShippedContent);

void BM_SpellbooksForEveryClass(benchmark::State& state) {
  const auto content = brindlemar::data::GameContent::from_ron(shipped_text());
  for (auto _ : state)
    for (auto kind : brindlemar::sim::kClassKinds)
      benchmark::DoNotOptimize(brindlemar::data::spellbook_for(content.classes, kind, 30));
}
BENCHMARK(BM_SpellbooksForEveryClass);

}  // namespace

BENCHMARK_MAIN();
