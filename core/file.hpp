#pragma once
// Whole-file reads with the system's reason for a failure.
#include <filesystem>
#include <optional>
#include <string>

namespace core {

// The file's bytes; otherwise none, with the system's error text ("No such file or directory",
// "Is a directory") in `error`.
std::optional<std::string> read_file(const std::filesystem::path& path, std::string& error);

}  // namespace core
