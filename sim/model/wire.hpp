#pragma once
// Compact binary forms of the model's small values: LEB128-style variable-length integers
// (7 bits per byte, low group first) and little-endian 32-bit floats.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brindlemar::sim {

enum class WireError : std::uint8_t {
  None = 0,
  Truncated,   // the input ended inside a value
  InvalidTag,  // a tag that names no variant
  Overflow,    // an integer wider than its field or longer than its byte limit
};

void write_varint(std::vector<std::uint8_t>& out, std::uint64_t value);
void write_f32_le(std::vector<std::uint8_t>& out, float value);

// Reads values one after another; the first failure sticks and every later read fails too.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint8_t> byte();
  // At most `max_bytes` bytes; the value must not exceed `max_value`.
  std::optional<std::uint64_t> varint(unsigned max_bytes, std::uint64_t max_value);
  std::optional<float> f32_le();

  // Marks the read as failed (for callers that reject a well-formed but meaningless value).
  void fail(WireError error);

  WireError error() const { return error_; }
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  WireError error_ = WireError::None;
};

}  // namespace brindlemar::sim
