#include "tools/gen_art/image.hpp"

#include <algorithm>
#include <cmath>

#include <stb_easy_font.h>
#include <stb_image_write.h>

namespace brindlemar::gen_art {

namespace {
std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
}  // namespace

Rgba rgb(float r, float g, float b, float a) { return {to_byte(r), to_byte(g), to_byte(b), to_byte(a)}; }

Rgba mix(Rgba x, Rgba y, float t) {
  auto m = [t](std::uint8_t p, std::uint8_t q) {
    return static_cast<std::uint8_t>(std::lround(static_cast<float>(p) + (static_cast<float>(q) - static_cast<float>(p)) * t));
  };
  return {m(x.r, y.r), m(x.g, y.g), m(x.b, y.b), m(x.a, y.a)};
}

Rgba shade(Rgba c, float k) {
  auto s = [k](std::uint8_t p) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(static_cast<float>(p) * k, 0.0f, 255.0f)));
  };
  return {s(c.r), s(c.g), s(c.b), c.a};
}

Image::Image(int w, int h, Rgba fill) : width(w), height(h), pixels(static_cast<std::size_t>(w * h * 4)) {
  for (int i = 0; i < w * h; ++i) {
    pixels[static_cast<std::size_t>(i * 4 + 0)] = fill.r;
    pixels[static_cast<std::size_t>(i * 4 + 1)] = fill.g;
    pixels[static_cast<std::size_t>(i * 4 + 2)] = fill.b;
    pixels[static_cast<std::size_t>(i * 4 + 3)] = fill.a;
  }
}

Rgba Image::at(int x, int y) const {
  const std::size_t i = static_cast<std::size_t>((y * width + x) * 4);
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

void Image::set(int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const std::size_t i = static_cast<std::size_t>((y * width + x) * 4);
  pixels[i] = c.r;
  pixels[i + 1] = c.g;
  pixels[i + 2] = c.b;
  pixels[i + 3] = c.a;
}

void Image::blend(int x, int y, Rgba c, float coverage) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const float a = std::clamp(coverage, 0.0f, 1.0f) * static_cast<float>(c.a) / 255.0f;
  if (a <= 0.0f) return;
  const Rgba d = at(x, y);
  const float da = static_cast<float>(d.a) / 255.0f;
  const float oa = a + da * (1.0f - a);
  auto ch = [&](std::uint8_t s, std::uint8_t t) {
    if (oa <= 0.0f) return std::uint8_t{0};
    const float v = (static_cast<float>(s) * a + static_cast<float>(t) * da * (1.0f - a)) / oa;
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
  };
  set(x, y, {ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), to_byte(oa)});
}

void Image::fill_rect(int x0, int y0, int x1, int y1, Rgba c) {
  for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) blend(x, y, c);
}

void Image::fill_disc(float cx, float cy, float r, Rgba c) {
  const int x0 = static_cast<int>(std::floor(cx - r - 1.0f)), x1 = static_cast<int>(std::ceil(cx + r + 1.0f));
  const int y0 = static_cast<int>(std::floor(cy - r - 1.0f)), y1 = static_cast<int>(std::ceil(cy + r + 1.0f));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      blend(x, y, c, r + 0.5f - d);
    }
}

void Image::ring(float cx, float cy, float r, float w, Rgba c) {
  const float outer = r + w * 0.5f;
  const int x0 = static_cast<int>(std::floor(cx - outer - 1.0f)), x1 = static_cast<int>(std::ceil(cx + outer + 1.0f));
  const int y0 = static_cast<int>(std::floor(cy - outer - 1.0f)), y1 = static_cast<int>(std::ceil(cy + outer + 1.0f));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      blend(x, y, c, w * 0.5f + 0.5f - std::fabs(d - r));
    }
}

void Image::line(float ax, float ay, float bx, float by, float w, Rgba c) {
  const int x0 = static_cast<int>(std::floor(std::min(ax, bx) - w - 1.0f));
  const int x1 = static_cast<int>(std::ceil(std::max(ax, bx) + w + 1.0f));
  const int y0 = static_cast<int>(std::floor(std::min(ay, by) - w - 1.0f));
  const int y1 = static_cast<int>(std::ceil(std::max(ay, by) + w + 1.0f));
  const float dx = bx - ax, dy = by - ay;
  const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f - ax, py = static_cast<float>(y) + 0.5f - ay;
      const float t = std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f);
      const float d = std::hypot(px - t * dx, py - t * dy);
      blend(x, y, c, w * 0.5f + 0.5f - d);
    }
}

void Image::text(int x, int y, const std::string& s, int scale, Rgba c) {
  // stb_easy_font emits axis-aligned quads of 1-unit strokes; each is scaled up as a block.
  static thread_local std::vector<char> buffer(1 << 16);
  std::string copy = s;
  unsigned char colour[4] = {c.r, c.g, c.b, c.a};
  const int quads = stb_easy_font_print(0.0f, 0.0f, copy.data(), colour, buffer.data(), static_cast<int>(buffer.size()));
  struct Vertex {
    float x, y, z;
    unsigned char c[4];
  };
  const auto* v = reinterpret_cast<const Vertex*>(buffer.data());
  for (int q = 0; q < quads; ++q) {
    const float qx0 = v[q * 4].x, qy0 = v[q * 4].y, qx1 = v[q * 4 + 2].x, qy1 = v[q * 4 + 2].y;
    fill_rect(x + static_cast<int>(qx0) * scale, y + static_cast<int>(qy0) * scale, x + static_cast<int>(qx1) * scale,
              y + static_cast<int>(qy1) * scale, c);
  }
}

int Image::text_width(const std::string& s, int scale) {
  std::string copy = s;
  return stb_easy_font_width(copy.data()) * scale;
}

std::vector<std::uint8_t> encode_png(const Image& image) {
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
        const auto* p = static_cast<const std::uint8_t*>(data);
        o->insert(o->end(), p, p + size);
      },
      &out, image.width, image.height, 4, image.pixels.data(), image.width * 4);
  return out;
}

float hash_noise(int x, int y, std::uint32_t seed) {
  std::uint32_t h = seed * 0x9E3779B1u ^ static_cast<std::uint32_t>(x) * 0x85EBCA77u ^ static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<float>(h >> 8) / 16777216.0f;
}

}  // namespace brindlemar::gen_art
