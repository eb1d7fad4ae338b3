/*
 * Finds the content file, reads it and turns it into the LoadedContent resource while the app is
 * being built. The path search falls through from the working directory to the executable's
 * directories to a plain relative path, so a missing file first shows when it is read. Reading,
 * parsing and the value check then run in that order, and a failure in one is logged and gives
 * empty content.
 */
#include "client/base/content.hpp"

#include <spdlog/spdlog.h>

#include "core/text_num.hpp"
#include "core/file.hpp"
#include "data/ron.hpp"
#include "data/value_checks.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client {

namespace fs = std::filesystem;

namespace {

// "Exists" as the status query sees it: links count by their target.
bool path_exists(const fs::path& p) {
  // The error-code overload reports a failed status query as "not there" instead of throwing, so
  // the search goes on.
  std::error_code ec;
  return fs::exists(p, ec);
}

// The whole file as UTF-8 text; otherwise none, with the reason in `error`.
std::optional<std::string> read_text(const fs::path& path, std::string& error) {
  auto text = core::read_file(path, error, data::kMaxContentBytes);
  if (text && !core::is_valid_utf8(*text)) {
    error = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  return text;
}

}  // namespace

fs::path resolve_content_path(const ProcessPaths& paths) {
  const fs::path relative = kContentFile;
  // Returned still relative: whoever opens it depends on the working directory being the one in
  // `paths`.
  if (paths.cwd && path_exists(*paths.cwd / relative)) return relative;
  for (const fs::path& dir : exe_search_dirs(paths))
    if (path_exists(dir / relative)) return dir / relative;
  return relative;
}

fs::path resolve_asset_root(const ProcessPaths& paths) {
  // Two steps up from the file: assets/data/content.ron, then assets/data, then assets.
  const fs::path assets = resolve_content_path(paths).parent_path().parent_path();
  // A relative result is anchored to the given working directory before it is made canonical; if
  // that fails, the unanchored path is returned.
  const fs::path anchored = assets.is_relative() && paths.cwd ? *paths.cwd / assets : assets;
  std::error_code ec;
  fs::path canonical = fs::canonical(anchored, ec);
  return ec ? assets : canonical;
}

LoadedContent load_content(const fs::path& path) {
  std::string error;
  const auto text = read_text(path, error);
  if (!text) {
    ENGINE_WARN("content: could not read {} ({}); using sim defaults", path.string(), error);
    return {};
  }
  LoadedContent loaded;
  try {
    loaded.content = data::GameContent::from_ron(*text);
  } catch (const data::DataError& e) {
    // Only DataError is turned into defaults here; another exception would leave load_content.
    ENGINE_ERROR("content: failed to parse {}: {}", path.string(), e.what());
    return {};
  }
  // Values the rules would refuse are a content error like a broken text: named, then the defaults.
  if (const auto problems = data::check_values(loaded.content); !problems.empty()) {
    for (const data::ValueProblem& p : problems)
      ENGINE_ERROR("content: {}: {}: {}", path.string(), p.where(), p.what());
    ENGINE_ERROR("content: refused {} ({} value{} the rules refuse); using sim defaults", path.string(),
                 problems.size(), problems.size() == 1 ? "" : "s");
    // A new empty value is returned, not `loaded`, so one refused value discards the whole file
    // and no half-valid table gets out.
    return {};
  }
  std::size_t spells = 0;
  for (const auto& c : loaded.content.classes) spells += c.spells.size();
  spdlog::info("content: loaded content.ron from {} — {} classes, {} spells total", path.string(),
               loaded.content.classes.size(), spells);
  for (const auto& c : loaded.content.classes)
    spdlog::info("content:   class {} \"{}\" — power regen {:.0f}/s, {} spells", sim::name_of(c.kind), c.name,
                 c.power_regen, c.spells.size());
  return loaded;
}

void ContentPlugin::build(engine::app::App& app) const {
  app.insert_resource(load_content(resolve_content_path(ProcessPaths::current())));
}

}  // namespace brindlemar::client
