#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "sim/rng.hpp"

using brindlemar::sim::SimRng;

TEST(SimRng, SeedingMatchesTheReferenceStates) {
  struct Case {
    std::uint64_t seed;
    std::uint64_t state;
  };
  const Case cases[] = {
      {1578217939, 0x68897bfaf8dd5c49ull},
      {0, 0x1a08ee1184ba6d32ull},
      {42, 0x977afd8015414a94ull},
  };
  for (const auto& c : cases) {
    const SimRng rng = SimRng::from_seed(c.seed);
    EXPECT_EQ(rng.state, c.state) << c.seed;
    EXPECT_EQ(rng.increment, 0x14057b7ef767814full);
    // Closed form of the seeding.
    EXPECT_EQ(rng.state, c.seed * SimRng::kMultiplier + 0x1a08ee1184ba6d32ull) << c.seed;
  }
  EXPECT_EQ(SimRng{}, SimRng::from_seed(1578217939));
}

// Outputs of an independent implementation of PCG32 (XSH RR) from the same states.
TEST(SimRng, NextU32MatchesReferenceOutputs) {
  struct Case {
    std::uint64_t seed;
    std::vector<std::uint32_t> outputs;
  };
  const Case cases[] = {
      {1578217939, {0xd8a08961, 0x118678cd, 0x4709f9b2, 0x9712ee24, 0x6666a993, 0x9638db67}},
      {0, {0xe823a24e, 0x7a7ecbd9, 0x89fd6c06, 0xae646aa8, 0xcd3cf945, 0x6204b303}},
  };
  for (const auto& c : cases) {
    SimRng rng = SimRng::from_seed(c.seed);
    for (std::uint32_t want : c.outputs) EXPECT_EQ(rng.next_u32(), want) << c.seed;
  }
}

TEST(SimRng, BelowAndBetween) {
  const SimRng start = SimRng::from_seed(1578217939);  // first output 0xd8a08961
  struct Case {
    const char* name;
    bool use_between;
    std::uint32_t a, b;
    std::uint32_t want;
    bool draws;
  };
  const Case cases[] = {
      {"percentile roll", false, 100, 0, 0xd8a08961u % 100, true},
      {"one side", false, 1, 0, 0, true},
      {"no values: nothing drawn", false, 0, 0, 0, false},
      {"lo = hi: nothing drawn", true, 5, 5, 5, false},
      {"hi below lo: lo, nothing drawn", true, 9, 3, 9, false},
      {"both ends included", true, 12, 22, 12 + 0xd8a08961u % 11, true},
      {"the whole range does not overflow", true, 0, std::numeric_limits<std::uint32_t>::max(), 0xd8a08961u, true},
  };
  for (const auto& c : cases) {
    SimRng rng = start;
    EXPECT_EQ(c.use_between ? rng.between(c.a, c.b) : rng.below(c.a), c.want) << c.name;
    SimRng once = start;
    if (c.draws) once.next_u32();
    EXPECT_EQ(rng, once) << c.name;
  }
}
