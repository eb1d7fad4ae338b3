#pragma once
// Reading a file of an asset source. What the game asks for may reach its file through links: a
// source's folder may be assembled from links to elsewhere (the review runs' folders are). What a
// file names as its own parts or dependencies (a glTF file's buffers and images) may not leave the
// source through a link, as its text may not with "../": such a path is resolved, links included,
// and must still lie inside the source's root, itself resolved, so a root that is a link stays usable.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::asset {

// Why a file that another file names is refused when a link takes it out of the source.
inline constexpr std::string_view kLinkOutOfSource = "a link leads out of its source root";

enum class Links : std::uint8_t {
  Follow,      // a file the game asks for
  StayInside,  // a file another file names
};

// The bytes of `relative` inside `root`, or why they cannot be read.
std::variant<std::vector<std::uint8_t>, std::string> read_source_file(const std::filesystem::path& root,
                                                                     const std::string& relative, Links links);
// Whether `relative` names a regular file of `root`.
bool source_file_exists(const std::filesystem::path& root, const std::string& relative, Links links);

}  // namespace engine::asset
