// Developer-tree candidate art read by the spell-lab and rune reviews: the Sunfires billboards,
// the Firestreak card, the rune floor glyphs, the Explosion trigger flip-book and the rune pips.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/gltf_builder.hpp"
#include "tools/gen_art/image.hpp"

namespace brindlemar::gen_art {

namespace {

constexpr float kPi = 3.14159265358979f;

// A rectangle in the XY plane facing +Z (a card the camera faces), centred on the origin.
Mesh xy_card(float half_w, float half_h, UvRect uv) {
  Mesh m;
  m.quad({-half_w, -half_h, 0}, {half_w, -half_h, 0}, {half_w, half_h, 0}, {-half_w, half_h, 0}, uv);
  return m;
}

// A rectangle in the XZ plane facing +Y (lying flat), centred on the origin.
Mesh xz_card(float half_w, float half_d, UvRect uv) {
  Mesh m;
  m.quad({-half_w, 0, half_d}, {half_w, 0, half_d}, {half_w, 0, -half_d}, {-half_w, 0, -half_d}, uv);
  return m;
}

// Radial glow: white with alpha falling off, or a tinted core.
Image radial(int size, Rgba colour, float power) {
  Image img(size, size, {colour.r, colour.g, colour.b, 0});
  const float c = static_cast<float>(size - 1) * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float d = std::hypot(static_cast<float>(x) - c, static_cast<float>(y) - c) / c;
      const float a = std::pow(std::max(0.0f, 1.0f - d), power);
      img.set(x, y, {colour.r, colour.g, colour.b, static_cast<std::uint8_t>(std::lround(255.0f * a))});
    }
  return img;
}

Image flare(int size, Rgba colour, int points) {
  Image img = radial(size, colour, 3.0f);
  const float c = static_cast<float>(size) * 0.5f;
  for (int i = 0; i < points; ++i) {
    const float a = static_cast<float>(i) * kPi / static_cast<float>(points);
    const float r = c * 0.95f;
    Rgba ray = colour;
    ray.a = 200;
    img.line(c - r * std::cos(a), c - r * std::sin(a), c + r * std::cos(a), c + r * std::sin(a), 2.0f, ray);
  }
  return img;
}

struct Billboard {
  const char* name;
  float half;
  Image image;
};

std::vector<std::uint8_t> sunfires(const std::vector<Billboard>& boards) {
  GltfBuilder g;
  const int root = g.node({.name = "sunfires"});
  for (const Billboard& b : boards) {
    const int tex = g.texture(g.image_png(b.name, encode_png(b.image)));
    const int mat = g.material({.name = b.name, .base = {1, 1, 1, 1}, .emissive = {1, 0.8f, 0.4f}, .base_texture = tex,
                                .emissive_texture = tex, .blend = true, .double_sided = true});
    const Mesh card = xy_card(b.half, b.half, {0, 0, 1, 1});
    g.add_child(root, g.node({.name = b.name, .mesh = g.mesh(b.name, {{&card, mat}})}));
  }
  g.scene("sunfires", {root});
  return g.glb();
}

// A streak lying in the XZ plane with its bright head towards -Z (the flight direction).
std::vector<std::uint8_t> firestreak(const char* card, float gain) {
  Image img(32, 128, {255, 160, 60, 0});
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 32; ++x) {
      const float along = static_cast<float>(y) / 127.0f;  // 0 at the head (v = 0)
      const float across = std::fabs(static_cast<float>(x) - 15.5f) / 15.5f;
      const float width = 1.0f - 0.75f * along;
      const float a = std::max(0.0f, 1.0f - across / width) * (1.0f - along) * gain;
      const Rgba c = mix(rgb(1.0f, 0.95f, 0.8f), rgb(1.0f, 0.35f, 0.05f), std::min(1.0f, along * 1.6f));
      img.set(x, y, {c.r, c.g, c.b, static_cast<std::uint8_t>(std::lround(255.0f * std::min(a, 1.0f)))});
    }
  GltfBuilder g;
  const int tex = g.texture(g.image_png(std::string(card) + "_base", encode_png(img)));
  const int mat = g.material({.name = card, .base = {1, 1, 1, 1}, .base_texture = tex, .blend = true, .double_sided = true});
  Mesh m;
  m.quad({-0.14f, 0, 0.35f}, {0.14f, 0, 0.35f}, {0.14f, 0, -0.55f}, {-0.14f, 0, -0.55f}, {0, 0, 1, 1});
  const int node = g.node({.name = card, .mesh = g.mesh(card, {{&m, mat}})});
  g.scene("firebolt", {node});
  return g.glb();
}

// ---- rune glyphs ----

using Glyph = std::function<void(Image&, float c, float w, Rgba ink)>;

const std::vector<std::pair<const char*, Glyph>>& glyph_families() {
  static const std::vector<std::pair<const char*, Glyph>> families = {
      {"explosion",
       [](Image& img, float c, float w, Rgba ink) {
         for (int i = 0; i < 8; ++i) {
           const float a = static_cast<float>(i) * kPi / 4.0f;
           img.line(c + 10 * std::cos(a), c + 10 * std::sin(a), c + 38 * std::cos(a), c + 38 * std::sin(a), w, ink);
         }
         img.ring(c, c, 8, w, ink);
       }},
      {"pain",
       [](Image& img, float c, float w, Rgba ink) {
         const float xs[5] = {-30, -15, 0, 15, 30}, ys[5] = {10, -14, 12, -14, 10};
         for (int i = 0; i < 4; ++i) img.line(c + xs[i], c + ys[i], c + xs[i + 1], c + ys[i + 1], w, ink);
       }},
      {"slowplan",
       [](Image& img, float c, float w, Rgba ink) {
         float px = c, py = c;
         for (int i = 1; i <= 60; ++i) {
           const float a = static_cast<float>(i) * 0.2f, r = static_cast<float>(i) * 0.6f;
           const float x = c + r * std::cos(a), y = c + r * std::sin(a);
           img.line(px, py, x, y, w, ink);
           px = x;
           py = y;
         }
       }},
      {"halt",
       [](Image& img, float c, float w, Rgba ink) {
         for (int i = 0; i < 8; ++i) {
           const float a0 = (static_cast<float>(i) + 0.5f) * kPi / 4.0f, a1 = a0 + kPi / 4.0f;
           img.line(c + 30 * std::cos(a0), c + 30 * std::sin(a0), c + 30 * std::cos(a1), c + 30 * std::sin(a1), w, ink);
         }
         img.line(c - 18, c, c + 18, c, w * 1.5f, ink);
       }},
      {"confusion",
       [](Image& img, float c, float w, Rgba ink) {
         for (float side : {-1.0f, 1.0f}) {
           float px = c, py = c;
           for (int i = 1; i <= 40; ++i) {
             const float a = side * static_cast<float>(i) * 0.22f, r = static_cast<float>(i) * 0.8f;
             const float x = c + side * 6 + r * std::cos(a), y = c + r * std::sin(a);
             img.line(px, py, x, y, w, ink);
             px = x;
             py = y;
           }
         }
       }},
      {"bleed",
       [](Image& img, float c, float w, Rgba ink) {
         img.ring(c, c + 8, 16, w, ink);
         img.line(c - 14, c, c, c - 30, w, ink);
         img.line(c + 14, c, c, c - 30, w, ink);
       }},
      {"fatigue",
       [](Image& img, float c, float w, Rgba ink) {
         for (int i = 0; i < 3; ++i) {
           const float y = c - 18 + 16 * static_cast<float>(i);
           img.line(c - 24, y, c, y + 12, w, ink);
           img.line(c, y + 12, c + 24, y, w, ink);
         }
       }},
      {"burn",
       [](Image& img, float c, float w, Rgba ink) {
         for (int i = -1; i <= 1; ++i) {
           const float x = c + 16 * static_cast<float>(i), h = i == 0 ? 34.0f : 22.0f;
           img.line(x - 8, c + 18, x, c + 18 - h, w, ink);
           img.line(x + 8, c + 18, x, c + 18 - h, w, ink);
         }
         img.line(c - 28, c + 20, c + 28, c + 20, w, ink);
       }},
  };
  return families;
}

// Fidelity 01 draws thin lines in one circle, 02 thicker lines and a double ring, 03 adds a soft
// halo and tick marks. White ink, so the team tint shows as it is.
Image glyph_image(const Glyph& draw, int fidelity) {
  Image img(128, 128, {255, 255, 255, 0});
  const float c = 63.5f, w = fidelity == 1 ? 2.0f : 3.5f;
  const Rgba ink = {255, 255, 255, 235};
  if (fidelity == 3) {
    const Image halo = radial(128, {255, 255, 255, 255}, 2.0f);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) img.set(x, y, {255, 255, 255, static_cast<std::uint8_t>(halo.at(x, y).a / 4)});
    for (int i = 0; i < 16; ++i) {
      const float a = static_cast<float>(i) * kPi / 8.0f;
      img.line(c + 54 * std::cos(a), c + 54 * std::sin(a), c + 60 * std::cos(a), c + 60 * std::sin(a), 2.0f, ink);
    }
  }
  img.ring(c, c, 50, w, ink);
  if (fidelity >= 2) img.ring(c, c, 44, w * 0.6f, ink);
  draw(img, c, w, ink);
  return img;
}

std::vector<std::uint8_t> glyph_glb(const std::string& family, const Image& image) {
  GltfBuilder g;
  const std::string name = "FX_RuneGlyph_" + family;
  const int tex = g.texture(g.image_png(name, encode_png(image)));
  const int mat = g.material({.name = name, .base = {1, 1, 1, 0.9f}, .base_texture = tex, .blend = true, .unlit = true});
  const Mesh card = xz_card(0.6f, 0.6f, {0, 0, 1, 1});
  const int node = g.node({.name = name, .mesh = g.mesh(name, {{&card, mat}})});
  g.scene("rune-" + family, {node});
  return g.glb();
}

// ---- the Explosion trigger flip-book: nine cards over a 3 x 3 atlas of 768 x 768 ----

constexpr float kTriggerSizes[9] = {0.91125f, 1.0395f, 1.1745f, 1.31625f, 1.46475f, 1.62f, 1.782f, 1.95075f, 2.12625f};

Image trigger_atlas() {
  Image img(768, 768, {255, 200, 120, 0});
  for (int i = 0; i < 9; ++i) {
    const float t = static_cast<float>(i) / 8.0f;
    const float cx = static_cast<float>(i % 3) * 256.0f + 128.0f, cy = static_cast<float>(i / 3) * 256.0f + 128.0f;
    Rgba core = mix(rgb(1.0f, 0.95f, 0.75f), rgb(0.9f, 0.3f, 0.05f), t);
    core.a = static_cast<std::uint8_t>(std::lround(255.0f * (1.0f - 0.8f * t)));
    img.fill_disc(cx, cy, 30.0f + 60.0f * t, core);
    Rgba ring = rgb(1.0f, 0.6f, 0.2f);
    ring.a = static_cast<std::uint8_t>(std::lround(230.0f * (1.0f - t)));
    img.ring(cx, cy, 50.0f + 70.0f * t, 6.0f + 6.0f * t, ring);
    for (int k = 0; k < 10; ++k) {
      const float a = static_cast<float>(k) * kPi / 5.0f + 0.3f * static_cast<float>(i);
      const float r0 = 40.0f + 60.0f * t, r1 = r0 + 20.0f;
      img.line(cx + r0 * std::cos(a), cy + r0 * std::sin(a), cx + r1 * std::cos(a), cy + r1 * std::sin(a), 3.0f, ring);
    }
  }
  return img;
}

std::vector<std::uint8_t> trigger_glb() {
  GltfBuilder g;
  const int tex = g.texture(g.image_png("RuneExplosion_Atlas", encode_png(trigger_atlas())));
  const int mat = g.material({.name = "RuneExplosion_Flipbook", .base = {1, 1, 1, 1}, .base_texture = tex, .blend = true,
                              .unlit = true});
  std::vector<int> nodes;
  constexpr float kInset = 0.5f / 768.0f;
  for (int i = 0; i < 9; ++i) {
    const float c = static_cast<float>(i % 3), r = static_cast<float>(i / 3);
    // The tile's top row (v minimum) is the card's top edge.
    const UvRect uv{c / 3.0f + kInset, r / 3.0f + kInset, (c + 1.0f) / 3.0f - kInset, (r + 1.0f) / 3.0f - kInset};
    const float h = kTriggerSizes[i] * 0.5f;
    const Mesh card = xy_card(h, h, uv);
    char name[40];
    std::snprintf(name, sizeof name, "SM_RuneExplosion_Frame_%02d", i);
    nodes.push_back(g.node({.name = name, .mesh = g.mesh(name, {{&card, mat}})}));
  }
  g.scene("rune-explosion-trigger", nodes);
  return g.glb();
}

// ---- rune pips: a row of n pips, each 0.0625 square, with one mask repeat per pip ----

Image pip_mask(bool shaded) {
  Image img(128, 128, {255, 255, 255, 0});
  for (int y = 8; y < 120; ++y)
    for (int x = 8; x < 120; ++x) {
      const float d = std::hypot(static_cast<float>(x) - 63.5f, static_cast<float>(y) - 63.5f) / 52.0f;
      const float a = std::clamp((1.0f - d) * 3.0f, 0.0f, 1.0f);
      const auto alpha = static_cast<std::uint8_t>(std::lround(184.0f * a));
      // The shaded variant darkens towards the rim, from 255 at the centre to 112.
      const auto grey = shaded ? static_cast<std::uint8_t>(std::lround(112.0f + 143.0f * std::clamp((1.0f - d) * 1.2f, 0.0f, 1.0f)))
                               : std::uint8_t{255};
      img.set(x, y, {grey, grey, grey, alpha});
    }
  return img;
}

std::vector<std::uint8_t> pips_glb(int n, bool shaded) {
  GltfBuilder g;
  char name[32];
  std::snprintf(name, sizeof name, "FX_RunePips_%d_%s", n, shaded ? "02" : "01");
  const int tex = g.texture(g.image_png(std::string(name) + "_mask", encode_png(pip_mask(shaded))), false);
  const int mat = g.material({.name = name, .base = {1, 1, 1, 1}, .base_texture = tex, .blend = true, .unlit = true});
  const float half_w = 0.0625f * static_cast<float>(n) * 0.5f;
  const Mesh row = xz_card(half_w, 0.03125f, {0, 0, static_cast<float>(n), 1});
  const int node = g.node({.name = name, .mesh = g.mesh(name, {{&row, mat}})});
  g.scene(name, {node});
  return g.glb();
}

}  // namespace

void add_candidates(std::vector<OutputFile>& out) {
  const std::string root = "spell-candidates/";
  out.push_back({Tree::DevAssets, root + "sunfires-fidelity-01/sunfires.glb",
                 sunfires({{"FX_Billboard_Sunfires_Disc", 0.28f, radial(64, rgb(1.0f, 0.95f, 0.8f), 0.6f)},
                           {"FX_Billboard_Sunfires_Glow_A", 0.5f, radial(64, rgb(1.0f, 0.8f, 0.4f), 1.5f)},
                           {"FX_Billboard_Sunfires_Glow_B", 0.75f, radial(64, rgb(1.0f, 0.6f, 0.2f), 2.5f)}})});
  out.push_back({Tree::DevAssets, root + "sunfires-fidelity-02/sunfires.glb",
                 sunfires({{"FX_Billboard_Sunfires_Glow_Main_02", 0.55f, radial(64, rgb(1.0f, 0.85f, 0.5f), 1.2f)},
                           {"FX_Billboard_Sunfires_Glow_Medium_02", 0.36f, radial(64, rgb(1.0f, 0.95f, 0.75f), 0.8f)},
                           {"FX_Billboard_Sunfires_Flare_Small_02", 0.22f, flare(64, rgb(1.0f, 1.0f, 0.9f), 4)}})});
  out.push_back({Tree::DevAssets, root + "firestreak-fidelity-01/firebolt.glb", firestreak("FX_Firestreak_Card_01", 1.0f)});
  out.push_back({Tree::DevAssets, root + "firestreak-fidelity-02/firebolt.glb", firestreak("FX_Firestreak_Card_02", 1.4f)});
  for (int fidelity = 1; fidelity <= 3; ++fidelity)
    for (const auto& [family, draw] : glyph_families())
      out.push_back({Tree::DevAssets, root + "rune-fidelity-0" + std::to_string(fidelity) + "/rune-" + family + ".glb",
                     glyph_glb(family, glyph_image(draw, fidelity))});
  out.push_back({Tree::DevAssets, root + "rune-explosion-trigger-01/rune-explosion-trigger.glb", trigger_glb()});
  for (int shaded = 0; shaded < 2; ++shaded)
    for (int n = 1; n <= 3; ++n)
      out.push_back({Tree::DevAssets, root + "rune-pips-0" + std::to_string(shaded + 1) + "/rune-pips-" + std::to_string(n) + ".glb",
                     pips_glb(n, shaded != 0)});
}

}  // namespace brindlemar::gen_art
