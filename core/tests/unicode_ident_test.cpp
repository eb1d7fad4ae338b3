#include <gtest/gtest.h>

#include "core/unicode_ident.hpp"

TEST(UnicodeIdent, StartAndContinueFollowTheUnicodeProperties) {
  struct Case {
    char32_t c;
    bool start, cont;
  };
  const Case cases[] = {
      {U'a', true, true},        {U'Z', true, true},        {U'_', false, true},       {U'7', false, true},
      {U'-', false, false},      {U' ', false, false},      {U'\u00E9', true, true},   {U'\u4E2D', true, true},
      {U'\u0301', false, true},  {U'\u0663', false, true},  {U'\u00A0', false, false}, {U'\uFEFF', false, false},
      {U'\u2028', false, false}, {U'\U0001F600', false, false}, {U'\U00020000', true, true},
      {0x10FFFF, false, false},  {0x110000, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(core::is_xid_start(k.c), k.start) << std::hex << static_cast<unsigned>(k.c);
    EXPECT_EQ(core::is_xid_continue(k.c), k.cont) << std::hex << static_cast<unsigned>(k.c);
  }
}
