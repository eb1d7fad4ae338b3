#pragma once
// Byte strings and the two kinds of table the codec tests are made of: golden rows (a value and
// its exact bytes, both ways) and refusal rows (bytes a decoder must refuse).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/netcode/bytes.hpp"
#include "net/compact.hpp"
#include "net/message_encoding.hpp"

namespace brindlemar::net::testing {

using engine::netcode::Bytes;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes f32(float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, 4);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 24)};
}

inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

inline Bytes v3(engine::Vec3 v) { return cat({f32(v.x), f32(v.y), f32(v.z)}); }

// A message body behind its length, for bodies below 64 bytes.
inline Bytes prefixed(const Bytes& body) { return cat({{static_cast<std::uint8_t>(body.size())}, body}); }

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Two entities and their bits: index 5 of generation 0 (4294967290, below 2^32) and index 1 of
// generation 2 (above 2^32), in the message encoding and in LEB128.
inline constexpr engine::ecs::Entity kFive{5, 0};
inline const Bytes kFiveBits{0xFC, 0xFA, 0xFF, 0xFF, 0xFF};
inline const Bytes kFiveLeb{0xFA, 0xFF, 0xFF, 0xFF, 0x0F};
inline constexpr engine::ecs::Entity kOneGen2{1, 2};
inline const Bytes kOneGen2Bits{0xFD, 0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
inline const Bytes kOneGen2Leb{0xFE, 0xFF, 0xFF, 0xFF, 0x2F};

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline std::string hex(const Bytes& b) { return engine::netcode::to_hex(b); }

// One value in the compact encoding that takes all of the bytes.
template <class T>
std::optional<T> decode_all(const Bytes& bytes) {
  Reader r(bytes);
  std::optional<T> v = read_compact<T>(r);
  if (v && !r.at_end()) return std::nullopt;
  return v;
}

struct Golden {
  std::string what;
  Bytes bytes;
  std::function<Bytes()> encode;
  std::function<bool(const Bytes&)> decodes_back;
};

template <class T>
Golden golden(std::string what, T value, Bytes bytes) {
  return {std::move(what), std::move(bytes), [value] { return compact_bytes(value); },
          [value](const Bytes& b) {
            const std::optional<T> got = decode_all<T>(b);
            return got.has_value() && *got == value;
          }};
}

inline void expect_golden(std::initializer_list<Golden> rows) {
  for (const Golden& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(hex(row.encode()), hex(row.bytes));
    EXPECT_TRUE(row.decodes_back(row.bytes));
  }
}

struct Refusal {
  std::string what;
  Bytes bytes;
  std::function<bool(const Bytes&)> accepted;
};

template <class T>
Refusal refuse(std::string what, Bytes bytes) {
  return {std::move(what), std::move(bytes), [](const Bytes& b) { return decode_all<T>(b).has_value(); }};
}

// A message as it travels: its length prefix, then its body.
template <class M>
engine::Result<M, DecodeError> decode_message(const Bytes& bytes) {
  Reader r(bytes);
  return from_bytes<M>(r);
}

template <class M>
Golden message_golden(std::string what, M value, Bytes bytes) {
  return {std::move(what), std::move(bytes), [value] { return message_bytes(value); },
          [value](const Bytes& b) {
            const auto got = decode_message<M>(b);
            return got.ok() && *got == value;
          }};
}

template <class M>
Refusal refuse_message(std::string what, Bytes bytes) {
  return {std::move(what), std::move(bytes), [](const Bytes& b) { return decode_message<M>(b).ok(); }};
}

inline void expect_refused(std::initializer_list<Refusal> rows) {
  for (const Refusal& row : rows) EXPECT_FALSE(row.accepted(row.bytes)) << row.what;
}

}  // namespace brindlemar::net::testing
