#include "core/hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(Fnv1a64, KnownVectorsAndChaining) {
  struct Case {
    std::string_view text;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
      {std::string_view("\0", 1), 0xaf63bd4c8601b7dfull},
  };
  for (const auto& c : cases) EXPECT_EQ(core::fnv1a_64(c.text), c.hash) << c.text;
  // Pieces hash like the whole; bytes and text agree.
  EXPECT_EQ(core::fnv1a_64("bar", core::fnv1a_64("foo")), core::fnv1a_64("foobar"));
  const std::vector<std::uint8_t> pixels{'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(core::fnv1a_64(pixels), 0x85944171f73967e8ull);
  static_assert(core::fnv1a_64(std::span<const std::byte>{}) == core::kFnv1a64Offset);
}

TEST(Sha256Hex, LowerCaseDigests) {
  struct Case {
    std::string text;
    std::string_view hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::sha256_hex(c.text), c.hex) << c.text.size();
  const std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
  EXPECT_EQ(core::sha256_hex(bytes), core::sha256_hex("abc"));
}

}  // namespace
