#include "core/hash.hpp"

#include <sodium.h>

#include "engine/base/fatal.hpp"

namespace core {

std::string sha256_hex(std::span<const std::byte> bytes) {
  // sodium_init is idempotent and thread-safe; a function-local static runs it once.
  static const bool ready = sodium_init() >= 0;
  if (!ready) engine::fatal_invariant("libsodium failed to initialise");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

}  // namespace core
