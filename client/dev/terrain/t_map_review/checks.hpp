#pragma once
// Digest-checked reads of candidate files. Every candidate file is used only after its SHA-256
// matched the digest that names it; repository files must also stay inside the repository.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "client/base/startup_error.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

using Bytes = std::string;
using Hashes = std::map<std::string, std::string>;  // ascending byte order of the names

// Lower-case hex SHA-256.
std::string digest(std::string_view bytes);

// One admission's reads. While one is open on this thread, every file is read and hashed once: later
// checks of it compare with that first digest, and bytes a check needs come from that one read.
// Files whose bytes are needed, and small ones, are read whole and kept for the admission; larger
// ones are hashed as they stream past. Every loader opens one; a nested loader joins the open one.
class AdmissionReads {
 public:
  AdmissionReads();
  ~AdmissionReads();
  AdmissionReads(const AdmissionReads&) = delete;
  AdmissionReads& operator=(const AdmissionReads&) = delete;

  struct Counts {
    std::size_t files = 0;   // distinct files read
    std::size_t hashes = 0;  // digests computed
  };
  // Of the admission open on this thread.
  Counts counts() const;

  struct Memo;

 private:
  std::unique_ptr<Memo> own_;
};

// The whole file, when its digest equals `expected` character for character.
Startup<Bytes> checked_bytes(const std::filesystem::path& path, std::string_view expected);
// The same check where the bytes are not needed; the file's size in bytes.
Startup<std::uint64_t> checked_file(const std::filesystem::path& path, std::string_view expected);

// A file named relative to `root`, confined to it (symbolic links followed), digest-checked. It is
// opened along the canonical path it was checked at without following any link, so a link swapped
// in anywhere along that path afterwards cannot lead outside.
Startup<Bytes> repo_bytes(const std::filesystem::path& root, std::string_view relative, std::string_view expected);
Startup<std::uint64_t> repo_file(const std::filesystem::path& root, std::string_view relative,
                                 std::string_view expected);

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
