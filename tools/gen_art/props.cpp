// Arena props: the levitator, the pool marker and the nexus, and the floor plate textures.

#include <cmath>

#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/image.hpp"
#include "tools/gen_art/palette.hpp"
#include "tools/gen_art/static_model.hpp"

namespace brindlemar::gen_art {

namespace {

constexpr float kPi = 3.14159265358979f;

glm::vec3 lin(float r, float g, float b) { return srgb_to_linear(glm::vec3(r, g, b)); }

// A lift column on one 2 x 2 tile: a stone pad with a glowing disc and rings rising above it.
std::vector<std::uint8_t> levitator() {
  Mesh stone, light;
  stone.append(prism(8, 0.97f, 0.9f, 0.12f, {}, kPi / 8.0f));
  for (int i = 0; i < 4; ++i) {
    const float a = kPi / 4.0f + static_cast<float>(i) * kPi / 2.0f;
    const glm::vec3 at{0.78f * std::cos(a), 0.12f, 0.78f * std::sin(a)};
    stone.append(prism(4, 0.09f, 0.07f, 0.55f, {}, kPi / 4.0f), trs(at));
    light.append(bipyramid(4, 0.07f, 0.2f, 0.1f), trs(at + glm::vec3(0, 0.58f, 0)));
  }
  light.append(prism(8, 0.72f, 0.72f, 0.02f, {}, kPi / 8.0f), trs({0, 0.12f, 0}));
  const float heights[3] = {0.9f, 1.75f, 2.6f};
  for (int i = 0; i < 3; ++i)
    light.append(ring(24, 0.72f - 0.08f * static_cast<float>(i), 0.035f, 0.02f), trs({0, heights[i], 0}));
  return static_glb("levitator", {{solid("Levitator_Stone", lin(0.42f, 0.43f, 0.47f)), stone},
                                  {glow("Levitator_Glow", lin(0.35f, 0.9f, 1.0f)), light}});
}

// A pool marker: a stone basin with a glowing pool and a floating crystal. Its TEAM_Pool_
// materials turn orange in the match.
std::vector<std::uint8_t> earthnode_source() {
  Mesh stone, water, crystal;
  stone.append(prism(10, 1.15f, 1.05f, 0.3f));
  for (int i = 0; i < 3; ++i) {
    const float a = static_cast<float>(i) * 2.0f * kPi / 3.0f + 0.3f;
    stone.append(prism(5, 0.14f, 0.08f, 0.8f), trs({1.25f * std::cos(a), 0.0f, 1.25f * std::sin(a)}, {0, 0, 6.0f}));
  }
  water.append(prism(10, 0.92f, 0.92f, 0.05f), trs({0, 0.26f, 0}));
  crystal.append(bipyramid(6, 0.3f, 1.1f, 0.5f), trs({0, 0.8f, 0}));
  crystal.append(ring(16, 0.5f, 0.025f, 0.025f), trs({0, 1.3f, 0}, {0, 0, 14.0f}));
  return static_glb("earthnode_source",
                    {{solid("Pool_Stone", lin(0.38f, 0.33f, 0.28f)), stone},
                     {glow("TEAM_Pool_Water", lin(1.0f, 0.55f, 0.2f)), water},
                     {glow("TEAM_Pool_Crystal", lin(1.0f, 0.62f, 0.3f)), crystal}});
}

// A team's nexus: a stepped pedestal under a tall crystal, three shrine braziers on the lower
// step. TEAM_Crystal takes the team colour, TEAM_Shrine_ the shrine orange.
std::vector<std::uint8_t> nexus_source() {
  Mesh stone, crystal, flame;
  stone.append(prism(6, 1.45f, 1.35f, 0.25f, {}, kPi / 6.0f));
  stone.append(prism(6, 1.0f, 0.88f, 0.3f, {}, kPi / 6.0f), trs({0, 0.25f, 0}));
  stone.append(prism(6, 0.4f, 0.3f, 0.45f, {}, kPi / 6.0f), trs({0, 0.55f, 0}));
  crystal.append(bipyramid(6, 0.42f, 1.9f, 0.65f), trs({0, 1.05f, 0}));
  crystal.append(ring(24, 0.75f, 0.03f, 0.03f), trs({0, 1.75f, 0}, {10.0f, 0, 0}));
  for (int i = 0; i < 3; ++i) {
    const float a = static_cast<float>(i) * 2.0f * kPi / 3.0f + kPi / 2.0f;
    const glm::vec3 at{1.18f * std::cos(a), 0.25f, 1.18f * std::sin(a)};
    stone.append(prism(6, 0.1f, 0.17f, 0.16f), trs(at));
    flame.append(bipyramid(5, 0.11f, 0.36f, 0.1f), trs(at + glm::vec3(0, 0.13f, 0)));
  }
  return static_glb("nexus_source", {{solid("Nexus_Stone", lin(0.36f, 0.36f, 0.4f)), stone},
                                     {glow("TEAM_Crystal", lin(0.85f, 0.9f, 1.0f)), crystal},
                                     {glow("TEAM_Shrine_Flame", lin(1.0f, 0.5f, 0.12f)), flame}});
}

// Flagstones under a ring of amber runes; the plate is 4 x 4 units.
Image earthnode_floor() {
  constexpr int kSize = 256;
  Image img(kSize, kSize, rgb(0.3f, 0.27f, 0.24f));
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const bool mortar = (x % 64) < 3 || ((y + ((x / 64) % 2) * 32) % 64) < 3;
      const float n = 0.9f + 0.2f * hash_noise(x / 4, y / 4, 11);
      img.set(x, y, mortar ? rgb(0.16f, 0.14f, 0.12f) : shade(rgb(0.42f, 0.38f, 0.33f), n));
    }
  const float c = kSize / 2.0f;
  img.ring(c, c, 100.0f, 6.0f, rgb(0.95f, 0.55f, 0.18f));
  img.ring(c, c, 84.0f, 2.5f, rgb(0.95f, 0.55f, 0.18f));
  for (int i = 0; i < 12; ++i) {
    const float a = static_cast<float>(i) * kPi / 6.0f;
    const float x = c + 92.0f * std::cos(a), y = c + 92.0f * std::sin(a);
    img.line(x - 4.0f * std::sin(a), y + 4.0f * std::cos(a), x + 4.0f * std::sin(a), y - 4.0f * std::cos(a), 2.5f,
             rgb(1.0f, 0.7f, 0.3f));
  }
  return img;
}

// Dark stone with concentric rune circles; shown lit and through emission on 6 x 6 units.
Image nexus_floor() {
  constexpr int kSize = 256;
  Image img(kSize, kSize, rgb(0.14f, 0.14f, 0.17f));
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      img.set(x, y, shade(rgb(0.17f, 0.17f, 0.2f), 0.85f + 0.25f * hash_noise(x / 8, y / 8, 12)));
  const float c = kSize / 2.0f;
  const Rgba line = rgb(0.85f, 0.88f, 0.95f);
  for (float r : {120.0f, 104.0f, 60.0f, 30.0f}) img.ring(c, c, r, r > 100.0f ? 3.0f : 2.0f, line);
  for (int i = 0; i < 6; ++i) {
    const float a0 = static_cast<float>(i) * kPi / 3.0f, a1 = a0 + kPi / 3.0f;
    img.line(c + 104.0f * std::cos(a0), c + 104.0f * std::sin(a0), c + 104.0f * std::cos(a1), c + 104.0f * std::sin(a1),
             2.0f, line);
    img.line(c + 30.0f * std::cos(a0), c + 30.0f * std::sin(a0), c + 104.0f * std::cos(a0), c + 104.0f * std::sin(a0),
             1.5f, line);
    const float ax = c + 112.0f * std::cos(a0 + kPi / 6.0f), ay = c + 112.0f * std::sin(a0 + kPi / 6.0f);
    img.fill_disc(ax, ay, 4.0f, line);
  }
  return img;
}

}  // namespace

void add_props(std::vector<OutputFile>& out) {
  out.push_back({Tree::Assets, "models/props/levitator.glb", levitator()});
  out.push_back({Tree::Assets, "models/props/earthnode_source.glb", earthnode_source()});
  out.push_back({Tree::Assets, "models/props/nexus_source.glb", nexus_source()});
  out.push_back({Tree::Assets, "models/props/earthnode_floor.png", encode_png(earthnode_floor())});
  out.push_back({Tree::Assets, "models/props/nexus_floor.png", encode_png(nexus_floor())});
}

}  // namespace brindlemar::gen_art
