#pragma once
// Conformance rows: a JSON snippet and either the record it reads as or the whole error text.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sstream>

#include "client/effects/nif_effect/format/parse.hpp"

namespace brindlemar::client::nif_effect::format::testing {

template <class R>
struct Row {
  std::string json;
  std::optional<R> value;  // none: reading fails with `error`
  std::string error = {};
};

template <class R>
void check_rows(std::span<const Row<R>> rows) {
  for (const Row<R>& row : rows) {
    SCOPED_TRACE(row.json);
    const auto read = parse_record<R>(row.json);
    if (row.value) {
      ASSERT_TRUE(read) << read.error().text;
      EXPECT_TRUE(*read == *row.value);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text, row.error);
    }
  }
}

template <class R, std::size_t N>
void check_rows(const Row<R> (&rows)[N]) {
  check_rows(std::span<const Row<R>>(rows));
}

// A record read from a snippet that must read.
template <class R>
R read_ok(std::string_view json) {
  auto read = parse_record<R>(json);
  EXPECT_TRUE(read) << json << ": " << (read ? "" : read.error().text);
  return read ? *read : R{};
}

// The text of a file in the test fixtures folder.
inline std::string fixture_text(std::string_view name) {
  std::ifstream in(std::string(NIF_EFFECT_FIXTURES) + "/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace brindlemar::client::nif_effect::format::testing
