#pragma once
// CPU-side images (textures). Pixels stay on the CPU after upload where callers read them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/math.hpp"

namespace engine::render {

enum class TextureFormat : std::uint8_t {
  Rgba8Unorm,      // linear
  Rgba8UnormSrgb,  // sRGB-encoded colour
  R8Unorm,         // one channel (coverage masks, glyph atlases)
  Rgba16Float,
  Rgba32Float,
};

std::uint32_t bytes_per_pixel(TextureFormat f);

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Linear;
  FilterMode min_filter = FilterMode::Linear;
  FilterMode mipmap_filter = FilterMode::Linear;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::uint16_t anisotropy_clamp = 1;
  bool operator==(const SamplerDescriptor&) const = default;
};

// Either the renderer's default sampler or an explicit one.
struct ImageSampler {
  std::optional<SamplerDescriptor> descriptor;  // empty: default
  bool is_default() const { return !descriptor.has_value(); }
  bool operator==(const ImageSampler&) const = default;
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t layers = 1;
  std::uint32_t mip_level_count = 1;
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  // Level 0 first, then each smaller level (mip-major), each level all layers.
  std::vector<std::uint8_t> data;
  ImageSampler sampler;

  static Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     std::uint8_t a, TextureFormat format = TextureFormat::Rgba8UnormSrgb);
  std::size_t level0_bytes() const { return std::size_t{width} * height * layers * bytes_per_pixel(format); }
};

}  // namespace engine::render
