#pragma once
// SimRng: the single random source of the rules, a PCG32 generator (64-bit LCG state, XSH RR output).
// Every draw happens in the order the fixed step runs, so a seed and the same inputs replay a match.
#include <cstdint>

namespace brindlemar::sim {

struct SimRng {
  static constexpr std::uint64_t kMultiplier = 6364136223846793005ull;
  static constexpr std::uint64_t kIncrement = 0x14057b7ef767814full;
  static constexpr std::uint64_t kDefaultSeed = 1578217939;

  // The default value is the generator seeded with kDefaultSeed.
  std::uint64_t state = 0x68897bfaf8dd5c49ull;
  std::uint64_t increment = kIncrement;

  // The reference PCG32 seeding with the fixed increment.
  static SimRng from_seed(std::uint64_t seed);

  // Output from the state before the step.
  std::uint32_t next_u32();
  // next_u32() % n, with its small bias toward low values. A bound of 0 has no values: it gives 0 and
  // draws nothing.
  std::uint32_t below(std::uint32_t n);
  // lo to hi, both ends included; when hi is not above lo it gives lo and draws nothing.
  std::uint32_t between(std::uint32_t lo, std::uint32_t hi);

  friend bool operator==(const SimRng&, const SimRng&) = default;
};

}  // namespace brindlemar::sim
