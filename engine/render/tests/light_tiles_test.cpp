// Per-tile light lists, without a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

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
  bin_lights(lights, Mat4(1.0f), p.clip_from_view(), p.near, UVec2(64, 64), tiles);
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
