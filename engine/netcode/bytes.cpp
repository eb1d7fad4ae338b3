#include "engine/netcode/bytes.hpp"

#include <bit>
#include <cstring>

#include "engine/base/fatal.hpp"

namespace engine::netcode {

std::size_t quic_varint_size(std::uint64_t v) {
  if (v < (1u << 6)) return 1;
  if (v < (1u << 14)) return 2;
  if (v < (1u << 30)) return 4;
  return 8;
}

std::size_t compact_varint_size(std::uint64_t v) {
  if (v <= 250) return 1;
  if (v <= 0xFFFF) return 3;
  if (v <= 0xFFFFFFFFull) return 5;
  return 9;
}

std::size_t leb128_size(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

bool is_valid_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

void Writer::u16_le(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v));
  u8(static_cast<std::uint8_t>(v >> 8));
}

void Writer::u32_le(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::u64_le(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::f32_le(float v) { u32_le(std::bit_cast<std::uint32_t>(v)); }

void Writer::f64_le(double v) { u64_le(std::bit_cast<std::uint64_t>(v)); }

void Writer::quic_varint(std::uint64_t v) {
  ENGINE_CHECK(v <= kQuicVarintMax, "net: quic varint value out of range");
  const std::size_t n = quic_varint_size(v);
  const std::uint8_t tag = n == 1 ? 0x00 : n == 2 ? 0x40 : n == 4 ? 0x80 : 0xC0;
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    if (i == 0) b |= tag;
    u8(b);
  }
}

void Writer::compact_varint(std::uint64_t v) {
  if (v <= 250) {
    u8(static_cast<std::uint8_t>(v));
  } else if (v <= 0xFFFF) {
    u8(251);
    u16_le(static_cast<std::uint16_t>(v));
  } else if (v <= 0xFFFFFFFFull) {
    u8(252);
    u32_le(static_cast<std::uint32_t>(v));
  } else {
    u8(253);
    u64_le(v);
  }
}

void Writer::leb128(std::uint64_t v) {
  while (v >= 0x80) {
    u8(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  u8(static_cast<std::uint8_t>(v));
}

void Writer::text_compact(std::string_view s) {
  compact_varint(s.size());
  bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

void Writer::text_leb128(std::string_view s) {
  leb128(s.size());
  bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

bool Reader::need(std::size_t n) {
  if (!ok()) return false;
  if (data_.size() - pos_ < n) {
    fail(DecodeError::UnexpectedEnd);
    return false;
  }
  return true;
}

std::uint8_t Reader::u8() {
  if (!need(1)) return 0;
  return data_[pos_++];
}

bool Reader::boolean() {
  const std::uint8_t b = u8();
  if (b > 1) fail(DecodeError::InvalidValue);
  return ok() && b == 1;
}

std::uint16_t Reader::u16_le() {
  if (!need(2)) return 0;
  const std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

std::uint32_t Reader::u32_le() {
  if (!need(4)) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{data_[pos_ + i]} << (8 * i);
  pos_ += 4;
  return v;
}

std::uint64_t Reader::u64_le() {
  if (!need(8)) return 0;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{data_[pos_ + i]} << (8 * i);
  pos_ += 8;
  return v;
}

float Reader::f32_le() { return std::bit_cast<float>(u32_le()); }

double Reader::f64_le() { return std::bit_cast<double>(u64_le()); }

ByteSpan Reader::bytes(std::size_t n) {
  if (!need(n)) return {};
  ByteSpan out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

ByteSpan Reader::rest() { return bytes(remaining()); }

std::uint64_t Reader::quic_varint() {
  if (!need(1)) return 0;
  const std::size_t n = std::size_t{1} << (data_[pos_] >> 6);
  if (!need(n)) return 0;
  std::uint64_t v = data_[pos_] & 0x3F;
  for (std::size_t i = 1; i < n; ++i) v = (v << 8) | data_[pos_ + i];
  pos_ += n;
  return v;
}

std::uint64_t Reader::compact_varint(VarWidth width) {
  const std::uint8_t first = u8();
  if (!ok()) return 0;
  if (first <= 250) return first;
  switch (first) {
    case 251:
      return u16_le();
    case 252:
      if (width == VarWidth::U16) break;
      return u32_le();
    case 253:
      if (width != VarWidth::U64) break;
      return u64_le();
    default:
      break;
  }
  fail(DecodeError::InvalidValue);
  return 0;
}

std::uint64_t Reader::leb128(VarWidth width) {
  const int bits = width == VarWidth::U16 ? 16 : width == VarWidth::U32 ? 32 : 64;
  std::uint64_t v = 0;
  for (int shift = 0; shift < bits; shift += 7) {
    const std::uint8_t b = u8();
    if (!ok()) return 0;
    // The last byte the width allows carries only the bits left, and no continuation.
    const int left = bits - shift;
    if (left < 7 && b >= (1u << left)) break;
    v |= std::uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return v;
  }
  fail(DecodeError::InvalidValue);
  return 0;
}

std::string Reader::text_of_length(std::uint64_t n) {
  if (!ok()) return {};
  if (n > remaining()) {
    fail(DecodeError::InvalidValue);
    return {};
  }
  const ByteSpan raw = bytes(static_cast<std::size_t>(n));
  if (!is_valid_utf8(raw)) {
    fail(DecodeError::InvalidValue);
    return {};
  }
  return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
}

std::string Reader::text_compact() { return text_of_length(compact_varint(VarWidth::U64)); }

std::string Reader::text_leb128() { return text_of_length(leb128()); }

std::size_t Reader::bounded_count(std::uint64_t n, std::size_t min_element_bytes) {
  if (!ok()) return 0;
  const std::size_t per = min_element_bytes == 0 ? 1 : min_element_bytes;
  if (n > remaining() / per) {
    fail(DecodeError::InvalidValue);
    return 0;
  }
  if (n > max_count_) {
    fail(DecodeError::OverBudget);
    return 0;
  }
  return static_cast<std::size_t>(n);
}

std::size_t Reader::count_compact(std::size_t min_element_bytes) {
  return bounded_count(compact_varint(VarWidth::U64), min_element_bytes);
}

std::size_t Reader::count_leb128(std::size_t min_element_bytes) {
  return bounded_count(leb128(), min_element_bytes);
}

Reader Reader::sub(std::size_t n) {
  const ByteSpan part = bytes(n);
  Reader r(part);
  if (!ok()) r.fail(error_);
  return r;
}

std::string to_hex(ByteSpan bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

}  // namespace engine::netcode
