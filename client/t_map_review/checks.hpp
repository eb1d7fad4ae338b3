#pragma once
// Digest-checked reads of candidate files. Every candidate file is used only after its SHA-256
// matched the digest that names it; repository files must also stay inside the repository.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "client/startup_error.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

using Bytes = std::string;
using Hashes = std::map<std::string, std::string>;  // ascending byte order of the names

// Lower-case hex SHA-256.
std::string digest(std::string_view bytes);

// The whole file, when its digest equals `expected` character for character.
Startup<Bytes> checked_bytes(const std::filesystem::path& path, std::string_view expected);

// A file named relative to `root`, confined to it (symbolic links followed), digest-checked.
Startup<Bytes> repo_bytes(const std::filesystem::path& root, std::string_view relative, std::string_view expected);

// repo_bytes, then one JSON value.
Startup<core::json::Value> pinned_json(const std::filesystem::path& root, std::string_view relative,
                                       std::string_view expected);

// An object whose members are all strings.
Startup<Hashes> json_hashes(const core::json::Value* value);
Startup<std::string> json_str(const core::json::Value& value, std::string_view member);

// Only plain name components: no root, no ".", no "..".
bool confined_relative(std::string_view relative);

// A JSON parse failure as an error value.
StartupError json_error(const core::json::ReadError& error);

// A digest map's member as text, or "" when absent.
std::string_view hash_of(const Hashes& hashes, std::string_view name);

}  // namespace brindlemar::client::t_map_review
