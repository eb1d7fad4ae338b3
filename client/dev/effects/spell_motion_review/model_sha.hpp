#pragma once
// The digests a review pins its models and screenshots by.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemar::client::spell_motion_review {

// The file a model asset path names, relative to the working directory: a registered candidate's
// scene under dev-assets, or a shipped spell scene "models/spells/<name>.glb#Scene0" under assets;
// none for any other path.
std::optional<std::filesystem::path> model_file(std::string_view asset_path);

// The lower-case SHA-256 of the model file `asset_path` names under `root` (the working directory
// when empty); none when the path names no model file, when a link or ".." leads the file elsewhere,
// or when it cannot be read.
std::optional<std::string> model_sha(std::string_view asset_path, const std::filesystem::path& root = {});

}  // namespace brindlemar::client::spell_motion_review
