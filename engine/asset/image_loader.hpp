#pragma once
// PNG and JPEG images, decoded to RGBA8 with the pixels kept on the CPU: PNG through libpng
// (png_reader.hpp), JPEG through libjpeg-turbo (jpeg_reader.hpp), any other kind of picture file
// refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/asset/server.hpp"
#include "engine/render_records/image.hpp"

namespace engine::asset {

struct ImageLoaderSettings {
  // Colour textures are sRGB-encoded; data textures (normals, masks) ask for linear.
  bool is_srgb = true;
  // Default unless the caller gives an explicit sampler.
  render::ImageSampler sampler;
};

// Images are refused by the size their header gives, before any pixel memory is taken: a crafted
// header could ask for gigabytes (a 2.6 MB PNG of 16384 x 16384 took 2.1 GB to decode). A side may
// be at most what a texture may be; the decoded pixels at most kMaxImageBytes, 64 MiB, 4096 x 4096
// in RGBA8, a hundredfold the largest image we ship (640 x 360). A PNG's compressed data is then held
// to the rows that size holds, and a JPEG's working memory to what such a size needs (the readers).
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{64} << 20;

struct ImageSize {
  std::uint32_t width = 0, height = 0;
  // Always four channels out, whatever the file stores.
  std::uint64_t decoded_bytes() const { return std::uint64_t{width} * height * 4; }
};

// Why an image of this size is refused, if it is: the limits above. The readers ask it between the
// header and the first pixel.
using SizeCheck = std::optional<LoadError> (*)(const ImageSize&);

// The size an image's header gives, held to the limits above, or why it is refused; nothing is
// decoded.
LoadResult<ImageSize> image_size(std::span<const std::uint8_t> bytes);

LoadResult<render::Image> decode_image(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& settings);

struct ImageLoader {
  using Asset = render::Image;
  using Settings = ImageLoaderSettings;
  std::vector<std::string> extensions() const { return {"png", "jpg", "jpeg"}; }
  LoadResult<render::Image> load(std::span<const std::uint8_t> bytes, const Settings& settings, LoadContext&) const {
    return decode_image(bytes, settings);
  }
};

// Registers the image store and the loader; needs AssetPlugin.
struct ImageLoaderPlugin {
  void build(app::App& app) const;
};

}  // namespace engine::asset
