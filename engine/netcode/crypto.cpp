#include "engine/netcode/crypto.hpp"

#include <sodium.h>

#include "engine/base/fatal.hpp"

namespace engine::netcode {

Key::~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

Key Key::random() {
  Key k;
  random_bytes(k.bytes_);
  return k;
}

bool operator==(const Key& a, const Key& b) { return sodium_memcmp(a.data(), b.data(), kKeyBytes) == 0; }

void crypto_init() {
  static const bool ready = sodium_init() >= 0;
  ENGINE_CHECK(ready, "net: libsodium failed to initialise");
}

void random_bytes(std::span<std::uint8_t> out) {
  crypto_init();
  randombytes_buf(out.data(), out.size());
}

std::uint64_t random_u64() {
  std::uint64_t v = 0;
  random_bytes({reinterpret_cast<std::uint8_t*>(&v), sizeof v});
  return v;
}

namespace {

std::array<std::uint8_t, 12> sequence_nonce(std::uint64_t sequence) {
  std::array<std::uint8_t, 12> nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
  return nonce;
}

}  // namespace

void aead_encrypt(std::span<std::uint8_t> buffer, ByteSpan associated, std::uint64_t sequence, const Key& key) {
  ENGINE_CHECK(buffer.size() >= kMacBytes, "net: aead buffer without room for the tag");
  crypto_init();
  const auto nonce = sequence_nonce(sequence);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(buffer.data(), &written, buffer.data(), buffer.size() - kMacBytes,
                                            associated.data(), associated.size(), nullptr, nonce.data(),
                                            key.data());
}

bool aead_decrypt(std::span<std::uint8_t> buffer, ByteSpan associated, std::uint64_t sequence, const Key& key) {
  if (buffer.size() < kMacBytes) return false;
  crypto_init();
  const auto nonce = sequence_nonce(sequence);
  unsigned long long written = 0;
  return crypto_aead_chacha20poly1305_ietf_decrypt(buffer.data(), &written, nullptr, buffer.data(), buffer.size(),
                                                   associated.data(), associated.size(), nonce.data(),
                                                   key.data()) == 0;
}

void xaead_encrypt(std::span<std::uint8_t> buffer, ByteSpan associated, const std::array<std::uint8_t, 24>& nonce,
                   const Key& key) {
  ENGINE_CHECK(buffer.size() >= kMacBytes, "net: aead buffer without room for the tag");
  crypto_init();
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(buffer.data(), &written, buffer.data(), buffer.size() - kMacBytes,
                                             associated.data(), associated.size(), nullptr, nonce.data(),
                                             key.data());
}

bool xaead_decrypt(std::span<std::uint8_t> buffer, ByteSpan associated, const std::array<std::uint8_t, 24>& nonce,
                   const Key& key) {
  if (buffer.size() < kMacBytes) return false;
  crypto_init();
  unsigned long long written = 0;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(buffer.data(), &written, nullptr, buffer.data(), buffer.size(),
                                                    associated.data(), associated.size(), nonce.data(),
                                                    key.data()) == 0;
}

std::array<std::uint8_t, 32> sha256(ByteSpan data) {
  crypto_init();
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

}  // namespace engine::netcode
