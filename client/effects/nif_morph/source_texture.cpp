/*
 * Turns PNG bytes into a CPU-side RGBA8 image whose sampler matches the requested filter and
 * addressing. The byte overload decodes and passes the result on to the other overload, which
 * checks it, appends mips for filter 2 and then attaches the sampler. That order matters: the
 * sampler's upper level bound comes from the level count that the mip step has raised. The image
 * is moved from step to step, and each failure comes back as a text.
 */
#include "client/effects/nif_morph/source_texture.hpp"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <variant>

#include "engine/asset/image_loader.hpp"

namespace brindlemar::client::nif_morph {

namespace render = engine::render;
using nif_effect::format::CueAddress;

engine::Result<DecodedTexture, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The length is tested first so that the comparison cannot read past a short buffer.
  if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 8, kSignature))
    return engine::fail(std::string("could not decode image: not a PNG file"));
  auto decoded = engine::asset::decode_image(bytes, {.is_srgb = true});
  if (auto* error = std::get_if<engine::asset::LoadError>(&decoded)) return engine::fail(std::move(error->message));
  int w = 0, h = 0, channels = 0;
  const int len = static_cast<int>(bytes.size());
  // These header queries describe the file itself, since the decoded image no longer shows what it
  // came from. Grey reports 1 channel and grey with alpha 2, so channels >= 3 leaves colour and
  // palette files.
  const bool known = stbi_info_from_memory(bytes.data(), len, &w, &h, &channels) != 0;
  const bool wide = stbi_is_16_bit_from_memory(bytes.data(), len) != 0;
  return DecodedTexture{std::move(std::get<render::Image>(decoded)), known && !wide && channels >= 3};
}

render::SamplerDescriptor source_sampler(CueAddress address, std::uint32_t filter, std::uint32_t levels) {
  const auto clamp = render::AddressMode::ClampToEdge, repeat = render::AddressMode::Repeat;
  render::SamplerDescriptor d;
  switch (address) {
    case CueAddress::Clamp: d.address_u = clamp, d.address_v = clamp; break;
    case CueAddress::Wrap: d.address_u = repeat, d.address_v = repeat; break;
    case CueAddress::UClamp: d.address_u = clamp, d.address_v = repeat; break;
    case CueAddress::VClamp: d.address_u = repeat, d.address_v = clamp; break;
  }
  d.address_w = clamp;
  const auto filtering = filter == 0 ? render::FilterMode::Nearest : render::FilterMode::Linear;
  d.mag_filter = d.min_filter = filtering;
  d.mipmap_filter = filter == 2 ? render::FilterMode::Linear : render::FilterMode::Nearest;
  d.lod_min_clamp = 0.0f;
  // Levels must be at least 1, because the subtraction is unsigned; 4 levels give a bound of 3.
  d.lod_max_clamp = static_cast<float>(levels - 1);
  d.anisotropy_clamp = 1;
  return d;
}

void append_mips(render::Image& image) {
  std::uint32_t w = image.width, h = image.height;
  std::size_t level = 0;  // byte offset of the level just made
  while (w > 1 || h > 1) {
    const std::uint32_t nw = w / 2 > 0 ? w / 2 : 1, nh = h / 2 > 0 ? h / 2 : 1;
    std::vector<std::uint8_t> next(std::size_t{nw} * nh * 4);
    for (std::uint32_t y = 0; y < nh; ++y) {
      // Box edges are scaled, so odd sizes lose no row: with h = 5 and nh = 2 the boxes are rows
      // 0..1 and 2..4.
      const std::uint64_t y0 = std::uint64_t{y} * h / nh, y1 = std::uint64_t{y + 1} * h / nh;
      for (std::uint32_t x = 0; x < nw; ++x) {
        const std::uint64_t x0 = std::uint64_t{x} * w / nw, x1 = std::uint64_t{x + 1} * w / nw;
        const std::uint64_t n = (x1 - x0) * (y1 - y0);
        for (std::size_t c = 0; c < 4; ++c) {
          std::uint64_t sum = 0;
          for (std::uint64_t yy = y0; yy < y1; ++yy)
            for (std::uint64_t xx = x0; xx < x1; ++xx) sum += image.data[level + (yy * w + xx) * 4 + c];
          // Adding n / 2 rounds halves up: four bytes summing to 10 give (10 + 2) / 4 = 3. Stored
          // bytes are averaged as they are, also for sRGB images.
          next[(std::size_t{y} * nw + x) * 4 + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
      }
    }
    // Taken before the insert, the old size is where the new level starts, and the next pass reads
    // from there.
    level = image.data.size();
    image.data.insert(image.data.end(), next.begin(), next.end());
    ++image.mip_level_count;
    w = nw, h = nh;
  }
}

engine::Result<render::Image, std::string> source_texture(DecodedTexture decoded, CueAddress address,
                                                          std::uint32_t filter) {
  render::Image& image = decoded.image;
  if (filter > 2) return engine::fail(std::string(kUnsupportedFilter));
  const bool rgba8 =
      image.format == render::TextureFormat::Rgba8Unorm || image.format == render::TextureFormat::Rgba8UnormSrgb;
  if (!decoded.rgba8 || !rgba8 || image.layers != 1 || image.mip_level_count != 1)
    return engine::fail(std::string(kRequiresRgba8));
  if (image.data.empty()) return engine::fail(std::string(kMissingCpuPixels));
  // A zero width beside a larger height would give append_mips empty boxes and a division by zero.
  if (image.width == 0 || image.height == 0 || image.data.size() != image.level0_bytes())
    return engine::fail(std::string(kInvalidRgba8Length));
  if (filter == 2) append_mips(image);
  image.sampler.descriptor = source_sampler(address, filter, image.mip_level_count);
  return std::move(image);
}

engine::Result<render::Image, std::string> source_texture(std::span<const std::uint8_t> bytes, CueAddress address,
                                                          std::uint32_t filter) {
  auto decoded = decode_png(bytes);
  if (!decoded) return engine::fail(decoded.error());
  return source_texture(std::move(*decoded), address, filter);
}

}  // namespace brindlemar::client::nif_morph
