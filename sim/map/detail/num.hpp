#pragma once
// Float helpers for the terrain code. Private stand-ins for the project-wide numeric
// header; they keep its rules (NaN-ignoring min/max, sign(0) = +1, saturating casts).
#include <cmath>
#include <cstdint>
#include <limits>

namespace brindlemar::sim::map_detail {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kEps = 0.000001f;

// sign(0) and sign(-0) count as +1.
inline float sign1(float x) { return x < 0.0f ? -1.0f : 1.0f; }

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

// Saturating float -> u32: NaN gives 0.
inline std::uint32_t sat_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace brindlemar::sim::map_detail
