// Terrain candidate admission on the generated tree: the base Temple candidate, and its material-02
// stage, each a whole admission (every file re-read and hashed, the grid decoded, the sites checked).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "client/t_map_review/admission.hpp"
#include "tools/gen_t_candidates/tree.hpp"

namespace {

namespace fs = std::filesystem;
namespace tr = brindlemar::client::t_map_review;

struct Fixture {
  fs::path dir;
  brindlemar::gen_t_candidates::Tree tree;
  tr::PinTable pins;
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "brindlemar-tcand-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    tree = brindlemar::gen_t_candidates::generate(BRINDLEMAR_SOURCE_DIR);
    std::string error;
    if (!brindlemar::gen_t_candidates::write_tree(tree, dir / "out", error)) std::abort();
    const auto& t = tree.pins.at("temple");
    const auto& r = tree.pins.at("ruins");
    pins = {{t[0], t[1], t[2]}, {r[0], r[1], r[2]}};
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void admit(benchmark::State& state, bool material02) {
  Fixture& f = fixture();
  const tr::CandidateDescriptor d = tr::temple_descriptor(f.pins);
  for (auto _ : state) {
    auto review = tr::load_with_material(d, f.dir / "out/repo/dev-assets", material02, f.pins);
    if (!review) state.SkipWithError(review.error().joined().c_str());
    benchmark::DoNotOptimize(review);
  }
}

void BM_AdmitTempleBase(benchmark::State& state) { admit(state, false); }
void BM_AdmitTempleMaterial02(benchmark::State& state) { admit(state, true); }
BENCHMARK(BM_AdmitTempleBase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdmitTempleMaterial02)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
