/*
 * Interpolates between two quantised poses: each coordinate and angle of the result is the start
 * plus a rounded share of the difference. Sums and differences that may overflow go through
 * unsigned types, where wrapping is defined.
 */
#include "net/views.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindlemar::net {
namespace {

// Nearest integer, halves away from zero; saturated to 32 bits, and 0 for what is not a number.
std::int32_t round_saturated(float x) {
  if (std::isnan(x)) return 0;
  const float r = std::round(x);
  // The bound is 2^31 because the largest 32-bit integer has no exact float; casting a float at or
  // above it would be undefined.
  if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t lerp_coordinate(std::int32_t start, std::int32_t end, float t) {
  const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(end) - static_cast<std::uint32_t>(start));
  return wrapping_add(start, round_saturated(t * static_cast<float>(d)));
}

}  // namespace

NetPose NetPose::lerp(const NetPose& start, const NetPose& end, float t) {
  NetPose p;
  p.x = lerp_coordinate(start.x, end.x, t);
  p.y = lerp_coordinate(start.y, end.y, t);
  p.z = lerp_coordinate(start.z, end.z, t);
  // The 16-bit cast picks the short way round: from 65000 to 200 the plain difference is -64800,
  // which wraps to 736. Half a turn, 32768, becomes -32768.
  const auto yaw_d = static_cast<std::int16_t>(static_cast<std::uint16_t>(end.yaw - start.yaw));
  const std::int32_t yaw_step = std::clamp(round_saturated(t * static_cast<float>(yaw_d)), -32768, 32767);
  p.yaw = static_cast<std::uint16_t>(start.yaw + yaw_step);
  const std::int32_t pitch_d = std::int32_t{end.pitch} - std::int32_t{start.pitch};
  p.pitch = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(wrapping_add(start.pitch, round_saturated(t * static_cast<float>(pitch_d)))));
  return p;
}

}  // namespace brindlemar::net
