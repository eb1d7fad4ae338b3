// What a frame costs the software renderer at 1280×720: CPU time per frame over every thread of the
// process (the figure that holds still on a shared machine), wall time, and the same per pass, for
// the render demo's scene, a quick-start match and the spell lab; then what a PNG of the last frame
// costs at the fast and the default level. Run by hand:
//
//   SDL_VIDEODRIVER=offscreen build/default/bench/render_frame_bench [--scene demo,match,lab]
//       [--map demo] [--class wizard] [--frames 60] [--warm 150] [--shots DIR]
//
// Whole-frame figures come from plain frames. Per-pass figures come from frames that the renderer
// finishes pass by pass (RenderProfile), so they add up to a little more. The match and the lab step
// the game one fixed step per frame, so the same options give the same frames, and the screenshots
// of two builds (--shots) can be compared pixel by pixel.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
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

// The last frame, as the screenshot observer received it.
void step(app::App& a);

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

// One frame, after every file asked for has been read: loads then land on the same frame however fast
// the build draws, so two builds reach the same frame with the same scene.
void step(app::App& a) {
  if (const auto* server = a.world().resource_ptr<asset::AssetServer>()) (void)server->wait_until_idle(std::chrono::seconds(30));
  a.update();
}

void run_scene(const std::string& name, app::App& a, int warm, int frames, const std::string& shots) {
  auto& diag = a.world().resource<render::RenderDiagnostics>();
  for (int i = 0; i < warm; ++i) step(a);

  std::vector<double> wall;
  const double cpu0 = process_cpu_ms(), main0 = thread_cpu_ms();
  for (int i = 0; i < frames; ++i) {
    const auto t0 = Clock::now();
    step(a);
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double cpu = (process_cpu_ms() - cpu0) / frames, main = (thread_cpu_ms() - main0) / frames;
  fmt::print("{}: {} frames at {} ({} draw calls, {} shadow, {} overlay; {} program variants)\n", name, frames,
             diag.adapter_name, diag.draw_calls, diag.shadow_draw_calls, diag.overlay_draw_calls,
             a.world().resource<render::PipelineCacheStats>().total());
  fmt::print("  cpu per frame {:.1f} ms all threads, {:.1f} ms main thread; wall median {:.1f} ms, p95 {:.1f} ms\n",
             cpu, main, percentile(wall, 0.5), percentile(wall, 0.95));

  auto& profile = a.world().resource<render::RenderProfile>();
  profile = render::RenderProfile{};
  profile.enabled = true;
  for (int i = 0; i < frames; ++i) step(a);
  profile.enabled = false;
  const double n = static_cast<double>(std::max<std::uint64_t>(profile.frames, 1));
  double cpu_sum = 0.0;
  for (std::size_t p = 0; p < render::RenderProfile::kPasses; ++p) {
    fmt::print("  {:<17} cpu {:6.1f} ms  wall {:6.1f} ms\n", render::RenderProfile::kNames[p], profile.cpu_ms[p] / n,
               profile.wall_ms[p] / n);
    cpu_sum += profile.cpu_ms[p] / n;
  }
  fmt::print("  {:<17} cpu {:6.1f} ms\n", "passes together", cpu_sum);

  // Frames that each ask for a screenshot, as a review's burst does, against plain ones.
  std::vector<double> plain_wall, shot_wall;
  std::size_t delivered = 0;
  for (int i = 0; i < 2 * frames; ++i) {
    const bool shot = i % 2 == 1;
    if (shot) {
      auto e = a.world().spawn(render::Screenshot::primary_window());
      ecs::observe(a.world(), e, [&delivered](ecs::Trigger<render::ScreenshotCaptured>) { ++delivered; });
    }
    const auto t0 = Clock::now();
    step(a);
    (shot ? shot_wall : plain_wall).push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  fmt::print("  frames asking for a screenshot: wall median {:.1f} ms, p95 {:.1f} ms (the others {:.1f}, {:.1f}); "
             "{} of {} delivered\n",
             percentile(shot_wall, 0.5), percentile(shot_wall, 0.95), percentile(plain_wall, 0.5),
             percentile(plain_wall, 0.95), delivered, shot_wall.size());

  if (const auto image = capture(a)) {
    if (!shots.empty()) {
      std::filesystem::create_directories(shots);
      const auto path = std::filesystem::path(shots) / (name + ".png");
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
  CLI::App cli{"CPU per frame of the software renderer, whole and per pass"};
  std::vector<std::string> scenes{"demo", "match", "lab"};
  std::string map = "demo", lab_class = "wizard", shots;
  int frames = 60, warm = 150;
  cli.add_option("--scene", scenes, "demo, match, lab (any of them, comma separated)")->delimiter(',');
  cli.add_option("--map", map, "the match's arena");
  cli.add_option("--class", lab_class, "the spell lab's class");
  cli.add_option("--frames", frames, "frames measured, plain and then pass by pass");
  cli.add_option("--warm", warm, "frames before measuring (scenes load, programs compile)");
  cli.add_option("--shots", shots, "save each scene's last frame here as <scene>.png");
  CLI11_PARSE(cli, argc, argv);
  for (const std::string& scene : scenes) {
    std::unique_ptr<app::App> a;
    std::string name = scene;
    if (scene == "demo") a = demo_app();
    else if (scene == "match") {
      a = client_app({"--quickstart", "--map", map});
      name = "match_" + map;
    } else if (scene == "lab") {
      a = client_app({"--spell-lab", lab_class});
      name = "lab_" + lab_class;
    } else {
      fmt::print("unknown scene {}\n", scene);
      return 1;
    }
    if (!a) return 1;
    run_scene(name, *a, warm, std::max(frames, 1), shots);
  }
  return 0;
}
