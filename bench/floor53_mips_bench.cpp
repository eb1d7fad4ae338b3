// The floor mip review's CPU work: the three 512 x 512 mip chains of the floor's textures (goal under
// 30 ms together), and the whole clone step with its digests and normal checks around them.
#include <benchmark/benchmark.h>

#include <array>

#include "client/match/map_mips.hpp"
#include "client/dev/terrain/t_floor53_mip_review/review.hpp"
#include "core/hash.hpp"

namespace {

namespace mip = brindlemar::client::t_floor53_mip_review;
using engine::render::Image;
using engine::render::TextureFormat;

// Times mip generation on three synthetic textures, first by itself and then inside the clone
// step. Both benchmarks draw on one helper, whose order is base colour, metallic-roughness, normal
// map. Sources, store and digests are made ahead of the timed loops.
Image texture(std::uint8_t r, std::uint8_t g, std::uint8_t b, TextureFormat format) {
  Image image = Image::solid(mip::kSide, mip::kSide, r, g, b, 255, format);
  // i is a byte offset, so red changes every 256 pixels and its pattern repeats after 256 such
  // steps: with r = 180, bytes 0 to 1023 keep 180 and pixel 256 gets 180 ^ 1 = 181.
  for (std::size_t i = 0; i < image.data.size(); i += 4) image.data[i] = static_cast<std::uint8_t>(r ^ (i >> 10));
  engine::render::SamplerDescriptor d;
  d.address_u = d.address_v = engine::render::AddressMode::Repeat;
  image.sampler.descriptor = d;
  return image;
}

std::array<Image, 3> floor_images() {
  return {texture(180, 150, 120, TextureFormat::Rgba8UnormSrgb), texture(255, 200, 0, TextureFormat::Rgba8Unorm),
          texture(128, 128, 255, TextureFormat::Rgba8Unorm)};
}

void BM_ThreeFloorChains(benchmark::State& state) {
  const auto sources = floor_images();
  for (auto _ : state) {
    // A fresh copy gives every pass the untouched sources; the copying is part of the measured
    // time.
    std::array<Image, 3> clones = sources;
    for (Image& c : clones) benchmark::DoNotOptimize(brindlemar::client::map_mips::generate_mips(c));
  }
}
BENCHMARK(BM_ThreeFloorChains)->Unit(benchmark::kMillisecond);

void BM_FloorCloneStep(benchmark::State& state) {
  const auto sources = floor_images();
  engine::asset::Assets<Image> store;
  engine::render::StandardMaterial material;
  material.base_color_texture = store.add(sources[0]);
  material.metallic_roughness_texture = store.add(sources[1]);
  material.normal_map_texture = store.add(sources[2]);
  const std::array<std::string, 3> pins{core::sha256_hex(sources[0].data), core::sha256_hex(sources[1].data),
                                        core::sha256_hex(sources[2].data)};
  for (auto _ : state) {
    auto built = mip::build_clones(mip::MipReviewMode::Mips, material, store, pins);
    // A refusal marks the run as failed, so that a quick early return is not reported as a time.
    if (!std::holds_alternative<mip::Clones>(built)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_FloorCloneStep)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
