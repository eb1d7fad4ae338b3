#include "core/unicode_ident.hpp"

#include <algorithm>

#include "core/unicode_ident_tables.hpp"

namespace core {
namespace {

bool in(std::span<const detail::CodeRange> ranges, char32_t c) {
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                   [](char32_t v, const detail::CodeRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace

bool is_xid_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return in(detail::kXidStartRanges, c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return in(detail::kXidContinueRanges, c);
}

}  // namespace core
