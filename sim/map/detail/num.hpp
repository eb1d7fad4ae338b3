#pragma once
// Float helpers particular to the terrain code; the general rules live in core/num.hpp.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/num.hpp"

namespace brindlemar::sim::map_detail {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kEps = 0.000001f;

inline bool finite3(float a, float b, float c) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// Index of the cell that holds v (v already scaled to cells). Out-of-range values saturate and a
// NaN lands at the lowest index, so both fall outside every grid instead of into cell 0.
inline std::int32_t cell_index(float v) {
  if (std::isnan(v)) return std::numeric_limits<std::int32_t>::min();
  const float f = std::floor(v);
  if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

}  // namespace brindlemar::sim::map_detail
