#pragma once
// Byte strings and the two kinds of table the codec tests are made of: golden rows (a value and
// its exact bytes, both ways) and refusal rows (bytes a decoder must refuse).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "engine/netcode/bytes.hpp"
#include "net/compact.hpp"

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

inline void expect_refused(std::initializer_list<Refusal> rows) {
  for (const Refusal& row : rows) EXPECT_FALSE(row.accepted(row.bytes)) << row.what;
}

}  // namespace brindlemar::net::testing
