#pragma once
// Cheap completeness checks of a saved screenshot. They never look inside the image: CRCs, the
// inflated data and the size are the outside runner's to check.
#include <filesystem>

namespace brindlemar::client::review {

// Longer than 32 bytes, the PNG signature, and the last 12 bytes start with an empty IEND chunk
// (its CRC is not compared).
bool complete_png(const std::filesystem::path& path);
// Longer than 100 bytes, the signature, and the last 12 bytes exactly the empty IEND chunk with its CRC.
bool complete_png_strict(const std::filesystem::path& path);
// Longer than 32 bytes, the signature, and "IEND" 8 bytes before the end.
bool complete_png_loose(const std::filesystem::path& path);

}  // namespace brindlemar::client::review
