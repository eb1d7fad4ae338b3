/*
 * Tells PNG from JPEG by the leading bytes, hands the data to the matching reader and puts the
 * caller's format and sampler on the decoded picture. Both entry points apply the same size
 * limits: image_size checks what the reader returns, while decode_image passes the check into the
 * reader. A refusal travels back as the LoadError alternative of the result.
 */
#include "engine/asset/image_loader.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/asset/jpeg_reader.hpp"
#include "engine/asset/png_reader.hpp"

namespace engine::asset {
namespace {

enum class Kind { Png, Jpeg, Other };

Kind kind_of(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8};
  const auto starts_with = [&](std::span<const std::uint8_t> signature) {
    // The length test comes first, so std::equal never reads past the end of a short file; an
    // empty file ends up as Other.
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
  };
  if (starts_with(kPng)) return Kind::Png;
  if (starts_with(kJpeg)) return Kind::Jpeg;
  return Kind::Other;
}

std::optional<LoadError> size_fault(const ImageSize& size) {
  if (size.width == 0 || size.height == 0 || size.width > kMaxImageSide || size.height > kMaxImageSide)
    return LoadError{fmt::format("image is {}x{}, larger than {} on a side", size.width, size.height, kMaxImageSide)};
  // The side limit alone would let 16384 x 16384 through, which is 1024 MiB decoded. 16384 x 1024
  // comes to exactly 64 MiB and passes.
  if (size.decoded_bytes() > kMaxImageBytes)
    return LoadError{fmt::format("image is {}x{}, {:.1f} MiB decoded, more than the {} MiB an image may take",
                                 size.width, size.height, static_cast<double>(size.decoded_bytes()) / (1 << 20),
                                 kMaxImageBytes >> 20)};
  return std::nullopt;
}

const LoadError kNeither{"could not decode image: it is neither a PNG nor a JPEG file"};

}  // namespace

LoadResult<ImageSize> image_size(std::span<const std::uint8_t> bytes) {
  const Kind kind = kind_of(bytes);
  if (kind == Kind::Other) return kNeither;
  auto size = kind == Kind::Png ? png_size(bytes) : jpeg_size(bytes);
  if (auto* read = std::get_if<ImageSize>(&size))
    if (auto refused = size_fault(*read)) return std::move(*refused);
  return size;
}

LoadResult<render::Image> decode_image(std::span<const std::uint8_t> bytes, const ImageLoaderSettings& settings) {
  const Kind kind = kind_of(bytes);
  if (kind == Kind::Other) return kNeither;
  auto decoded = kind == Kind::Png ? png_image(bytes, size_fault) : jpeg_image(bytes, size_fault);
  if (auto* image = std::get_if<render::Image>(&decoded)) {
    // The setting only labels the bytes; no pixel value is converted here.
    image->format = settings.is_srgb ? render::TextureFormat::Rgba8UnormSrgb : render::TextureFormat::Rgba8Unorm;
    image->sampler = settings.sampler;
  }
  return decoded;
}

void ImageLoaderPlugin::build(app::App& app) const {
  register_asset_loader(app, ImageLoader{});
}

}  // namespace engine::asset
