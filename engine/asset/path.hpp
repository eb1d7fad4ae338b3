#pragma once
// Asset paths: an optional source name, a path inside that source, an optional label naming a
// sub-asset. Text form "dev://maps/x.glb#Scene0"; the default source has no prefix.
#include <optional>
#include <string>
#include <string_view>

namespace engine::asset {

class AssetPath {
 public:
  AssetPath() = default;

  // Parses and normalises ("a/./b//c.png" -> "a/b/c.png"). Refuses empty paths, absolute paths and
  // paths that climb out of their source with "..", writing the reason to `error`.
  static std::optional<AssetPath> parse(std::string_view text, std::string* error = nullptr);

  const std::string& source() const { return source_; }  // "" for the default source
  const std::string& path() const { return path_; }
  const std::string& label() const { return label_; }
  bool has_label() const { return has_label_; }

  AssetPath without_label() const;
  AssetPath with_label(std::string label) const;
  // Lower-case text after the last dot of the file name ("glb"), empty when there is none.
  std::string extension() const;
  // A path relative to this one's folder, in the same source ("../textures/a.png" from
  // "models/x.gltf" gives "textures/a.png"); it may not leave the source or hold a `#`.
  std::optional<AssetPath> resolve_relative(std::string_view relative, std::string* error = nullptr) const;

  // Display form: [source "://"] path ["#" label].
  std::string to_string() const;

  bool operator==(const AssetPath&) const = default;

 private:
  std::string source_;
  std::string path_;
  std::string label_;
  bool has_label_ = false;
};

// Decodes %XX escapes (URIs in glTF files); malformed escapes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace engine::asset
