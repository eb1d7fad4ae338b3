// Developer-tree demo arena textures (the ground repeats 8 times over 60 units, the wall 10 times
// along its length and once up its height) and the lobby backdrop.

#include <cmath>

#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/image.hpp"

namespace brindlemar::gen_art {

namespace {

Image arena_ground() {
  constexpr int kSize = 128, kTile = 32;
  Image img(kSize, kSize, {});
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int tx = x / kTile, ty = y / kTile;
      const bool joint = x % kTile < 2 || y % kTile < 2;
      const float tone = 0.9f + 0.18f * hash_noise(tx, ty, 71) + 0.06f * hash_noise(x / 2, y / 2, 72);
      img.set(x, y, joint ? rgb(0.2f, 0.21f, 0.23f) : shade(rgb(0.33f, 0.35f, 0.38f), tone));
    }
  return img;
}

Image arena_wall() {
  constexpr int kW = 128, kH = 128, kRow = 16, kBrick = 32;
  Image img(kW, kH, {});
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int row = y / kRow, shifted = x + (row % 2) * (kBrick / 2);
      const bool mortar = y % kRow < 2 || shifted % kBrick < 2;
      const float tone = 0.88f + 0.2f * hash_noise(shifted / kBrick, row, 73) + 0.05f * hash_noise(x, y, 74);
      img.set(x, y, mortar ? rgb(0.3f, 0.28f, 0.32f) : shade(rgb(0.5f, 0.46f, 0.54f), tone));
    }
  return img;
}

// The lobby's backdrop, tinted with the player's team colour by the lobby screen: neutral grey, a
// soft glow behind the panels and a row of arches along the bottom, dark enough for light text.
Image lobby_backdrop() {
  constexpr int kW = 640, kH = 360;
  Image img(kW, kH, {});
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / kW, v = (static_cast<float>(y) + 0.5f) / kH;
      const float dx = (u - 0.5f) * 1.6f, dy = v - 0.42f;
      float tone = 0.2f + 0.14f * std::exp(-(dx * dx + dy * dy) * 4.0f) + 0.02f * hash_noise(x / 3, y / 3, 81);
      // Arches 80 px wide on piers, their crowns 70 px above the bottom.
      const float ax = std::fmod(static_cast<float>(x), 80.0f) - 40.0f;
      const float from_bottom = static_cast<float>(kH - y);
      const bool opening = std::fabs(ax) < 30.0f && from_bottom < 40.0f + std::sqrt(900.0f - ax * ax);
      if (from_bottom < 76.0f && !opening) tone *= 0.55f;
      img.set(x, y, rgb(tone, tone, tone));
    }
  return img;
}

}  // namespace

void add_textures(std::vector<OutputFile>& out) {
  out.push_back({Tree::DevAssets, "textures/arena_ground.png", encode_png(arena_ground())});
  out.push_back({Tree::DevAssets, "textures/arena_wall.png", encode_png(arena_wall())});
  out.push_back({Tree::Assets, "ui/lobby_backdrop.png", encode_png(lobby_backdrop())});
}

}  // namespace brindlemar::gen_art
