#pragma once
// Debug forms of the values the lab's log lines print.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

inline std::string vec_text(engine::Vec3 v) {
  const auto f = [](float x) { return core::json::write(core::json::Value(x)); };
  return fmt::format("Vec3({}, {}, {})", f(v.x), f(v.y), f(v.z));
}

// "[Resistance { element: 1, percent: 25.0 } 3599.98s, ...]".
inline std::string effects_text(const std::vector<sim::ActiveEffect>& active) {
  std::string out = "[";
  for (std::size_t i = 0; i < active.size(); ++i)
    out += fmt::format("{}{} {:.2f}s", i ? ", " : "", active[i].effect, active[i].remaining);
  return out + "]";
}

}  // namespace brindlemar::client::spell_lab
