#pragma once
// The generated XID_Start and XID_Continue ranges behind core/unicode_ident.hpp.
#include <span>

namespace core::detail {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Sorted, disjoint, inclusive.
extern const std::span<const CodeRange> kXidStartRanges;
extern const std::span<const CodeRange> kXidContinueRanges;

}  // namespace core::detail
