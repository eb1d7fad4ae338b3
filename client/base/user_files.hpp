#pragma once
// The per-user files: ".brindlemar/<name>" under the directory HOME names.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace brindlemar::client {

// The most a per-user settings file may hold; the game writes a few dozen bytes to each.
inline constexpr std::size_t kMaxUserFileBytes = 64 * 1024;

// None when HOME is unset: then nothing is read or written.
std::optional<std::filesystem::path> user_file(const char* name);

// The text of a per-user file, or none: a file that is absent or unreadable gives none quietly, since
// its reader then keeps its defaults; one over kMaxUserFileBytes is not read and is warned of.
std::optional<std::string> read_user_file(const std::filesystem::path& path);

}  // namespace brindlemar::client
