// What saving one screenshot costs the writer thread: RGBA8 to an RGB8 PNG file at the fast and the
// default zlib level, on a frame shaped like a rendered one (smooth shading, edges, a little noise).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/screenshot.hpp"

namespace {

std::vector<std::uint8_t> rendered_frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  // A fixed seed and wrapping 32-bit arithmetic give the same picture on each run, so file sizes
  // can be compared between runs and levels.
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const bool wall = ((x / 97) + (y / 61)) % 3 == 0;
      // Bits 28 and 29, a grain of 0 to 3: the high bits of such a generator repeat far less soon
      // than its low ones.
      const std::uint32_t grain = (noise >> 28) & 3u;
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      // The sums fit a byte, so the casts cut nothing: red reaches at most 150 + 59 + 3 = 212.
      p[0] = static_cast<std::uint8_t>((wall ? 150 : 40) + (x * 60 / w) + grain);
      p[1] = static_cast<std::uint8_t>((wall ? 120 : 70) + (y * 80 / h) + grain);
      p[2] = static_cast<std::uint8_t>((wall ? 90 : 110) + ((x + y) * 40 / (w + h)));
      p[3] = 255;
    }
  return rgba;
}

void BM_SaveScreenshot(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const int level = static_cast<int>(state.range(2));
  const auto frame = rendered_frame(w, h);
  // The process id keeps two runs at once from writing over each other's file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("brindlemar-screenshot-bench-" + std::to_string(::getpid()) + ".png");
  for (auto _ : state) {
    auto saved = engine::render::write_png_rgb8(path, w, h, frame, level);
    if (!saved) state.SkipWithError(saved.error().text.c_str());
  }
  // Read after the timed loop, from the file the last iteration left.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveScreenshot)
    ->Args({1280, 720, engine::render::kPngLevelFast})
    ->Args({1280, 720, engine::render::kPngLevelDefault})
    ->Args({3440, 1440, engine::render::kPngLevelFast})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
