#include "sim/model/wire.hpp"

#include <bit>
#include <cstring>

namespace brindlemar::sim {

void write_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void write_f32_le(std::vector<std::uint8_t>& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void WireReader::fail(WireError error) {
  if (error_ == WireError::None) error_ = error;
}

std::optional<std::uint8_t> WireReader::byte() {
  if (error_ != WireError::None) return std::nullopt;
  if (pos_ >= bytes_.size()) {
    fail(WireError::Truncated);
    return std::nullopt;
  }
  return bytes_[pos_++];
}

std::optional<std::uint64_t> WireReader::varint(unsigned max_bytes, std::uint64_t max_value) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < max_bytes; ++i) {
    const auto b = byte();
    if (!b) return std::nullopt;
    const std::uint64_t group = *b & 0x7Fu;
    const unsigned shift = 7 * i;
    // A group whose bits fall off the top of 64 bits cannot fit any field.
    if (shift >= 64 || (shift > 0 && (group >> (64 - shift)) != 0)) {
      fail(WireError::Overflow);
      return std::nullopt;
    }
    value |= group << shift;
    if ((*b & 0x80u) == 0) {
      if (value > max_value) {
        fail(WireError::Overflow);
        return std::nullopt;
      }
      return value;
    }
  }
  fail(WireError::Overflow);
  return std::nullopt;
}

std::optional<float> WireReader::f32_le() {
  std::uint32_t bits = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto b = byte();
    if (!b) return std::nullopt;
    bits |= std::uint32_t{*b} << shift;
  }
  return std::bit_cast<float>(bits);
}

}  // namespace brindlemar::sim
