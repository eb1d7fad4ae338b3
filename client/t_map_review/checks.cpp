/*
 * Loads files and accepts them only if their SHA-256 equals the digest the caller expects.
 * pinned_json goes through repo_bytes, which confines the path to a root and leaves reading and
 * hashing to checked_bytes; a failure at any stage comes back as a StartupError. The JSON helpers
 * take strings and hash tables out of parsed values.
 */
#include "client/t_map_review/checks.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <algorithm>

#include "core/file.hpp"
#include "core/hash.hpp"

namespace brindlemar::client::t_map_review {

namespace fs = std::filesystem;
using core::json::Value;

std::string digest(std::string_view bytes) { return core::sha256_hex(bytes); }

namespace {

bool hex_digest_form(std::string_view d) {
  return d.size() == 64 && std::all_of(d.begin(), d.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

// Judges the text alone, without touching the disk. "a/../b" is refused although it stays inside,
// and so is "a/", whose trailing separator yields an empty last part.
bool confined_relative(std::string_view relative) {
  if (relative.empty()) return false;
  const fs::path p{std::string(relative)};
  if (p.has_root_name() || p.has_root_directory()) return false;
  for (const fs::path& part : p) {
    const std::string s = part.string();
    if (s.empty() || s == "." || s == "..") return false;
  }
  return true;
}

Startup<Bytes> checked_bytes(const fs::path& path, std::string_view expected) {
  const std::string shown = path.string();
  // Checked before the file is opened, so the empty view that hash_of returns for an unknown name
  // ends here.
  if (!hex_digest_form(expected)) return StartupError(fmt::format("Invalid SHA-256 for {}", shown));
  std::string error;
  auto bytes = core::read_file(path, error);
  if (!bytes) return StartupError(fmt::format("Missing candidate dependency {}", shown), {error});
  if (digest(*bytes) != expected) return StartupError(fmt::format("Stale or mismatched candidate dependency {}", shown));
  return std::move(*bytes);
}

Startup<Bytes> repo_bytes(const fs::path& root, std::string_view relative, std::string_view expected) {
  if (!confined_relative(relative)) return StartupError("Candidate dependency must be a confined relative path");
  std::error_code ec;
  // canonical resolves links and needs the file to exist, so a missing file is reported here and
  // not by checked_bytes.
  const fs::path file = fs::canonical(root / std::string(relative), ec);
  if (ec) return StartupError(fmt::format("{}: {}", (root / std::string(relative)).string(), ec.message()));
  const fs::path base = fs::canonical(root, ec);
  if (ec) return StartupError(fmt::format("{}: {}", root.string(), ec.message()));
  // Compared part by part: a plain string prefix would accept /a/repo2/x for the root /a/repo.
  auto f = file.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++f)
    if (f == file.end() || *f != *b) return StartupError("Material dependency escaped repository");
  // Read the path that was checked, so a link swapped in afterwards cannot lead outside; messages
  // still name the path as the caller gave it.
  auto bytes = checked_bytes(file, expected);
  if (!bytes) {
    StartupError e = bytes.error();
    const std::string canonical = file.string(), given = (root / std::string(relative)).string();
    // The messages of checked_bytes end with the path, so replacing the tail is enough.
    if (e.message.size() >= canonical.size() && e.message.ends_with(canonical))
      e.message.replace(e.message.size() - canonical.size(), canonical.size(), given);
    return e;
  }
  return bytes;
}

StartupError json_error(const core::json::ReadError& error) { return StartupError(error.text()); }

Startup<Value> pinned_json(const fs::path& root, std::string_view relative, std::string_view expected) {
  auto bytes = repo_bytes(root, relative, expected);
  if (!bytes) return bytes.error();
  auto parsed = core::json::read(*bytes);
  if (!parsed) return json_error(parsed.error);
  return std::move(*parsed.value);
}

Startup<Hashes> json_hashes(const Value* value) {
  // One value that is not a string rejects the whole table, as does a null pointer.
  const StartupError malformed("Malformed material02 hash table", {"expected an object of strings"});
  const auto* object = value ? value->as_object() : nullptr;
  if (!object) return malformed;
  Hashes out;
  for (const auto& [name, v] : *object) {
    const std::string* s = v.as_string();
    if (!s) return malformed;
    out.emplace(name, *s);
  }
  return out;
}

Startup<std::string> json_str(const Value& value, std::string_view member) {
  const Value* v = value.find(member);
  const std::string* s = v ? v->as_string() : nullptr;
  if (!s) return StartupError(fmt::format("Missing material02 {}", member));
  return *s;
}

// The view points into the map, so it is valid only while that entry lives unchanged.
std::string_view hash_of(const Hashes& hashes, std::string_view name) {
  const auto it = hashes.find(std::string(name));
  return it == hashes.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace brindlemar::client::t_map_review
