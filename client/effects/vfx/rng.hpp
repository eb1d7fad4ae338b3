#pragma once
// The one random source of the visual effects. Every draw advances the shared state, so the order of
// draws across systems and messages decides every value.
#include <cstdint>

namespace brindlemar::client::vfx {

inline constexpr std::uint32_t kVfxRngSeed = 0x6F4A9C3D;

// Resource. A 32-bit linear congruential state with the RXS-M-XS output permutation.
struct VfxRng {
  std::uint32_t state = kVfxRngSeed;

  // A value in [0, 1).
  float next() {
    state = state * 747796405u + 2891336453u;
    const std::uint32_t s = state;
    const std::uint32_t word = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
    const std::uint32_t out = (word >> 22u) ^ word;
    return static_cast<float>(out >> 8u) * 0x1.0p-24f;
  }
};

}  // namespace brindlemar::client::vfx
