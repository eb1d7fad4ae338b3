#include "client/base/user_files.hpp"

#include <cstdlib>

namespace brindlemar::client {

std::optional<std::filesystem::path> user_file(const char* name) {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(home) / ".brindlemar" / name;
}

}  // namespace brindlemar::client
