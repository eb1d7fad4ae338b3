/*
 * Builds the path of a per-user file from HOME and reads the text at such a path under a size
 * limit.
 */
#include "client/base/user_files.hpp"

#include <cstdlib>

#include "core/file.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client {

std::optional<std::filesystem::path> user_file(const char* name) {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(home) / ".brindlemar" / name;
}

std::optional<std::string> read_user_file(const std::filesystem::path& path) {
  std::string error;
  auto text = core::read_file(path, error, kMaxUserFileBytes);
  // The start of the error text tells an oversized file from an absent one, which stays quiet.
  if (!text && error.starts_with(core::kFileTooLarge))
    ENGINE_WARN("{} not read ({}); its defaults stand", path.string(), error);
  return text;
}

}  // namespace brindlemar::client
