// What a frame costs the software renderer at 1280×720, per scene: CPU time per frame over every
// thread of the process (the figure that holds still on a shared machine), wall time, the same per
// pass, and the wall a screenshot adds to the frame that asks for it; each against its goal. Then what
// a PNG of the last frame costs. Run by hand:
//
//   SDL_VIDEODRIVER=offscreen build/default/bench/render_frame_bench [--scene demo,match,lab,keep,glacier]
//       [--frames 40] [--warm 150] [--shots DIR] [--stats]
//
// Whole-frame figures come from plain frames. Per-pass figures come from frames that the renderer
// finishes pass by pass (RenderProfile), so they add up to a little more. The matches and the lab step
// the game one fixed step per frame with a fixed seed, so the same options give the same frames, and
// the screenshots of two builds (--shots) can be compared pixel by pixel. Every figure is also printed
// as a `row` line for bench/render_frame_pairs.py, which runs two builds in turn.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bench/game_window.hpp"
#include "client/app/assembly.hpp"
#include "client/base/dev_tools.hpp"
#include "client/base/options.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/screenshot.hpp"
#include "tools/render_demo/scene.hpp"

namespace {

using namespace brindlemar;
using namespace engine;
using Clock = std::chrono::steady_clock;

// The scenes, with the goals set for them: CPU per frame over all threads and wall per frame, ms.
struct Scene {
  const char* name;
  const char* what;
  std::vector<std::string> args;  // the game's options; none for the render demo's own scene
  double goal_cpu, goal_wall;
};
const std::vector<Scene> kScenes{
    {"demo", "render demo", {}, 150, 25},
    {"match", "quick-start match, demo arena", {"--quickstart", "--map", "demo"}, 100, 33},
    {"lab", "spell lab", {"--spell-lab", "wizard"}, 80, 25},
    {"keep", "keep, full match", {"--quickstart", "--map", "keep"}, 250, 60},
    {"glacier", "glacier, 3 teams of 8", {"--quickstart", "--map", "glacier", "--teams", "3", "--team-size", "8"}, 230, 60},
};
// The wall a screenshot may add to the frame that asks for it, ms.
constexpr double kCaptureGoal = 2.0;
// The seed of the matches' random draws (bots' classes), unless the caller sets one.
constexpr const char* kSeed = "85";

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double mean(const std::vector<double>& v) {
  return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

std::unique_ptr<app::App> demo_app() {
  auto a = std::make_unique<app::App>();
  tools::DemoOptions o;
  o.visible = false;
  tools::build_demo_app(*a, o);
  return a;
}

std::unique_ptr<app::App> client_app(const std::vector<std::string>& args) {
  auto defaults = game_bench::game_window_defaults();
  auto parsed = client::parse_args(args);
  if (!std::holds_alternative<client::Args>(parsed)) {
    fmt::print("the options {} do not parse\n", fmt::join(args, " "));
    return nullptr;
  }
  const client::Env env({{"BRINDLEMAR_PIPELINE_WARMUP", "0"}, {"BRINDLEMAR_COUNTDOWN", "0"}});
  // The tools live as long as the apps they were installed into.
  static std::vector<std::unique_ptr<client::DevTools>> tools;
  tools.push_back(client::developer_tools());
  auto built = client::build_app(std::get<client::Args>(parsed), std::move(defaults), std::nullopt, env, *tools.back());
  if (!built) {
    fmt::print("build failed: {}\n", built.error().message);
    return nullptr;
  }
  auto a = std::move(*built);
  // One fixed step a frame: the same frames, whatever the machine's speed.
  a->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  return a;
}

// One frame, after every file asked for has been read: loads then land on the same frame however fast
// the build draws, so two builds reach the same frame with the same scene.
void step(app::App& a) {
  if (const auto* server = a.world().resource_ptr<asset::AssetServer>()) (void)server->wait_until_idle(std::chrono::seconds(30));
  a.update();
}

// Wall time of one frame, ms.
double timed_step(app::App& a) {
  const auto t0 = Clock::now();
  step(a);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The last frame, as the screenshot observer received it.
std::optional<render::Image> capture(app::App& a) {
  auto shot = std::make_shared<std::optional<render::Image>>();
  auto e = a.world().spawn(render::Screenshot::primary_window());
  ecs::observe(a.world(), e, [shot](ecs::Trigger<render::ScreenshotCaptured> t) { *shot = t->image; });
  for (int i = 0; i < 6 && !*shot; ++i) step(a);
  return *shot;
}

void png_costs(const render::Image& image) {
  for (const int level : {render::kPngLevelFast, render::kPngLevelDefault}) {
    std::vector<double> cpu, wall;
    std::size_t bytes = 0;
    for (int i = 0; i < 9; ++i) {
      const double c0 = thread_cpu_ms();
      const auto t0 = Clock::now();
      const auto png = render::encode_png_rgb8(image.width, image.height, image.data, level);
      wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      cpu.push_back(thread_cpu_ms() - c0);
      bytes = png.size();
    }
    fmt::print("  png {}x{} level {}: cpu {:.2f} ms (min {:.2f}), wall {:.2f} ms, {} bytes\n", image.width,
               image.height, level, percentile(cpu, 0.5), percentile(cpu, 0.0), percentile(wall, 0.5), bytes);
  }
}

// Frames that ask for a screenshot against plain ones: every other frame, and a burst of consecutive
// ones as the reviews take. The figure is what the asking frames add to the wall; with a late
// delivery the frames that deliver are counted too (the burst's mean, and the alternation's plain
// frames).
struct CaptureCost {
  double alternate = 0.0;  // median asking frame less median plain frame
  double burst = 0.0;      // mean frame of a burst less mean plain frame
  std::size_t delivered = 0, asked = 0;
};

CaptureCost capture_cost(app::App& a, int frames) {
  CaptureCost out;
  auto ask = [&] {
    auto e = a.world().spawn(render::Screenshot::primary_window());
    ecs::observe(a.world(), e, [&out](ecs::Trigger<render::ScreenshotCaptured>) { ++out.delivered; });
    ++out.asked;
  };
  std::vector<double> plain, asking, burst, quiet;
  for (int i = 0; i < 2 * frames; ++i) {
    const bool shot = i % 2 == 1;
    if (shot) ask();
    (shot ? asking : plain).push_back(timed_step(a));
  }
  for (int i = 0; i < frames; ++i) quiet.push_back(timed_step(a));
  for (int i = 0; i < frames; ++i) {
    ask();
    burst.push_back(timed_step(a));
  }
  for (int i = 0; i < 4; ++i) step(a);  // the last ones arrive
  out.alternate = percentile(asking, 0.5) - percentile(plain, 0.5);
  out.burst = mean(burst) - mean(quiet);
  fmt::print("  frames asking for a screenshot: every other frame, wall median {:.1f} ms against {:.1f}; "
             "a burst, mean {:.1f} ms against {:.1f}; {} of {} delivered\n",
             percentile(asking, 0.5), percentile(plain, 0.5), mean(burst), mean(quiet), out.delivered, out.asked);
  return out;
}

// Overdraw and lights per pixel of the views' opaque surfaces, over the counted frames.
void print_statistics(const Scene& scene, const render::RenderProfile& p) {
  const auto& s = p.statistics;
  if (s.frames == 0) {
    fmt::print("  no statistics (the renderer counts none)\n");
    return;
  }
  const double n = static_cast<double>(s.frames);
  const double covered = static_cast<double>(s.covered) / static_cast<double>(std::max<std::uint64_t>(s.pixels, 1));
  const double overdraw = static_cast<double>(s.passed_fragments) / static_cast<double>(std::max<std::uint64_t>(s.covered, 1));
  fmt::print("  opaque surfaces cover {:.0f}% of the view; {:.2f} fragments pass the depth test and are shaded per "
             "covered pixel\n",
             100.0 * covered, overdraw);
  fmt::print("  lights per covered pixel: {:.2f} looped over, {:.2f} in range; {:.2f} in the tile's list\n",
             s.lights_looped / n, s.lights_reaching / n, s.lights_listed / n);
  fmt::print("row {} stats covered {:.3f} overdraw {:.3f} looped {:.3f} reaching {:.3f} listed {:.3f}\n", scene.name,
             covered, overdraw, s.lights_looped / n, s.lights_reaching / n, s.lights_listed / n);
}

void run_scene(const Scene& scene, app::App& a, int warm, int frames, const std::string& shots, bool stats) {
  auto& diag = a.world().resource<render::RenderDiagnostics>();
  for (int i = 0; i < warm; ++i) step(a);

  std::vector<double> wall;
  const double cpu0 = process_cpu_ms(), main0 = thread_cpu_ms();
  for (int i = 0; i < frames; ++i) wall.push_back(timed_step(a));
  const double cpu = (process_cpu_ms() - cpu0) / frames, main = (thread_cpu_ms() - main0) / frames;
  const double wall_median = percentile(wall, 0.5);
  fmt::print("{} ({}): {} frames at {} ({} draw calls, {} shadow, {} overlay; {} triangles; {} program variants)\n",
             scene.name, scene.what, frames, diag.adapter_name, diag.draw_calls, diag.shadow_draw_calls,
             diag.overlay_draw_calls, diag.triangles, a.world().resource<render::PipelineCacheStats>().total());
  fmt::print("  cpu per frame {:.1f} ms all threads (goal {:.0f}), {:.1f} ms main thread; wall median {:.1f} ms "
             "(goal {:.0f}), p95 {:.1f} ms\n",
             cpu, scene.goal_cpu, main, wall_median, scene.goal_wall, percentile(wall, 0.95));

  auto& profile = a.world().resource<render::RenderProfile>();
  profile = render::RenderProfile{};
  profile.enabled = true;
  for (int i = 0; i < frames; ++i) step(a);
  profile.enabled = false;
  const double n = static_cast<double>(std::max<std::uint64_t>(profile.frames, 1));
  double cpu_sum = 0.0;
  for (std::size_t p = 0; p < render::RenderProfile::kPasses; ++p) {
    const std::string_view pass = render::RenderProfile::kNames[p];
    fmt::print("  {:<17} cpu {:6.1f} ms  wall {:6.1f} ms\n", pass, profile.cpu_ms[p] / n, profile.wall_ms[p] / n);
    std::string key(pass);
    std::replace(key.begin(), key.end(), ' ', '_');
    fmt::print("row {} pass {} cpu {:.2f} wall {:.2f}\n", scene.name, key, profile.cpu_ms[p] / n, profile.wall_ms[p] / n);
    cpu_sum += profile.cpu_ms[p] / n;
  }
  fmt::print("  {:<17} cpu {:6.1f} ms\n", "passes together", cpu_sum);
  if (stats) {
    // Counted on frames of their own: the counting stalls the frame.
    render::RenderProfile counting;
    counting.enabled = true;
    counting.count_statistics = true;
    std::swap(profile, counting);
    for (int i = 0; i < frames; ++i) step(a);
    std::swap(profile, counting);
    print_statistics(scene, counting);
  }

  const CaptureCost shot = capture_cost(a, frames);
  fmt::print("  a screenshot adds {:.1f} ms of wall (goal {:.0f}); in a burst {:.1f} ms a frame\n", shot.alternate,
             kCaptureGoal, shot.burst);
  fmt::print("row {} frame cpu {:.2f} main {:.2f} wall {:.2f} p95 {:.2f} capture {:.2f} burst {:.2f} draws {} "
             "delivered {} of {}\n",
             scene.name, cpu, main, wall_median, percentile(wall, 0.95), shot.alternate, shot.burst, diag.draw_calls,
             shot.delivered, shot.asked);

  if (const auto image = capture(a)) {
    if (!shots.empty()) {
      std::filesystem::create_directories(shots);
      const auto path = std::filesystem::path(shots) / (std::string(scene.name) + ".png");
      if (auto saved = render::write_png_rgb8(path, image->width, image->height, image->data); !saved)
        fmt::print("  {}\n", saved.error().text);
    }
    png_costs(*image);
  } else {
    fmt::print("  no screenshot arrived\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"CPU per frame of the software renderer, whole and per pass, per scene"};
  std::vector<std::string> names;
  for (const Scene& s : kScenes) names.push_back(s.name);
  std::string shots;
  int frames = 40, warm = 150;
  bool stats = false;
  cli.add_option("--scene", names, "demo, match, lab, keep, glacier (any of them, comma separated)")->delimiter(',');
  cli.add_option("--frames", frames, "frames measured, plain, then pass by pass, then with screenshots");
  cli.add_option("--warm", warm, "frames before measuring (scenes load, programs compile)");
  cli.add_option("--shots", shots, "save each scene's last frame here as <scene>.png");
  cli.add_flag("--stats", stats, "count overdraw and lights per pixel on the profiled frames");
  CLI11_PARSE(cli, argc, argv);
  setenv("BRINDLEMAR_SEED", kSeed, 0);
  for (const std::string& name : names) {
    const auto scene = std::find_if(kScenes.begin(), kScenes.end(), [&](const Scene& s) { return name == s.name; });
    if (scene == kScenes.end()) {
      fmt::print("unknown scene {}\n", name);
      return 1;
    }
    auto a = scene->args.empty() ? demo_app() : client_app(scene->args);
    if (!a) return 1;
    run_scene(*scene, *a, warm, std::max(frames, 1), shots, stats);
  }
  return 0;
}
