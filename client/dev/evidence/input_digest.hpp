#pragma once
// Provenance digests of the review inputs: lower-case hex SHA-256 of a whole file. An input that
// cannot be read ends the process with "review input readable" and the error.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemar::client::review {

// `area` prefixes the logged error line ("nif-particle-review: path: error").
std::string input_digest(const std::filesystem::path& path, std::string_view area);

// The C++ sources and headers under a source folder, as `folder`-prefixed relative paths in byte order of
// the path text; empty when the folder is missing.
std::vector<std::string> module_sources(const std::filesystem::path& folder);

}  // namespace brindlemar::client::review
