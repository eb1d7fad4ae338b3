// Entering a match: from the frame that enters InGame on the glacier with three teams of eight until
// the arena scene is instanced, the 24 players stand with their avatars instanced and the first fixed
// step has run; and the mip chains of every texture of every arena model.
// Run by hand: build/default/bench/match_start_bench [runs]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "client/app/assembly.hpp"
#include "client/match/map_mips.hpp"
#include "client/base/options.hpp"
#include "engine/app/log.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/window/window.hpp"
#include "sim/components.hpp"

namespace {

using namespace brindlemar;
using namespace engine;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Both apps in this program start from this group. Audio stays in with a null output instead of
// being disabled, and asset paths are relative to the source tree's assets directory.
app::PluginGroupBuilder headless() {
  auto defaults = app::members(DefaultPlugins{});
  defaults.set(window::WindowPlugin{window::Window{}, window::WindowBackend::Headless});
  defaults.set(asset::AssetPlugin{BRINDLEMAR_SOURCE_DIR "/assets"});
  defaults.set(render::RenderPlugin{render::RenderBackend::Null});
  defaults.set(audio::AudioPlugin{audio::AudioPlugin::Output::Null});
  defaults.disable<app::LogPlugin>();
  return defaults;
}

// Both times are in milliseconds and count from the same start, so total includes enter.
struct Entry {
  double enter = 0;  // the frame that enters the match
  double total = 0;  // until the scenes, the players and the first step
  int frames = 0;
};

// Builds a fresh app for every run. Parsing and assembly happen before the clock starts, so only
// the frames are timed.
Entry enter_glacier() {
  auto parsed = client::parse_args(std::vector<std::string>{"--quickstart", "--map", "glacier", "--teams", "3",
                                                            "--team-size", "8"});
  auto built = client::build_app(std::get<client::Args>(parsed), headless(), std::nullopt, client::Env(),
                                 *client::developer_tools());
  if (!built) {
    fmt::print(stderr, "assembly failed: {}\n", built.error().message);
    std::exit(1);
  }
  // The first dereference unwraps the result and the second the pointer inside it. The app belongs
  // to built, which has to outlive this reference.
  app::App& a = **built;
  // Every frame moves game time on by exactly one fixed step, while the measured times come from
  // the steady clock.
  a.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  ecs::World& w = a.world();
  Entry e;
  const auto start = Clock::now();
  for (;;) {
    a.update();
    ++e.frames;
    if (e.frames == 1) e.enter = ms(Clock::now() - start);
    std::size_t roots = 0, ready = 0;
    // The instance is asked for as a pointer so that roots without one still match, with null.
    // Comparing the two counts then tells whether any root is still waiting.
    for (auto [root, instance] : ecs::query<const scene::SceneRoot&, const scene::SceneInstance*>(w)) {
      ++roots;
      ready += instance != nullptr;
    }
    const bool stepped = w.resource<app::Time<app::Fixed>>().elapsed_ns > 0;
    // Without roots > 0 the test 0 == 0 would pass before any scene root had been spawned. The 24
    // is the 3 teams of 8 from the arguments above.
    if (roots > 0 && roots == ready && stepped && ecs::query<const sim::Player&>(w).count() == 24) break;
    // Bounds the wait, so that a match that never becomes ready ends the program instead of
    // looping forever.
    if (e.frames > 10000) {
      fmt::print(stderr, "the match never got ready\n");
      std::exit(1);
    }
  }
  e.total = ms(Clock::now() - start);
  return e;
}

// Every texture of every arena model, loaded once.
std::vector<render::Image> map_textures() {
  app::App a;
  a.add_plugins(headless());
  std::vector<asset::Handle<scene::Gltf>> files;
  const std::filesystem::path maps = BRINDLEMAR_SOURCE_DIR "/assets/models/maps";
  for (const auto& f : std::filesystem::recursive_directory_iterator(maps))
    if (f.path().extension() == ".glb")
      files.push_back(a.world().resource<asset::AssetServer>().load<scene::Gltf>(
          std::filesystem::relative(f.path(), BRINDLEMAR_SOURCE_DIR "/assets").string()));
  std::vector<render::Image> out;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // Each continue below comes back to this test, so the app keeps updating until everything is
  // loaded or 60 seconds have passed. If out is still empty afterwards, the program exits with an
  // error.
  while (out.empty() && Clock::now() < deadline) {
    a.update();
    const auto& gltfs = a.world().resource<asset::Assets<scene::Gltf>>();
    const auto& images = a.world().resource<asset::Assets<render::Image>>();
    if (!std::all_of(files.begin(), files.end(), [&](const auto& h) { return gltfs.get(h) != nullptr; })) continue;
    // A model can be present while its textures are not, so they are checked separately. Copying
    // begins only when all are there, which keeps a partial set out of the result.
    bool all = true;
    for (const auto& h : files)
      for (const auto& t : gltfs.get(h)->textures) all = all && images.get(t) != nullptr;
    if (!all) continue;
    for (const auto& h : files)
      for (const auto& t : gltfs.get(h)->textures) out.push_back(*images.get(t));
  }
  if (out.empty()) {
    fmt::print(stderr, "the arena models did not load\n");
    std::exit(1);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that and negative values to 1, so
  // entries is never empty when it is indexed below.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<Entry> entries;
  for (int i = 0; i < runs; ++i) entries.push_back(enter_glacier());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.total < b.total; });
  // With 5 runs this is index 2, the true middle; with 4 it is also index 2, the upper of the two
  // middle runs. The entering frame and frame count printed below belong to this same run.
  const Entry& mid = entries[entries.size() / 2];
  fmt::print("glacier, 3 teams of 8: ready {:.0f} ms median (min {:.0f}, max {:.0f}) over {} runs; the entering "
             "frame {:.0f} ms; {} frames\n",
             mid.total, entries.front().total, entries.back().total, runs, mid.enter, mid.frames);

  const std::vector<render::Image> textures = map_textures();
  std::vector<double> totals;
  std::size_t levels = 0;
  for (int i = 0; i < std::max(runs, 10); ++i) {
    // Mips are generated in the images themselves, so every round needs its own copy of them as
    // loaded. The copy is made before the clock starts.
    std::vector<render::Image> work = textures;
    const auto start = Clock::now();
    // Reset each round so that the printed figure is the levels of one pass, not the sum over all
    // rounds. An image for which generate_mips returns no value adds 0.
    levels = 0;
    for (render::Image& img : work) levels += client::map_mips::generate_mips(img).value_or(0);
    totals.push_back(ms(Clock::now() - start));
  }
  std::sort(totals.begin(), totals.end());
  fmt::print("mip chains of all {} arena textures ({} levels): {:.2f} ms median (min {:.2f}, max {:.2f})\n",
             textures.size(), levels, totals[totals.size() / 2], totals.front(), totals.back());
  return 0;
}
