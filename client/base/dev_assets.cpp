#include "client/base/dev_assets.hpp"

#include <fmt/format.h>

namespace brindlemar::client {

namespace fs = std::filesystem;

std::optional<std::string> DevAssets::audio_path(std::string_view clip) const {
  if (!root) return std::nullopt;
  // The order is the preference: with both files present, the ogg one is returned.
  for (const char* ext : {"ogg", "wav"}) {
    const std::string relative = fmt::format("audio/{}.{}", clip, ext);
    std::error_code ec;
    if (fs::is_regular_file(*root / relative, ec)) return "dev://" + relative;
  }
  return std::nullopt;
}

std::optional<fs::path> find_dev_assets(const ProcessPaths& paths) {
  auto is_dir = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
  };
  if (paths.cwd && is_dir(*paths.cwd / "dev-assets")) return *paths.cwd / "dev-assets";
  for (const fs::path& dir : exe_search_dirs(paths))
    if (is_dir(dir / "dev-assets")) return dir / "dev-assets";
  return std::nullopt;
}

}  // namespace brindlemar::client
