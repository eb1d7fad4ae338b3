// The linear resampler: the copy path, block joins, and the sample counts the devices see.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "client/voice/resampler.hpp"

namespace brindlemar::client::voice {
namespace {

TEST(Resampler, StepOneCopiesAndKeepsItsState) {
  Resampler r{1.0, 0.25, 0.5f};
  std::vector<float> out{9.0f};
  const std::vector<float> in{0.1f, -0.2f, 0.3f};
  r.push(in, out);
  EXPECT_EQ(out, (std::vector<float>{9.0f, 0.1f, -0.2f, 0.3f}));
  EXPECT_EQ(r.pos, 0.25);
  EXPECT_EQ(r.last, 0.5f);
}

TEST(Resampler, EmptyBlockDoesNothing) {
  Resampler r = Resampler::between(44100, 48000);
  std::vector<float> out;
  r.push({}, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(r.pos, 1.0);
}

TEST(Resampler, DoublingJoinsBlocksWithoutAJump) {
  Resampler r{0.5, 1.0, 0.0f};
  std::vector<float> ramp(8);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  std::vector<float> out;
  r.push(std::span(ramp).first(4), out);
  r.push(std::span(ramp).subspan(4), out);
  // The first output is the first source sample; then every half step of the ramp.
  ASSERT_GE(out.size(), 14u);
  EXPECT_LE(out.size(), 16u);
  EXPECT_EQ(out[0], 0.0f);
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i] - out[i - 1], 0.5f) << i;
}

TEST(Resampler, BlocksAtTheDeviceRates) {
  struct Case {
    double from, to;
    std::size_t block;
    std::size_t low, high;  // samples per block after the first
  };
  const Case cases[] = {
      {48000, 44100, 960, 881, 882},  // voice to a 44.1 kHz output
      {48000, 48000, 960, 960, 960},
      {44100, 48000, 441, 480, 480},  // a 10 ms microphone block
      {16000, 48000, 160, 480, 480},
  };
  for (const auto& c : cases) {
    Resampler r = Resampler::between(c.from, c.to);
    std::vector<float> block(c.block), out;
    std::size_t total = 0;
    for (int b = 0; b < 50; ++b) {
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(b * c.block + i) / c.from));
      out.clear();
      r.push(block, out);
      total += out.size();
      if (b == 0) continue;
      EXPECT_GE(out.size(), c.low) << c.from << "->" << c.to;
      EXPECT_LE(out.size(), c.high) << c.from << "->" << c.to;
    }
    // One second in gives one second out, less the one source sample the first block starts behind.
    EXPECT_NEAR(static_cast<double>(total), 50.0 * static_cast<double>(c.block) * c.to / c.from, c.to / c.from + 1.0);
  }
}

}  // namespace
}  // namespace brindlemar::client::voice
