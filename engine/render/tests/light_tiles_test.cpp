// Per-tile light lists, without a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/render/gl/light_tiles.hpp"

using namespace engine;
using namespace engine::render;
using namespace engine::render::gl;

namespace {

// Lights one metre wide, five in front of the camera, which reach every tile of a 64 x 64 view.
std::vector<ExtractedLight> lights_of(const std::vector<float>& brightness) {
  std::vector<ExtractedLight> out;
  for (float b : brightness) {
    ExtractedLight l;
    l.position = Vec3(0, 0, -5);
    l.range = 1.0f;
    l.color = Vec3(b);
    out.push_back(l);
  }
  return out;
}

LightTiles bin(const std::vector<ExtractedLight>& lights) {
  PerspectiveProjection p;
  p.aspect_ratio = 1.0f;
  LightTiles tiles;
  bin_lights(lights, Mat4(1.0f), p.clip_from_view(), p.near, p.far, UVec2(64, 64), tiles);
  return tiles;
}

std::set<std::uint32_t> listed(const LightTiles& t, std::size_t tile) {
  const std::uint32_t* words = &t.words[tile * kTileStride];
  return {words + 1, words + 1 + words[0]};
}

}  // namespace

TEST(LightTiles, AFullTileKeepsItsBrightestLightsWhateverTheirOrder) {
  struct Case {
    const char* name;
    std::vector<float> brightness;  // 40 lights: 31 bright (10 + index), 9 dim (1)
  };
  std::vector<float> dim_first(9, 1.0f), bright_first, interleaved;
  for (int i = 0; i < 31; ++i) dim_first.push_back(10.0f + static_cast<float>(i));
  bright_first.assign(dim_first.begin() + 9, dim_first.end());
  bright_first.insert(bright_first.end(), 9, 1.0f);
  for (int i = 0; i < 40; ++i) interleaved.push_back(i % 4 == 1 && i < 36 ? 1.0f : 10.0f + static_cast<float>(i));
  const Case cases[] = {{"dim first", dim_first}, {"bright first", bright_first}, {"interleaved", interleaved}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.brightness.size(), 40u);
    const LightTiles tiles = bin(lights_of(c.brightness));
    ASSERT_EQ(tiles.tiles_x * tiles.tiles_y, 4u);
    std::set<std::uint32_t> bright;
    for (std::uint32_t i = 0; i < 40; ++i)
      if (c.brightness[i] > 1.0f) bright.insert(i);
    ASSERT_EQ(bright.size(), 31u);
    for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(listed(tiles, t), bright) << "tile " << t;
    EXPECT_EQ(tiles.dropped, 4u * 9u);
  }
}

TEST(LightTiles, ATileWithRoomListsEveryLightInOrderAndDropsNone) {
  const LightTiles tiles = bin(lights_of(std::vector<float>(31, 5.0f)));
  for (std::size_t t = 0; t < 4; ++t) {
    const std::uint32_t* words = &tiles.words[t * kTileStride];
    ASSERT_EQ(words[0], 31u);
    for (std::uint32_t k = 0; k < 31; ++k) EXPECT_EQ(words[1 + k], k);
  }
  EXPECT_EQ(tiles.dropped, 0u);
}

TEST(LightTiles, AViewWithMoreLightsThanItHoldsKeepsTheBrightestInListOrder) {
  struct Case {
    const char* name;
    std::vector<float> brightness;
    std::size_t limit;
    std::vector<std::uint32_t> kept;
  };
  const Case cases[] = {
      {"room for all", {3, 1, 2}, 3, {0, 1, 2}},
      {"dimmest go", {1, 5, 3, 5, 2}, 3, {1, 2, 3}},
      {"earlier first among equals", {2, 2, 2, 2}, 2, {0, 1}},
      {"none", {4, 4}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(brightest_lights(lights_of(c.brightness), c.limit), c.kept);
  }
}

TEST(LightTiles, ALightIsListedInTheTilesItsSphereReachesOnly) {
  // Tiles of the 64 x 64 view, row by row from the lower left: 0 1 / 2 3 (bottom / top).
  struct Case {
    const char* name;
    Vec3 position;
    float range;
    std::set<std::size_t> tiles;
  };
  const Case cases[] = {
      {"centred ahead", {0, 0, -5}, 0.5f, {0, 1, 2, 3}},
      {"right half", {1, 0, -5}, 0.5f, {1, 3}},
      {"upper right", {1, 1, -5}, 0.5f, {3}},
      {"lower left", {-1, -1, -5}, 0.5f, {0}},
      {"beside the view", {4, 0, -5}, 0.5f, {}},
      {"behind the camera", {0, 0, 5}, 1.0f, {}},
      {"around the camera", {0, 0, 0}, 1.0f, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractedLight l;
    l.position = c.position;
    l.range = c.range;
    l.color = Vec3(1.0f);
    const LightTiles tiles = bin({l});
    std::set<std::size_t> reached;
    for (std::size_t t = 0; t < 4; ++t)
      if (!listed(tiles, t).empty()) reached.insert(t);
    EXPECT_EQ(reached, c.tiles);
  }
}

TEST(LightTiles, AListedLightReachesTheDepthSlicesItsSphereSpansOnly) {
  // Tile 0's masks; the bit of list place k is 1 << (k - 1).
  auto reaches = [](const LightTiles& t, std::uint32_t bit, float depth) {
    return (t.words[kTileListWords + t.slices.of(depth)] & bit) != 0;
  };
  struct Case {
    const char* name;
    float depth, range;
    std::vector<float> within, beyond;  // view depths
  };
  const Case cases[] = {
      {"mid-distance", 5, 1, {4.01f, 5, 5.99f}, {2, 12}},
      {"far", 40, 2, {38.01f, 41.99f}, {20, 80}},
      {"around the camera", 0.5f, 1, {0, 0.05f, 1.49f}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractedLight l;
    l.position = Vec3(0, 0, -c.depth);
    l.range = c.range;
    l.color = Vec3(1.0f);
    const LightTiles tiles = bin({l});
    ASSERT_EQ(listed(tiles, 0), std::set<std::uint32_t>{0});
    for (float d : c.within) EXPECT_TRUE(reaches(tiles, 1u, d)) << d;
    for (float d : c.beyond) EXPECT_FALSE(reaches(tiles, 1u, d)) << d;
  }
  // A bright far light taking the place of a dim near one in a full tile takes its slices too.
  std::vector<ExtractedLight> lights = lights_of(std::vector<float>(31, 1.0f));
  lights.push_back(lights_of({5.0f})[0]);
  lights.back().position.z = -40.0f;
  const LightTiles full = bin(lights);
  ASSERT_EQ(full.words[1], 31u);
  EXPECT_TRUE(reaches(full, 1u, 40.0f));
  EXPECT_FALSE(reaches(full, 1u, 5.0f));
  EXPECT_TRUE(reaches(full, 2u, 5.0f));
  EXPECT_FALSE(reaches(full, 2u, 40.0f));
}

TEST(LightTiles, BesideATileALightReachesOnlyTheSlicesWhereItsSphereCrossesIntoIt) {
  // A light 4 m wide, 5 m ahead and 1.95 m left of the view's middle: its sphere crosses into the
  // right-hand tiles (1 and 3) only within 0.44 m of its own depth, where it is widest.
  auto reaches = [](const LightTiles& t, std::size_t tile, float depth) {
    const std::uint32_t* words = &t.words[tile * kTileStride];
    return words[0] == 1 && (words[kTileListWords + t.slices.of(depth)] & 1u) != 0;
  };
  ExtractedLight l;
  l.position = Vec3(-1.95f, 0, -5);
  l.range = 2.0f;
  l.color = Vec3(1.0f);
  const LightTiles tiles = bin({l});
  struct Case {
    std::size_t tile;
    float depth;  // view depths in different slices
    bool reached;
  };
  const Case cases[] = {
      {0, 3.05f, true}, {0, 4.0f, true},  {0, 5.0f, true},  {0, 6.95f, true},   // its own side, all through
      {1, 3.05f, false}, {1, 4.0f, false}, {1, 5.0f, true}, {1, 6.95f, false},  // the other side, near its depth
      {3, 5.0f, true},  {3, 6.95f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reaches(tiles, c.tile, c.depth), c.reached) << "tile " << c.tile << " at " << c.depth << " m";
}
