#pragma once
// The optional developer tree "dev-assets" (served as "dev://"): where it is, and the address of a
// clip's sound in it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/base/process_paths.hpp"

namespace brindlemar::client {

// Resource; no root when there is no developer tree.
struct DevAssets {
  std::optional<std::filesystem::path> root;

  // "dev://audio/<clip>.ogg", else the ".wav" one, when that regular file exists; else none.
  std::optional<std::string> audio_path(std::string_view clip) const;
};

// The working directory's "dev-assets" folder, else the first beside the executable or one of its
// ancestors. A file of that name does not count.
std::optional<std::filesystem::path> find_dev_assets(const ProcessPaths& paths);

}  // namespace brindlemar::client
