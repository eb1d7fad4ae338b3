#pragma once
// The server's connect-token key is a deployment setting: BRINDLEMAR_NET_KEY_FILE, else
// ~/.brindlemar/net.key. The file holds 32 raw bytes or 64 hex digits (a line end may follow), is a
// regular file owned by the user and has no group or other permission bits.
#include <filesystem>

#include "engine/base/result.hpp"
#include "engine/netcode/crypto.hpp"

namespace engine::netcode {

// An error when neither the variable nor an absolute HOME names a place.
Result<std::filesystem::path> default_key_path();
Result<Key> load_key_file(const std::filesystem::path& path);
Result<Key> load_private_key();

// Writes a fresh random key as hex, mode 0600, never replacing an existing file; creates a missing
// parent folder with mode 0700.
Result<Key> create_key_file(const std::filesystem::path& path);

}  // namespace engine::netcode
