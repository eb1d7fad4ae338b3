#include "sim/model/spell.hpp"

#include <algorithm>

namespace brindlemar::sim {
namespace {

std::int32_t level_points(std::int32_t level) {
  if (level <= 10) return 15 * level;
  if (level <= 15) return 10 * level + 50;
  if (level <= 20) return 7 * level + 95;
  return 5 * level + 135;
}

std::int32_t clamp_level(std::uint8_t level) { return std::clamp<std::int32_t>(level, 1, 30); }

}  // namespace

float FatigueCost::at_level(std::uint8_t caster_level) const {
  std::int32_t cost = std::int32_t{base} + level_points(clamp_level(level)) - level_points(clamp_level(caster_level));
  cost = std::max<std::int32_t>(cost, minimum);
  cost = std::clamp<std::int32_t>(cost, 10, 100);
  return static_cast<float>(cost);
}

}  // namespace brindlemar::sim
