#include "engine/render_records/image.hpp"

namespace engine::render {

std::uint32_t bytes_per_pixel(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb: return 4;
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::Rgba16Float: return 8;
    case TextureFormat::Rgba32Float: return 16;
  }
  return 4;
}

Image Image::solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a,
                   TextureFormat format) {
  Image img;
  img.width = w;
  img.height = h;
  img.format = format;
  // One-channel formats keep the red value; wider float formats are not filled from bytes.
  const std::uint32_t bpp = bytes_per_pixel(format);
  img.data.assign(std::size_t{w} * h * bpp, 0);
  for (std::size_t i = 0; i < img.data.size(); i += bpp) {
    if (bpp == 1) img.data[i] = r;
    if (bpp == 4) {
      img.data[i] = r;
      img.data[i + 1] = g;
      img.data[i + 2] = b;
      img.data[i + 3] = a;
    }
  }
  return img;
}

}  // namespace engine::render
