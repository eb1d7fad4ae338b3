/*
 * Finds the JSON text inside a glTF file and can rebuild a GLB around different JSON.
 * gltf_json_text checks the header, the JSON chunk and then the chunks behind it, and ends in one
 * of three ways: the text, an empty optional, or a string saying why the file is refused.
 * glb_with_json repeats none of those checks, so it may only be given a GLB for which
 * gltf_json_text returned text.
 */
#include "engine/scene/gltf_container.hpp"

#include <fmt/format.h>

#include <cstring>

namespace engine::scene {
namespace {

constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr std::size_t kHeader = 12, kChunkHeader = 8;

// Puts the bytes together by shifts, so the result does not depend on the host's byte order: 4A 53
// 4F 4E reads as 0x4E4F534A.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Why the chunks after the JSON break the container, if they do.
std::optional<std::string> later_chunk_fault(std::span<const std::uint8_t> glb, std::size_t json_end) {
  const std::size_t end = glb.size();
  bool bin = false;
  std::size_t index = 1;
  for (std::uint64_t at = json_end; at < end; ++index) {
    // The order matters: the first test makes sure the length field can be read and that the
    // subtraction in the second cannot wrap. With 20 bytes left, a chunk may claim at most 12.
    if (end - at < kChunkHeader ||
        le32(glb.data() + at) > end - at - kChunkHeader)
      return fmt::format("GLB chunk {} (at byte {}) runs past the end of the file", index, at);
    const std::uint32_t type = le32(glb.data() + at + 4);
    if (type == kJsonChunk) return fmt::format("GLB chunk {} is a second JSON chunk; a GLB holds one", index);
    if (type == kBinChunk) {
      if (bin) return fmt::format("GLB chunk {} is a second BIN chunk; a GLB holds at most one", index);
      if (index != 1) return fmt::format("GLB chunk {} is BIN, but the BIN chunk must come right after the JSON", index);
      bin = true;
    }
    // Chunks of other kinds belong to extensions and are skipped.
    at += kChunkHeader + le32(glb.data() + at);
  }
  return std::nullopt;
}

}  // namespace

std::variant<std::optional<std::string_view>, std::string> gltf_json_text(std::span<const std::uint8_t> bytes) {
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  if (!binary)
    return std::optional<std::string_view>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (bytes.size() < kHeader + kChunkHeader) return std::optional<std::string_view>{};
  const std::uint32_t version = le32(bytes.data() + 4);
  if (version != 2) return fmt::format("GLB container version {}; only version 2 is read", version);
  const std::uint32_t length = le32(bytes.data() + 8);
  // Exactly the file's: the parser takes a shorter length as the end of the file, and a file written
  // again for it gets the right one, so a wrong length would otherwise load.
  if (length != bytes.size())
    return fmt::format("the GLB header gives a length of {} bytes; the file has {}", length, bytes.size());
  // Added in 64 bits, so a chunk length near 2^32 cannot wrap to a small offset and pass the bound
  // below. A length of 100 gives 120.
  const std::uint64_t json_end = kHeader + kChunkHeader + std::uint64_t{le32(bytes.data() + 12)};
  if (le32(bytes.data() + 16) != kJsonChunk || json_end > bytes.size())
    return std::optional<std::string_view>{};
  if (auto why = later_chunk_fault(bytes, static_cast<std::size_t>(json_end))) return *why;
  // The text is a view into bytes, not a copy, so it lasts only as long as the caller's buffer.
  return std::optional<std::string_view>(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 20,
                                                          static_cast<std::size_t>(json_end - 20)));
}

std::string glb_with_json(std::span<const std::uint8_t> glb, std::string_view json) {
  const std::size_t json_end = kHeader + kChunkHeader + le32(glb.data() + 12);
  const std::size_t end = glb.size();
  // GLB chunks are aligned to four bytes: 13 bytes of JSON become 16, filled up with three spaces,
  // which JSON ignores.
  const std::size_t padded = (json.size() + 3) / 4 * 4;
  const std::size_t rest = end > json_end ? end - json_end : 0;
  std::string out;
  out.reserve(kHeader + kChunkHeader + padded + rest);
  out += "glTF";
  put_le32(out, 2);
  // Counts the headers, the padding and the chunks carried over, since a length other than the
  // real size is refused by gltf_json_text.
  put_le32(out, static_cast<std::uint32_t>(kHeader + kChunkHeader + padded + rest));
  put_le32(out, static_cast<std::uint32_t>(padded));
  put_le32(out, kJsonChunk);
  out += json;
  out.append(padded - json.size(), ' ');
  out.append(reinterpret_cast<const char*>(glb.data()) + json_end, rest);
  return out;
}

}  // namespace engine::scene
