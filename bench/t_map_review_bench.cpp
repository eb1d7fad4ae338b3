// Terrain candidate admission on the generated tree, one whole admission per iteration: the base
// Temple candidate, the material-02 stage of both maps (goal under 0.5 s), and the longest chains,
// Temple material-09 and Ruins material-06 (goal under 1 s). Every file is read and hashed once per
// admission; the counters say how many files that is and how many digests were computed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/ruins_successor.hpp"
#include "client/dev/terrain/t_map_review/temple_material08_09.hpp"
#include "tools/gen_t_candidates/tree.hpp"

namespace {

namespace fs = std::filesystem;
namespace tr = brindlemar::client::t_map_review;

struct Fixture {
  fs::path dir;
  brindlemar::gen_t_candidates::Tree tree;
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "brindlemar-tcand-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    tree = brindlemar::gen_t_candidates::generate(BRINDLEMAR_SOURCE_DIR);
    std::string error;
    if (!brindlemar::gen_t_candidates::write_tree(tree, dir / "out", error)) std::abort();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dev_assets() const { return dir / "out/repo/dev-assets"; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

using Loader = std::function<brindlemar::client::Startup<brindlemar::client::TMapReview>(const Fixture&)>;

void admit(benchmark::State& state, const Loader& load) {
  const Fixture& f = fixture();
  tr::AdmissionReads::Counts counts;
  for (auto _ : state) {
    const tr::AdmissionReads reads;
    auto review = load(f);
    if (!review) state.SkipWithError(review.error().joined().c_str());
    counts = reads.counts();
    benchmark::DoNotOptimize(review);
  }
  state.counters["files"] = static_cast<double>(counts.files);
  state.counters["hashes"] = static_cast<double>(counts.hashes);
}

void BM_AdmitTempleBase(benchmark::State& state) {
  admit(state, [](const Fixture& f) {
    return tr::load_with_material(tr::temple_descriptor(f.tree.table), f.dev_assets(), false, f.tree.table);
  });
}
void BM_AdmitTempleMaterial02(benchmark::State& state) {
  admit(state, [](const Fixture& f) {
    return tr::load_with_material(tr::temple_descriptor(f.tree.table), f.dev_assets(), true, f.tree.table);
  });
}
void BM_AdmitRuinsMaterial02(benchmark::State& state) {
  admit(state, [](const Fixture& f) {
    return tr::load_with_material(tr::ruins_descriptor(f.tree.table), f.dev_assets(), true, f.tree.table);
  });
}
void BM_AdmitTempleMaterial09(benchmark::State& state) {
  admit(state, [](const Fixture& f) {
    return tr::load_with_material09(tr::temple_descriptor(f.tree.table), f.dev_assets(), f.tree.table);
  });
}
void BM_AdmitRuinsMaterial06(benchmark::State& state) {
  admit(state, [](const Fixture& f) {
    return tr::load_ruins_successor(tr::ruins_descriptor(f.tree.table), f.dev_assets(), true, f.tree.table);
  });
}
BENCHMARK(BM_AdmitTempleBase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdmitTempleMaterial02)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdmitRuinsMaterial02)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdmitTempleMaterial09)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdmitRuinsMaterial06)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
