#pragma once
// Guards on built-in arena data: a broken check ends the program with its message.
#include <fmt/format.h>

#include <string_view>

#include "engine/base/fatal.hpp"

namespace brindlemar::sim::map_detail {

[[noreturn]] inline void fail(std::string_view message) { engine::fatal_invariant(message); }

inline void require(bool ok, std::string_view message) {
  if (!ok) [[unlikely]]
    fail(message);
}

template <typename A, typename B>
void require_eq(const A& left, const B& right, std::string_view message) {
  if (!(left == right)) [[unlikely]]
    fail(fmt::format("{} (left: {}, right: {})", message, left, right));
}

}  // namespace brindlemar::sim::map_detail
