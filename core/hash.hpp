#pragma once
// Content fingerprints: FNV-1a-64 for pinned asset and pixel fingerprints, SHA-256 for digests.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;

// Pass the previous result as `state` to hash data that arrives in pieces.
constexpr std::uint64_t fnv1a_64(std::span<const std::byte> bytes,
                                 std::uint64_t state = kFnv1a64Offset) {
  for (std::byte b : bytes) {
    state ^= static_cast<std::uint64_t>(b);
    state *= kFnv1a64Prime;
  }
  return state;
}
inline std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes,
                              std::uint64_t state = kFnv1a64Offset) {
  return fnv1a_64(std::as_bytes(bytes), state);
}
inline std::uint64_t fnv1a_64(std::string_view text, std::uint64_t state = kFnv1a64Offset) {
  return fnv1a_64(std::as_bytes(std::span(text.data(), text.size())), state);
}

// 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::byte> bytes);
inline std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  return sha256_hex(std::as_bytes(bytes));
}
inline std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::as_bytes(std::span(text.data(), text.size())));
}

// The digest of a file's whole content, read in pieces; none with the system's error text in `error`.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& path, std::string& error);
// The same for an open file, from its current offset to its end; the descriptor stays open.
std::optional<std::string> sha256_fd_hex(int fd, std::string& error);

}  // namespace core
