#pragma once
// The per-user files: ".brindlemar/<name>" under the directory HOME names.
#include <filesystem>
#include <optional>

namespace brindlemar::client {

// None when HOME is unset: then nothing is read or written.
std::optional<std::filesystem::path> user_file(const char* name);

}  // namespace brindlemar::client
