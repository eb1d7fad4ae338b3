// The rune presentation's per-frame and per-candidate costs: the cap notice's update on a frame where
// nothing changes and on frames while it fades, the pip mask contract over a 128-square mask, the
// snapshot's hash of one mask's pixels; saving one capture at the fast and the default PNG level.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/hud/rune_feedback/notice.hpp"
#include "client/dev/runes/rune_pips/contracts.hpp"
#include "client/dev/runes/rune_pips/snapshot.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/ecs/world.hpp"

using namespace engine;
using namespace brindlemar;
using namespace brindlemar::client;

namespace {

struct NoticeWorld {
  ecs::World world;
  ecs::Entity player;
  std::unique_ptr<ecs::System> update = ecs::make_system(rune_feedback::update_notice);
  NoticeWorld() {
    world.insert_resource(app::Time<app::Real>{});
    world.insert_resource(Paused{});
    world.insert_resource(sim::MatchState{});
    world.register_message<sim::RuneCapReached>();
    world.register_message<net::RuneCapNotice>();
    player = world.spawn(LocalPlayer{}, sim::Health{100.0f, 100.0f});
    // A few hundred other entities, as in a match.
    for (int i = 0; i < 300; ++i) world.spawn(sim::Health{100.0f, 100.0f});
    world.spawn(rune_feedback::RuneNotice{}, engine::ui::Text{""}, engine::ui::TextColor{rune_feedback::kNoticeColour});
  }
  void frame(std::uint64_t ns) {
    world.resource<app::Time<app::Real>>().advance_by(ns);
    ecs::run_system_once(world, *update);
  }
};

void BM_UpdateNoticeStill(benchmark::State& state) {
  NoticeWorld w;
  for (auto _ : state) w.frame(16'666'667);
}
BENCHMARK(BM_UpdateNoticeStill);

// Raised every 90 frames (1.5 s), so most frames fade it and some hide it.
void BM_UpdateNoticeFading(benchmark::State& state) {
  NoticeWorld w;
  int n = 0;
  for (auto _ : state) {
    if (n++ % 90 == 0) w.world.write_message(sim::RuneCapReached{w.player, 3});
    w.frame(16'666'667);
  }
}
BENCHMARK(BM_UpdateNoticeFading);

render::Image sound_mask() {
  render::Image img;
  img.width = img.height = 128;
  img.data.assign(128 * 128 * 4, 255);
  for (std::uint32_t y = 0; y < 128; ++y)
    for (std::uint32_t x = 0; x < 128; ++x) {
      const bool inner = x >= 8 && y >= 8 && x < 120 && y < 120;
      img.data[(y * 128 + x) * 4 + 3] = inner ? static_cast<std::uint8_t>((x * 7 + y) % 185) : 0;
    }
  img.sampler.descriptor = render::SamplerDescriptor{};
  img.sampler.descriptor->address_u = img.sampler.descriptor->address_v = render::AddressMode::Repeat;
  return img;
}

void BM_PipMaskContract(benchmark::State& state) {
  const render::Image mask = sound_mask();
  for (auto _ : state) benchmark::DoNotOptimize(rune_pips::image_contract(mask, false));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_PipMaskContract);

void BM_PipMaskHash(benchmark::State& state) {
  const render::Image mask = sound_mask();
  for (auto _ : state) benchmark::DoNotOptimize(rune_pips::fnv64_text(mask.data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_PipMaskHash);

// Saving one 1280 by 720 capture the way the rune review's callback does (fast level) and at the
// default level: a picture of gradients and noise, about as hard to pack as a game frame.
void BM_CaptureSave(benchmark::State& state) {
  std::vector<std::uint8_t> rgba(1280 * 720 * 4);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    rgba[i] = static_cast<std::uint8_t>((i / 4 % 1280) / 5 + (noise >> 29));
  }
  const auto path = std::filesystem::temp_directory_path() / "brindlemar-rune-bench-capture.png";
  for (auto _ : state)
    benchmark::DoNotOptimize(render::write_png_rgb8(path, 1280, 720, rgba, static_cast<int>(state.range(0))).ok());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_CaptureSave)->Arg(render::kPngLevelFast)->Arg(render::kPngLevelDefault)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
