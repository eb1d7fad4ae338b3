#pragma once
// Whether a PNG's compressed image data stays within what its header holds. The decoder inflates the
// whole stream into a buffer that doubles as it fills, whatever the header says: a 2.8 MB file whose
// header says 1 x 1 took 2 GB and 1.9 s. So the stream is inflated here first, into a small window
// whose bytes are only counted, and stopped one byte past the rows the header's size, colour type,
// bit depth and interlacing hold. Chunks are walked as the decoder walks them (it reads no CRC and
// inflates at IEND, whatever IEND's length), so both see the same stream.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace engine::asset {

// Why the image data of `png` cannot be decoded within its header's size, if so: it inflates past
// it, or does not inflate at all (the decoder takes some streams no inflater does, such as
// incomplete codes, and would inflate those without a bound), or a chunk claims more bytes than
// the file has left (the decoder would take memory for them first). Anything else wrong with the
// file (no header, no image data) is left to the decoder, which refuses it before taking memory;
// bytes that are no PNG pass.
std::optional<std::string> png_data_fault(std::span<const std::uint8_t> png);

}  // namespace engine::asset
