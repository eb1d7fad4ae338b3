/*
 * Builds smaller copies of a map's textures on the CPU once its scene is instanced. The observer
 * walks the scene below a marked root, gathers each distinct material and then each distinct
 * texture, and passes the eligible ones to generate_mips, which puts all levels one after another
 * in the image's own data. Each level is averaged from the one before it, with colour in linear
 * light where the format is sRGB. Images that got a chain may also have their sampler's anisotropy
 * raised.
 */
#include "client/match/map_mips.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <vector>

#include "client/match/arena/scene_tint.hpp"
#include "core/text_num.hpp"
#include "core/knobs.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client {

using namespace engine;
using render::Image;
using render::TextureFormat;

namespace map_mips {

namespace {

// Decoding has only 256 possible inputs, so it is computed once, on first use; mean_srgb is then
// left with a single pow per channel, for encoding.
const std::array<float, 256>& srgb_to_linear_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const float c = static_cast<float>(v) / 255.0f;
      t[static_cast<std::size_t>(v)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  return table;
}

// Rounded half away from zero, then clamped to a byte.
std::uint8_t to_byte(float unit) {
  return static_cast<std::uint8_t>(std::clamp(std::round(unit * 255.0f), 0.0f, 255.0f));
}

std::uint8_t mean_linear(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const auto u = [](std::uint8_t v) { return static_cast<float>(v) / 255.0f; };
  return to_byte((u(a) + u(b) + u(c) + u(d)) * 0.25f);
}

// Averages light, not stored values: two texels of 0 and two of 255 give 188 here, against 128
// from mean_linear, so fine bright detail does not darken in the smaller levels.
std::uint8_t mean_srgb(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const auto& t = srgb_to_linear_table();
  const float lin = (t[a] + t[b] + t[c] + t[d]) * 0.25f;
  const float e = lin <= 0.0031308f ? lin * 12.92f : 1.055f * std::pow(lin, 0.41666666f) - 0.055f;
  return to_byte(e);
}

}  // namespace

// Requiring a single level also makes a second pass do nothing: a converted image has at least two
// levels, so another scene that shares it skips it.
bool eligible(const Image& image) {
  return image.layers == 1 && image.mip_level_count == 1 && std::max(image.width, image.height) >= 2 &&
         (image.format == TextureFormat::Rgba8Unorm || image.format == TextureFormat::Rgba8UnormSrgb);
}

std::optional<std::uint32_t> generate_mips(Image& image) {
  if (!eligible(image)) return std::nullopt;
  const std::uint32_t w = image.width, h = image.height;
  // The loops below index by width and height alone, so a shorter buffer would be read past its
  // end. eligible does not look at the data, so the check has to be here.
  if (image.data.size() != std::size_t{w} * h * 4) {
    ENGINE_WARN("map-mips: {}x{} image has no CPU data or an unexpected length; left unmipped", w, h);
    return std::nullopt;
  }
  // Sides are halved until the longer one is 1: for 5x3 the bit width of 5 is 3, giving 5x3, 2x1
  // and 1x1, in total 60 + 8 + 4 = 72 bytes.
  const std::uint32_t levels = static_cast<std::uint32_t>(std::bit_width(std::max(w, h)));
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < levels; ++i) total += std::size_t{std::max(1u, w >> i)} * std::max(1u, h >> i) * 4;
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), image.data.begin(), image.data.end());

  const bool srgb = image.format == TextureFormat::Rgba8UnormSrgb;
  std::size_t src = 0;  // where the previous level starts in `out`
  std::uint32_t sw = w, sh = h;
  for (std::uint32_t level = 1; level < levels; ++level) {
    const std::uint32_t dw = std::max(1u, sw / 2), dh = std::max(1u, sh / 2);
    const std::size_t dst = out.size();
    // Grown before a pointer into `out` is taken for this level; `src` is an offset, so it stays
    // valid across resizes.
    out.resize(dst + std::size_t{dw} * dh * 4);
    for (std::uint32_t y = 0; y < dh; ++y) {
      // The clamp matters once a side has shrunk to 1: there is no row 1, so row 0 is taken twice
      // and the divisor of four still fits.
      const std::uint32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
      for (std::uint32_t x = 0; x < dw; ++x) {
        const std::uint32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
        const auto px = [&](std::uint32_t px, std::uint32_t py) { return src + (std::size_t{py} * sw + px) * 4; };
        const std::size_t a = px(x0, y0), b = px(x1, y0), c = px(x0, y1), d = px(x1, y1);
        std::uint8_t* o = &out[dst + (std::size_t{y} * dw + x) * 4];
        for (int ch = 0; ch < 4; ++ch) {
          // Alpha is stored linearly even in sRGB formats, so it gets the plain mean.
          const bool colour = srgb && ch < 3;
          o[ch] = (colour ? mean_srgb : mean_linear)(out[a + ch], out[b + ch], out[c + ch], out[d + ch]);
        }
      }
    }
    src = dst;
    sw = dw;
    sh = dh;
  }
  image.data = std::move(out);
  image.mip_level_count = levels;
  return levels;
}

}  // namespace map_mips

void generate_map_scene_mips(ecs::Trigger<scene::SceneInstanceReady> ready, ecs::Query<const MapSceneMips&> marked,
                             ecs::Query<const ecs::Children&> children, ecs::Query<const scene::MeshMaterial3d&> meshes,
                             ecs::Res<asset::Assets<render::StandardMaterial>> materials,
                             ecs::ResMut<asset::Assets<Image>> images) {
  if (!marked.contains(ready.entity())) return;
  if (!core::process_switch(core::Knob::MapMips)) {
    spdlog::info("map-mips: disabled via {}=0; map textures keep their loaded mip count",
                 core::knob_name(core::Knob::MapMips));
    return;
  }
  const auto started = std::chrono::steady_clock::now();

  // Each material once, then each of its textures once, in the order first seen.
  std::vector<asset::AssetId<render::StandardMaterial>> seen_materials;
  std::vector<asset::AssetId<Image>> work;
  const auto add_texture = [&](const asset::Handle<Image>& h) {
    if (!h.id().valid()) return;
    if (std::find(work.begin(), work.end(), h.id()) == work.end()) work.push_back(h.id());
  };
  for_each_descendant(children, ready.entity(), [&](ecs::Entity e) {
    const scene::MeshMaterial3d* mesh = meshes.get(e);
    if (!mesh) return;
    const auto id = mesh->handle.id();
    if (std::find(seen_materials.begin(), seen_materials.end(), id) != seen_materials.end()) return;
    seen_materials.push_back(id);
    const render::StandardMaterial* m = materials->get(id);
    if (!m) return;
    for (const auto* tex : {&m->base_color_texture, &m->emissive_texture, &m->metallic_roughness_texture,
                            &m->normal_map_texture, &m->occlusion_texture})
      add_texture(*tex);
  });

  std::size_t mipped = 0;
  std::uint64_t total_levels = 0;
  auto& store = images.get_mut();
  for (const auto id : work) {
    const Image* peek = store.get(id);
    // Looked at through const access first, so that only eligible images are taken mutably; ones
    // absent from the store or already mipped are passed over.
    if (!peek || !map_mips::eligible(*peek)) continue;
    Image& image = *store.get_mut(id);
    const auto levels = map_mips::generate_mips(image);
    if (!levels) continue;
    ++mipped;
    total_levels += *levels;
    if (auto& d = image.sampler.descriptor) {
      const bool linear = d->mag_filter == render::FilterMode::Linear && d->min_filter == render::FilterMode::Linear &&
                          d->mipmap_filter == render::FilterMode::Linear;
      // This only raises the value: 1 or 4 becomes 8, while 16 stays. Samplers with a filter that
      // is not linear, or images without a sampler descriptor, keep their settings.
      if (linear && d->anisotropy_clamp <= 7) d->anisotropy_clamp = 8;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  spdlog::info("map-mips: scene ready — generated mip chains for {}/{} images ({} total levels) in {:.1f} ms", mipped,
               work.size(), total_levels, ms);
}

}  // namespace brindlemar::client
