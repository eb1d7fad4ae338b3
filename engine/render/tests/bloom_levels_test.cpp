// How much each bloom level adds, against blending the levels up one onto the next.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/gl/bloom_pass.hpp"

using namespace engine::render;
using namespace engine::render::gl;
using engine::UVec2;

namespace {

// What each level contributes to level 0 when the smallest is blended onto the next larger with
// that level's factor k (keeping 1 - k of itself when energy conserving), that onto the next, and so
// on: the recurrence run with one level lit at a time.
std::vector<float> blended_up(const Bloom& b, std::size_t levels) {
  std::vector<float> out(levels);
  const float max_mip = static_cast<float>(levels - 1);
  const bool energy = b.composite_mode == BloomCompositeMode::EnergyConserving;
  for (std::size_t j = 0; j < levels; ++j) {
    float r = j + 1 == levels ? 1.0f : 0.0f;
    for (std::size_t i = levels - 1; i-- > 0;) {
      const float k = b.mip_blend_factor(static_cast<float>(i), max_mip);
      r = k * r + (energy ? 1.0f - k : 1.0f) * (i == j ? 1.0f : 0.0f);
    }
    out[j] = r;
  }
  return out;
}

}  // namespace

TEST(BloomLevels, EachLevelAddsWhatBlendingLevelByLevelGaveIt) {
  struct Case {
    const char* name;
    BloomCompositeMode mode;
    std::size_t levels;
  };
  const Case cases[] = {
      {"energy conserving, 7 levels", BloomCompositeMode::EnergyConserving, 7},
      {"energy conserving, 4 levels", BloomCompositeMode::EnergyConserving, 4},
      {"additive, 7 levels", BloomCompositeMode::Additive, 7},
      {"one level", BloomCompositeMode::EnergyConserving, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bloom b = Bloom::natural();
    b.composite_mode = c.mode;
    const std::vector<float> got = bloom_level_weights(b, c.levels);
    const std::vector<float> want = blended_up(b, c.levels);
    ASSERT_EQ(got.size(), want.size());
    float sum = 0.0f;
    for (std::size_t j = 0; j < got.size(); ++j) {
      EXPECT_NEAR(got[j], want[j], 1e-6f) << "level " << j;
      sum += got[j];
    }
    if (c.mode == BloomCompositeMode::EnergyConserving) {
      EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
  }
}

TEST(BloomLevels, SmallerLevelsSpreadWider) {
  float last = 0.0f;
  for (std::size_t level = 2; level < 8; ++level) {
    const float sigma = bloom_level_sigma(level);
    EXPECT_GT(sigma, last) << "level " << level;
    // Roughly doubling per level, like the level sizes.
    if (level > 2) {
      EXPECT_NEAR(sigma / last, 2.0f, 0.35f) << "level " << level;
    }
    last = sigma;
  }
}

TEST(BloomLevels, TheLargestLevelIsAQuarterOfALargeViewAndNoSmallerThanItMustBe) {
  struct Case {
    UVec2 view;
    std::uint32_t max_dim;
    UVec2 top;
  };
  const Case cases[] = {
      {{1280, 720}, 512, {320, 180}},   // a quarter of the view
      {{1920, 1080}, 512, {480, 270}},  // a quarter of the view
      {{2560, 1440}, 512, {512, 288}},  // the setting
      {{640, 480}, 512, {320, 240}},    // not below 320
      {{160, 120}, 512, {160, 120}},    // nor larger than the view
      {{160, 120}, 64, {64, 48}},       // nor than the setting
      {{720, 1280}, 512, {180, 320}},   // upright: the larger side counts
  };
  for (const Case& c : cases) {
    const UVec2 got = bloom_top_level(c.view, c.max_dim);
    EXPECT_EQ(got, c.top) << c.view.x << "x" << c.view.y << " under " << c.max_dim << ": " << got.x << "x" << got.y;
  }
}
