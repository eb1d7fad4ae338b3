#pragma once
// Byte writer and bounds-checked reader shared by packets, tokens and message payloads.
//
// Three integer encodings travel on our links:
//   quic   - RFC 9000 section 16: two top bits give the length, big-endian (frame kinds and lengths);
//   compact - little-endian with marker bytes 251/252/253 for 2/4/8 following bytes (message bodies);
//   leb128 - 7 bits per byte, low group first (the self-delimiting generic form).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::netcode {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// OverBudget: a sequence the bytes do hold, but longer than the reader was told to keep
// (Reader::limit_counts).
enum class DecodeError : std::uint8_t { None, UnexpectedEnd, InvalidValue, OverBudget };

// Width of a compact integer field; decides which marker bytes a decoder accepts.
enum class VarWidth : std::uint8_t { U16, U32, U64 };

inline constexpr std::uint64_t kQuicVarintMax = (std::uint64_t{1} << 62) - 1;

std::size_t quic_varint_size(std::uint64_t value);
std::size_t compact_varint_size(std::uint64_t value);
std::size_t leb128_size(std::uint64_t value);

bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// Appends to a caller-owned vector; never fails.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(&out) {}

  void u8(std::uint8_t v) { out_->push_back(v); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void u16_le(std::uint16_t v);
  void u32_le(std::uint32_t v);
  void u64_le(std::uint64_t v);
  void f32_le(float v);
  void f64_le(double v);
  void bytes(ByteSpan v) { out_->insert(out_->end(), v.begin(), v.end()); }
  void zeros(std::size_t n) { out_->insert(out_->end(), n, 0); }

  // Values above kQuicVarintMax are a programming error.
  void quic_varint(std::uint64_t v);
  void compact_varint(std::uint64_t v);
  void leb128(std::uint64_t v);

  // Byte length (compact u64) then the UTF-8 bytes.
  void text_compact(std::string_view s);
  // Byte length (leb128) then the UTF-8 bytes.
  void text_leb128(std::string_view s);
  void option_tag(bool present) { boolean(present); }

  std::size_t size() const { return out_->size(); }
  Bytes& buffer() { return *out_; }

 private:
  Bytes* out_;
};

// Reads from a span it does not own. The first failure sticks: later reads return zero values and
// move nothing, so a decoder can read all fields and check ok() once.
class Reader {
 public:
  Reader() = default;
  explicit Reader(ByteSpan data) : data_(data) {}

  bool ok() const { return error_ == DecodeError::None; }
  DecodeError error() const { return error_; }
  void fail(DecodeError e) {
    if (error_ == DecodeError::None) error_ = e;
  }
  std::size_t remaining() const { return ok() ? data_.size() - pos_ : 0; }
  std::size_t position() const { return pos_; }
  bool at_end() const { return remaining() == 0; }

  std::uint8_t u8();
  bool boolean();  // 0 or 1, anything else is an invalid value
  std::uint16_t u16_le();
  std::uint32_t u32_le();
  std::uint64_t u64_le();
  float f32_le();
  double f64_le();
  // The next n bytes; empty (and failed) when fewer remain.
  ByteSpan bytes(std::size_t n);
  void skip(std::size_t n) { (void)bytes(n); }
  // The rest of the input.
  ByteSpan rest();
  // The rest of the input, left unread (for a decoder that reads from a span of its own).
  ByteSpan unread() const { return ok() ? data_.subspan(pos_) : ByteSpan{}; }

  std::uint64_t quic_varint();
  std::uint64_t compact_varint(VarWidth width);
  // At most as many bytes as the width needs (3, 5 or 10), and no bits beyond it in the last.
  std::uint64_t leb128(VarWidth width);
  std::uint64_t leb128() { return leb128(VarWidth::U64); }

  std::string text_compact();
  std::string text_leb128();
  bool option_tag() { return boolean(); }

  // A sequence count checked against the bytes that remain: each element needs at least
  // min_element_bytes, so a larger count is an invalid value and nothing gets reserved for it.
  // A count the bytes hold but past limit_counts() fails as OverBudget.
  std::size_t count_compact(std::size_t min_element_bytes = 1);
  std::size_t count_leb128(std::size_t min_element_bytes = 1);
  // What a receiver keeps of a value is bounded by more than the bytes it came in: sequences of
  // more than `max` elements are refused from here on.
  void limit_counts(std::size_t max) { max_count_ = max; }

  // Takes the next n bytes as a reader of their own (a length-prefixed body).
  Reader sub(std::size_t n);

 private:
  bool need(std::size_t n);
  std::string text_of_length(std::uint64_t n);
  std::size_t bounded_count(std::uint64_t n, std::size_t min_element_bytes);

  ByteSpan data_;
  std::size_t pos_ = 0;
  DecodeError error_ = DecodeError::None;
  std::size_t max_count_ = std::numeric_limits<std::size_t>::max();
};

std::string to_hex(ByteSpan bytes);

}  // namespace engine::netcode
