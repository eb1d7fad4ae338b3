// Shows the renderer's benchmark scene in a window, or renders it headless and saves a screenshot;
// with --bench, prints frame-time figures.
#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "engine/render/plugin.hpp"
#include "tools/render_demo/scene.hpp"
#include "tools/common/command_line.hpp"

using namespace engine;

// Builds the demo app, steps it frame by frame while gathering times, then settles any screenshot
// before reporting. The status is 1 when a requested screenshot was not saved.
int main(int argc, char** argv) {
  install_terminate_handler();
  CLI::App cli{"Brindlemar render demo"};
  brindlemar::tools::DemoOptions o;
  std::string screenshot;
  std::uint32_t frames = 0;
  bool bench = false, orbit = false;
  cli.add_option("--width", o.width, "window width in pixels");
  cli.add_option("--height", o.height, "window height in pixels");
  cli.add_option("--frames", frames, "stop after this many frames (0: run until closed)");
  cli.add_option("--screenshot", screenshot, "save a PNG of the last frame to this path and stop");
  cli.add_flag("--bench", bench, "print median and p95 frame time and draw calls");
  cli.add_flag("--orbit", orbit, "turn the camera around the arena");
  cli.add_flag("--vsync", o.vsync, "wait for vertical sync");
  bool no_fog = false, no_bloom = false, no_shadows = false;
  cli.add_flag("--no-fog", no_fog);
  cli.add_flag("--no-bloom", no_bloom);
  cli.add_flag("--no-shadows", no_shadows);
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;
  o.fog = !no_fog;
  o.bloom = !no_bloom;
  o.shadows = !no_shadows;
  // Zero frames would run until closed, so a benchmark gets 300, of which 290 are timed. The order
  // matters: with both options the screenshot default of 3 no longer applies.
  if (bench && frames == 0) frames = 300;
  if (!screenshot.empty() && frames == 0) frames = 3;

  app::App app;
  brindlemar::tools::build_demo_app(app, o);
  // A benchmark runs the orbit system even without --orbit.
  if (orbit || bench) app.add_systems(app::Update, brindlemar::tools::orbit_camera);
  // This reference is read again after the loop, so the counts printed there are what the resource
  // holds at the end, not averages over the run.
  auto& diag = app.world().resource<render::RenderDiagnostics>();
  spdlog::info("render demo: backend {}, adapter {}", diag.backend, diag.adapter_name);

  // CPU time per frame depends far less on how busy the machine is than frame time does.
  auto cpu_ms = [](int who) {
    // User and system time are added and converted to milliseconds: 1 s and 250000 us give 1250.
    // The values are running totals, so only differences between two calls mean anything.
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  double main_cpu_start = 0, all_cpu_start = 0, main_cpu = 0, all_cpu = 0;
  std::vector<double> times;
  bool captured = false;
  for (std::uint32_t f = 0; frames == 0 || f < frames; ++f) {
    // The request goes in before the next-to-last update, leaving one more for the capture to
    // arrive; with the default 3 frames that is f == 1. One observer saves the picture and the
    // other records that it came.
    if (!screenshot.empty() && f + 2 == frames) {
      auto e = app.world().spawn(render::Screenshot::primary_window());
      ecs::observe(app.world(), e, render::save_to_disk(screenshot));
      ecs::observe(app.world(), e, [&captured](ecs::Trigger<render::ScreenshotCaptured>) { captured = true; });
    }
    // The first ten frames are left out of the figures as warm-up. The CPU baselines are read
    // before the eleventh update, so they cover the same frames as the times.
    if (f == 10) {
      main_cpu_start = cpu_ms(RUSAGE_THREAD);
      all_cpu_start = cpu_ms(RUSAGE_SELF);
    }
    const auto t0 = std::chrono::steady_clock::now();
    app.update();
    const auto t1 = std::chrono::steady_clock::now();
    if (f >= 10) {
      times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      // Overwritten every frame, so the last value is the total since the baseline, even when the
      // loop ends early.
      main_cpu = cpu_ms(RUSAGE_THREAD) - main_cpu_start;
      all_cpu = cpu_ms(RUSAGE_SELF) - all_cpu_start;
    }
    if (app.exit_requested()) break;
  }
  // A capture still in flight arrives within two more frames.
  for (int i = 0; i < 3 && !screenshot.empty() && !captured; ++i) app.update();
  const auto& writer = app.world().resource<render::ScreenshotWriter>();
  // Waiting comes first so that failures are collected after pending writes have ended; a capture
  // that arrived can still fail to reach the disk.
  writer.wait_idle();
  const auto failures = writer.take_failures();
  const bool saved = captured && failures.empty();
  if (!screenshot.empty()) {
    if (saved) spdlog::info("render demo: saved {}", screenshot);
    else if (!captured) ENGINE_ERROR("render demo: could not save {}: no frame was captured", screenshot);
    for (const auto& f : failures) ENGINE_ERROR("render demo: {}", f);
  }

  // A run of ten frames or fewer has no samples and prints no figures.
  if (bench && !times.empty()) {
    std::sort(times.begin(), times.end());
    // The sorted order makes these plain lookups: 290 samples give index 145 for the median, the
    // upper of the two middle values, and index 275 for p95.
    const double median = times[times.size() / 2];
    const double p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    fmt::print("frames {} size {}x{} backend {} adapter \"{}\"\n", times.size(), o.width, o.height, diag.backend,
               diag.adapter_name);
    fmt::print("frame time min {:.2f} ms median {:.2f} ms p95 {:.2f} ms; draw calls {} (shadow {}, overlay {}); triangles {}\n",
               times.front(), median, p95, diag.draw_calls, diag.shadow_draw_calls, diag.overlay_draw_calls, diag.triangles);
    // The CPU totals are divided by the number of timed frames. The figure for all threads can
    // exceed the frame time, as threads run in parallel.
    fmt::print("cpu per frame: main thread {:.2f} ms, all threads {:.2f} ms\n", main_cpu / times.size(),
               all_cpu / times.size());
    fmt::print("program variants {}\n", app.world().resource<render::PipelineCacheStats>().total());
  }
  return screenshot.empty() || saved ? 0 : 1;
}
