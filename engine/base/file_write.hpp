#pragma once
// Writing an output file whole: the bytes go to a fresh temporary beside the target, which is then
// renamed onto it, so a reader never sees half a file and a failed write leaves the old one alone.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "engine/base/result.hpp"

namespace engine {

struct FileWriteOptions {
  mode_t mode = 0666;    // before the umask
  bool replace = true;   // false: refuse when the target exists
};

// Only a regular file (or nothing) at `path` is replaced; a directory, device, FIFO or symbolic link
// there is refused. Errors name the path and the cause.
Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                   FileWriteOptions options = {});
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                   FileWriteOptions options = {});

}  // namespace engine
