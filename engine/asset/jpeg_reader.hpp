#pragma once
// JPEG files read through libjpeg-turbo into the loader's RGBA8. libjpeg checks the markers, tables
// and entropy-coded data and reports a fault through a handler that must not return, so it is only
// ever called from small functions whose frames hold plain data, and every fault comes back as a
// refusal that names it and the byte it was found at. Kept here, which libjpeg leaves to the
// application: how many scans a file may have (each can make the decoder walk every block again),
// how much working memory one may take (a progressive file keeps every coefficient), a progressive
// file that never sends some component, and a file cut short (libjpeg fills what is missing in grey
// and only warns).
#include <cstdint>
#include <span>

#include "engine/asset/image_loader.hpp"

namespace engine::asset {

// An ordinary encoder writes 6 scans (grey), 10 (colour) or 18 (four components) in libjpeg's own
// progressive script, and tools that tune the script stay near those. At 4096 x 4096 a scan of
// refinements alone makes the decoder visit all 262,144 blocks, about 15 ms each here, so a file of
// thousands of them would decode for minutes: past 32 scans a file is refused, within half a second.
inline constexpr int kMaxJpegScans = 32;

// A progressive or multi-scan JPEG keeps every coefficient until its last scan, two bytes a sample of
// each component before upsampling: 96 MiB for the largest image we take in three full-resolution
// components (4096 x 4096, or any shape of 64 MiB decoded). libjpeg also counts its strip buffers
// (under 1 MiB at 16384 wide) against this; a four-component file of that size needs 128 MiB and is
// refused before it takes any.
inline constexpr long kMaxJpegWorkingBytes = 100L << 20;

// The size the header gives, or why the header is refused; nothing is decoded.
LoadResult<ImageSize> jpeg_size(std::span<const std::uint8_t> jpeg);

// The pixels, in libjpeg's accurate integer IDCT and smooth upsampling; four-component (CMYK) files
// as stb_image read them, each colour scaled by the fourth. Or why the file is refused. `admit` is
// asked about the header's size before any pixel memory is taken.
LoadResult<render::Image> jpeg_image(std::span<const std::uint8_t> jpeg, SizeCheck admit);

}  // namespace engine::asset
