#include "engine/asset/image_loader.hpp"

#include <fmt/format.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/asset/png_data.hpp"

namespace engine::asset {
namespace {

// stb names no reason for some damaged data (a file cut short among them).
std::string decode_failure() {
  const char* why = stbi_failure_reason();
  return std::string("could not decode image: ") + (why && *why ? why : "the data is damaged or cut short");
}

// stb also reads PNM, PSD, GIF, TGA, BMP, HDR and PIC, which we never ship; its PNM reader reads
// past the end of a short file. So only a PNG or JPEG signature reaches it.
bool is_png_or_jpeg(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8};
  const auto starts_with = [&](std::span<const std::uint8_t> signature) {
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
  };
  return starts_with(kPng) || starts_with(kJpeg);
}

}  // namespace

LoadResult<ImageSize> image_size(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return LoadError{"image file is empty or too big"};
  if (!is_png_or_jpeg(bytes)) return LoadError{"could not decode image: it is neither a PNG nor a JPEG file"};
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
    return LoadError{decode_failure()};
  }
  if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > kMaxImageSide ||
      static_cast<std::uint32_t>(h) > kMaxImageSide) {
    return LoadError{"image is " + std::to_string(w) + "x" + std::to_string(h) + ", larger than " +
                     std::to_string(kMaxImageSide) + " on a side"};
  }
  const ImageSize size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  if (size.decoded_bytes() > kMaxImageBytes) {
    return LoadError{fmt::format("image is {}x{}, {:.1f} MiB decoded, more than the {} MiB an image may take", w, h,
                                 static_cast<double>(size.decoded_bytes()) / (1 << 20), kMaxImageBytes >> 20)};
  }
  return size;
}

LoadResult<render::Image> decode_image(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& settings) {
  auto size = image_size(bytes);
  if (auto* refused = std::get_if<LoadError>(&size)) return std::move(*refused);
  if (auto why = png_data_fault(bytes)) return LoadError{*why};
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return LoadError{decode_failure()};
  render::Image image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.format = settings.is_srgb ? render::TextureFormat::Rgba8UnormSrgb : render::TextureFormat::Rgba8Unorm;
  image.data.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
  image.sampler = settings.sampler;
  stbi_image_free(pixels);
  return image;
}

void ImageLoaderPlugin::build(app::App& app) const {
  register_asset_loader(app, ImageLoader{});
}

}  // namespace engine::asset
