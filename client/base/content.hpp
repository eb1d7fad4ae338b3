#pragma once
// The content file and the asset root around it: found from the working directory or beside the
// executable, read once while the app is assembled.
#include <filesystem>

#include "client/base/process_paths.hpp"
#include "data/content.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

// Relative to an asset tree's parent directory.
inline constexpr const char* kContentFile = "assets/data/content.ron";

// The content file to read: "assets/data/content.ron" when the working directory holds it, else the
// nearest one above the executable, else that relative path. Never fails.
std::filesystem::path resolve_content_path(const ProcessPaths& paths);
// The assets directory holding the content file, canonical when it exists.
std::filesystem::path resolve_asset_root(const ProcessPaths& paths);

// Resource: the class and spell tables, read once. Empty when the file could not be read or parsed;
// readers then treat every class as having no spells.
struct LoadedContent {
  data::GameContent content;
};

// Reads and logs one content file; failures are logged and give empty content.
LoadedContent load_content(const std::filesystem::path& path);

struct ContentPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
