#include "sim/rng.hpp"

#include <bit>

namespace brindlemar::sim {

SimRng SimRng::from_seed(std::uint64_t seed) {
  SimRng rng;
  rng.increment = kIncrement;
  rng.state = 0;
  rng.state = rng.state * kMultiplier + rng.increment;
  rng.state += seed;
  rng.state = rng.state * kMultiplier + rng.increment;
  return rng;
}

std::uint32_t SimRng::next_u32() {
  const std::uint64_t old = state;
  state = old * kMultiplier + increment;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
  const auto rot = static_cast<int>(old >> 59);
  return std::rotr(xorshifted, rot);
}

std::uint32_t SimRng::below(std::uint32_t n) {
  if (n == 0) return 0;
  return next_u32() % n;
}

std::uint32_t SimRng::between(std::uint32_t lo, std::uint32_t hi) {
  if (hi <= lo) return lo;
  // In 64 bits: the full u32 range has 2^32 values.
  const std::uint64_t span = std::uint64_t{hi} - lo + 1;
  return lo + static_cast<std::uint32_t>(next_u32() % span);
}

}  // namespace brindlemar::sim
