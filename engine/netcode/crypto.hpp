#pragma once
// libsodium behind a small surface: keys, randomness, the two AEAD ciphers and SHA-256.
#include <array>
#include <cstdint>
#include <span>

#include "engine/netcode/bytes.hpp"

namespace engine::netcode {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kMacBytes = 16;

// A 32-byte symmetric key, wiped when it goes away.
class Key {
 public:
  Key() = default;
  explicit Key(const std::array<std::uint8_t, kKeyBytes>& bytes) : bytes_(bytes) {}
  ~Key();
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;

  static Key random();
  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t* data() { return bytes_.data(); }
  friend bool operator==(const Key& a, const Key& b);

 private:
  std::array<std::uint8_t, kKeyBytes> bytes_{};
};

// Aborts when libsodium cannot start; safe to call many times.
void crypto_init();
void random_bytes(std::span<std::uint8_t> out);
std::uint64_t random_u64();

// ChaCha20-Poly1305 (IETF): 96-bit nonce made of four zero bytes and the 64-bit sequence, little-endian.
// Encrypts in place; `buffer` holds the plain text followed by kMacBytes of room for the tag.
void aead_encrypt(std::span<std::uint8_t> buffer, ByteSpan associated, std::uint64_t sequence, const Key& key);
bool aead_decrypt(std::span<std::uint8_t> buffer, ByteSpan associated, std::uint64_t sequence, const Key& key);

// XChaCha20-Poly1305 (IETF) with a 24-byte nonce, same in-place layout.
void xaead_encrypt(std::span<std::uint8_t> buffer, ByteSpan associated, const std::array<std::uint8_t, 24>& nonce,
                   const Key& key);
bool xaead_decrypt(std::span<std::uint8_t> buffer, ByteSpan associated, const std::array<std::uint8_t, 24>& nonce,
                   const Key& key);

std::array<std::uint8_t, 32> sha256(ByteSpan data);

}  // namespace engine::netcode
