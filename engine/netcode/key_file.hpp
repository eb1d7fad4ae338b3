#pragma once
// The server's connect-token key is a deployment setting: a file the game's setting names, else one under
// HOME. The file holds 32 raw bytes or 64 hex digits (a line end may follow), is a regular file owned by
// the user and has no group or other permission bits. The game names the setting, so the messages do.
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/base/result.hpp"
#include "engine/netcode/crypto.hpp"

namespace engine::netcode {

struct KeyFileSetting {
  std::string_view name;                  // the setting, as the messages name it
  std::optional<std::string_view> value;  // the file it names; empty counts as unset
  std::filesystem::path home_file;        // the place under HOME without it
};

// An error when neither the setting nor an absolute HOME names a place.
Result<std::filesystem::path> default_key_path(const KeyFileSetting& setting);
// A missing file's message says to set `setting`.
Result<Key> load_key_file(const std::filesystem::path& path, std::string_view setting);
Result<Key> load_private_key(const KeyFileSetting& setting);

// Writes a fresh random key as hex, mode 0600, never replacing an existing file; creates a missing
// parent folder with mode 0700.
Result<Key> create_key_file(const std::filesystem::path& path);

}  // namespace engine::netcode
