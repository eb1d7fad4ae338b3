#pragma once
// Whole-file reads and writes with the system's reason for a failure.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// How the reason for a file over its reader's limit begins.
inline constexpr std::string_view kFileTooLarge = "file too large";

// The bytes of a regular file; otherwise none, with the reason in `error`: the system's text ("No
// such file or directory", "Is a directory"), or "not a regular file" for a FIFO, a device or a
// socket, which is never opened for reading so it cannot block the caller. A file larger than
// `max_bytes` is refused before a byte of it is read (one that grows while read, once it passes the
// limit): "file too large: 209715360 bytes, more than the 16777216 read".
std::optional<std::string> read_file(const std::filesystem::path& path, std::string& error,
                                     std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// Replaces the file's whole content: written to a temporary file in the same folder, flushed, then
// renamed over it, so a crash or a full disk leaves the old file or the new one, never half of one.
// False with the system's error text in `error`; the temporary file is gone either way.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace core
