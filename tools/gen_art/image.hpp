#pragma once
// RGBA8 images drawn by the generators and encoded as PNG.

#include <cstdint>
#include <string>
#include <vector>

namespace brindlemar::gen_art {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// An sRGB colour from 0-1 components, rounded to bytes.
Rgba rgb(float r, float g, float b, float a = 1.0f);
// Linear blend of two colours, t in [0, 1].
Rgba mix(Rgba x, Rgba y, float t);
// Multiplies the colour channels (not alpha) by k, clamped.
Rgba shade(Rgba c, float k);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major, 4 bytes per pixel, top row first

  Image() = default;
  Image(int w, int h, Rgba fill);

  Rgba at(int x, int y) const;
  void set(int x, int y, Rgba c);
  // Source-over blending of c with its alpha scaled by coverage.
  void blend(int x, int y, Rgba c, float coverage = 1.0f);
  void fill_rect(int x0, int y0, int x1, int y1, Rgba c);  // half-open [x0, x1) x [y0, y1)
  // Antialiased disc and ring (edge coverage from the distance to the boundary).
  void fill_disc(float cx, float cy, float r, Rgba c);
  void ring(float cx, float cy, float r, float width, Rgba c);
  void line(float x0, float y0, float x1, float y1, float width, Rgba c);
  // Text in the built-in bitmap font, scaled by an integer factor.
  void text(int x, int y, const std::string& s, int scale, Rgba c);
  static int text_width(const std::string& s, int scale);
};

// PNG bytes of the image: 8-bit RGBA, fixed compression level, no ancillary chunks.
std::vector<std::uint8_t> encode_png(const Image& image);

// Small deterministic noise in [0, 1) from integer coordinates and a seed.
float hash_noise(int x, int y, std::uint32_t seed);

}  // namespace brindlemar::gen_art
