/*
 * Turns a model's asset path into a file on disk and hashes that file. model_file is pure text
 * mapping and touches no disk; model_sha puts the result under a root, checks where it really
 * leads and only then reads it. Any failure gives none, which plan() turns into a refusal.
 */
#include "client/dev/effects/spell_motion_review/model_sha.hpp"

#include <algorithm>

#include "client/dev/effects/spell_motion_review/review.hpp"
#include "core/hash.hpp"

namespace brindlemar::client::spell_motion_review {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSpellsPrefix = "models/spells/";
constexpr std::string_view kSceneSuffix = ".glb#Scene0";

// Dots, slashes and capitals are refused, so a name such as "../x" cannot leave the spells
// directory.
bool plain_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::optional<fs::path> model_file(std::string_view asset_path) {
  if (is_candidate_path(asset_path)) {
    constexpr std::string_view scheme = "dev://";
    const auto inner = asset_path.substr(scheme.size(), asset_path.size() - scheme.size() - std::string_view("#Scene0").size());
    return fs::path("dev-assets") / fs::path(std::string(inner));
  }
  if (asset_path.starts_with(kSpellsPrefix) && asset_path.ends_with(kSceneSuffix)) {
    // The prefix ends in a slash and the suffix contains none, so the two cannot overlap and the
    // length cannot wrap.
    const auto name = asset_path.substr(kSpellsPrefix.size(), asset_path.size() - kSpellsPrefix.size() - kSceneSuffix.size());
    if (plain_name(name)) return fs::path("assets/models/spells") / (std::string(name) + ".glb");
  }
  return std::nullopt;
}

std::optional<std::string> model_sha(std::string_view asset_path, const fs::path& root) {
  const auto relative = model_file(asset_path);
  if (!relative) return std::nullopt;
  std::error_code ec;
  const fs::path base = root.empty() ? fs::current_path(ec) : root;
  if (ec) return std::nullopt;
  const fs::path joined = base / *relative;
  // Fails when the file does not exist. The result is absolute and free of links, so a relative
  // root, or one reached through a link, fails the comparison below.
  const fs::path canonical = fs::canonical(joined, ec);
  // The joined path must already be the file itself: no link or ".." may lead elsewhere.
  if (ec || !std::equal(canonical.begin(), canonical.end(), joined.begin(), joined.end())) return std::nullopt;
  std::string error;
  return core::sha256_file_hex(canonical, error);
}

}  // namespace brindlemar::client::spell_motion_review
