#include "tools/picture_compare/compare.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace brindlemar::tools::picture;

namespace {

Rgb flat(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Rgb p{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) p.data.insert(p.data.end(), {r, g, b});
  return p;
}

// A deterministic texture with structure at every scale the window sees.
Rgb pattern(std::uint32_t w, std::uint32_t h) {
  Rgb p{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto v = static_cast<std::uint8_t>((x * 37 + y * 91 + (x * y) % 13 * 11) % 256);
      p.data.insert(p.data.end(), {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)});
    }
  return p;
}

// The flat-picture SSIM of one channel: the variance terms cancel, the means remain.
double flat_ssim(double a, double b) {
  const double c1 = (0.01 * 255) * (0.01 * 255);
  return (2 * a * b + c1) / (a * a + b * b + c1);
}

}  // namespace

TEST(PictureCompare, SsimAndDifferencesOfKnownPairs) {
  struct Case {
    const char* name;
    Rgb a, b;
    double ssim, mean_abs;
    int max_abs;
    double changed;
  };
  const Rgb textured = pattern(40, 30);
  Rgb brighter = textured;
  for (auto& c : brighter.data) c = static_cast<std::uint8_t>(std::min(255, c + 20));
  const Case cases[] = {
      {"the same picture", textured, textured, 1.0, 0.0, 0, 0.0},
      {"flat, one channel darker", flat(20, 20, 100, 100, 100), flat(20, 20, 60, 100, 100),
       (flat_ssim(100, 60) + 2.0) / 3.0, 40.0 / 3.0, 40, 1.0 / 3.0},
      {"flat, every channel apart", flat(20, 20, 200, 10, 128), flat(20, 20, 10, 200, 128),
       (2 * flat_ssim(200, 10) + 1.0) / 3.0, 380.0 / 3.0, 190, 2.0 / 3.0},
  };
  for (const Case& c : cases) {
    const Difference d = compare(c.a, c.b);
    EXPECT_NEAR(d.ssim, c.ssim, 1e-9) << c.name;
    EXPECT_NEAR(d.mean_abs, c.mean_abs, 1e-9) << c.name;
    EXPECT_EQ(d.max_abs, c.max_abs) << c.name;
    EXPECT_NEAR(d.changed, c.changed, 1e-9) << c.name;
  }
  // Structure kept under a brightness shift scores high but below one, and the order of the two
  // pictures does not matter.
  const Difference shifted = compare(textured, brighter), back = compare(brighter, textured);
  EXPECT_LT(shifted.ssim, 1.0);
  EXPECT_GT(shifted.ssim, 0.8);
  EXPECT_DOUBLE_EQ(shifted.ssim, back.ssim);
}

TEST(PictureCompare, OnlyTheBoxIsCompared) {
  Rgb a = pattern(64, 48), b = a;
  // Change a 10 x 10 patch far from the box.
  for (std::uint32_t y = 30; y < 40; ++y)
    for (std::uint32_t x = 50; x < 60; ++x) b.data[(y * 64 + x) * 3] ^= 0x80;
  EXPECT_LT(compare(a, b).ssim, 1.0);
  const Difference whole = compare(a, b);
  EXPECT_GE(whole.max_x, 50u);
  EXPECT_LT(whole.max_x, 60u);
  EXPECT_GE(whole.max_y, 30u);
  EXPECT_LT(whole.max_y, 40u);
  const Difference inside = compare(a, b, Box{0, 0, 40, 24});
  EXPECT_DOUBLE_EQ(inside.ssim, 1.0);
  EXPECT_EQ(inside.max_abs, 0);
}

TEST(PictureCompare, TheCropSitsOnTheBrightestPatchAndStaysInside) {
  struct Case {
    std::uint32_t x, y;  // where the bright 24 x 24 spot starts
    std::uint32_t size;  // of the crop
    Box crop;
  };
  const Case cases[] = {
      {80, 30, 32, {76, 26, 32, 32}},     // inside
      {0, 0, 32, {0, 0, 32, 32}},         // at a corner: moved in
      {136, 76, 32, {128, 68, 32, 32}},   // at the far corner
      {60, 40, 300, {0, 0, 160, 100}},    // larger than the picture: the picture
  };
  for (const Case& c : cases) {
    Rgb p = flat(160, 100, 30, 30, 30);
    // Thin brighter text elsewhere does not draw the crop away.
    for (std::uint32_t x = 10; x < 150; ++x) p.data[(std::size_t{95} * 160 + x) * 3 + 1] = 255;
    for (std::uint32_t y = c.y; y < c.y + 24; ++y)
      for (std::uint32_t x = c.x; x < c.x + 24; ++x)
        for (int k = 0; k < 3; ++k) p.data[(std::size_t{y} * 160 + x) * 3 + static_cast<std::uint32_t>(k)] = 250;
    const auto [cx, cy] = brightest_patch(p);
    EXPECT_LE(std::abs(static_cast<int>(cx) - static_cast<int>(c.x + 12)), 12) << c.x << "," << c.y;
    EXPECT_LE(std::abs(static_cast<int>(cy) - static_cast<int>(c.y + 12)), 12) << c.x << "," << c.y;
    const Box b = square_around(p, c.x + 12, c.y + 12, c.size);
    EXPECT_EQ(b.x, c.crop.x);
    EXPECT_EQ(b.y, c.crop.y);
    EXPECT_EQ(b.w, c.crop.w);
    EXPECT_EQ(b.h, c.crop.h);
  }
}

TEST(PictureCompare, ACropRepeatsEachPixelZoomTimes) {
  Rgb p = flat(4, 4, 0, 0, 0);
  p.data[(1 * 4 + 2) * 3] = 200;  // red at (2, 1)
  const auto rgba = crop_rgba(p, Box{1, 0, 3, 2}, 2);
  ASSERT_EQ(rgba.size(), std::size_t{6 * 4 * 4});
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      const bool red = x / 2 == 1 && y / 2 == 1;
      EXPECT_EQ(rgba[(y * 6 + x) * 4], red ? 200 : 0) << x << "," << y;
      EXPECT_EQ(rgba[(y * 6 + x) * 4 + 3], 255);
    }
}
