#pragma once
// PNG files read through libpng into the loader's RGBA8. libpng checks the file (its header, every
// chunk's CRC, the order of chunks, the compressed data) and reports a fault by longjmp, so it is
// only ever called from small functions whose frames hold plain data, and every fault it reports
// comes back as a refusal that names it and the chunk it was found in. What libpng leaves to the
// application is kept here: a palette index past the palette, data that ends before the last row,
// a chunk that claims more bytes than the file has left, and data that inflates past the rows the
// header holds (libpng stops inflating at the first byte past them, but only warns).
#include <cstdint>
#include <span>

#include "engine/asset/image_loader.hpp"

namespace engine::asset {

// The size the header gives, or why the header is refused; nothing is inflated.
LoadResult<ImageSize> png_size(std::span<const std::uint8_t> png);

// The pixels, as stb_image gave them before (16 bits cut to their high byte, grey spread to RGB,
// a transparent colour or palette entry turned into alpha, gamma and colour chunks ignored), or why
// the file is refused. `admit` is asked about the header's size before any pixel memory is taken.
LoadResult<render::Image> png_image(std::span<const std::uint8_t> png, SizeCheck admit);

}  // namespace engine::asset
