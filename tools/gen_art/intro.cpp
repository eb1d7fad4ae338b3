// The intro film: 210 numbered frames (7 s at 30 frames per second), 320 x 180. Three element
// lights circle in, meet, and the title comes up; the number is in the file name only.

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/image.hpp"

namespace brindlemar::gen_art {

namespace {

constexpr int kFrames = 210, kWidth = 320, kHeight = 180;
constexpr float kPi = 3.14159265358979f;

Image frame(int n) {
  Image img(kWidth, kHeight, rgb(0.02f, 0.02f, 0.04f));
  const float t = static_cast<float>(n) / 30.0f;  // seconds
  const float cx = kWidth / 2.0f, cy = kHeight / 2.0f - 14.0f;
  // Lights spiral in over the first four seconds.
  const float in = std::clamp(1.0f - t / 4.0f, 0.0f, 1.0f);
  const float fade = std::clamp(t / 0.6f, 0.0f, 1.0f) * std::clamp((7.0f - t) / 0.6f, 0.0f, 1.0f);
  const Rgba colours[3] = {rgb(1.0f, 0.45f, 0.15f), rgb(0.35f, 0.7f, 1.0f), rgb(1.0f, 0.85f, 0.35f)};
  for (int i = 0; i < 3; ++i) {
    const float a = 2.0f * kPi * static_cast<float>(i) / 3.0f + t * 2.2f;
    const float r = 10.0f + 90.0f * in;
    const float x = cx + r * std::cos(a), y = cy + 0.55f * r * std::sin(a);
    for (int k = 1; k <= 6; ++k) {  // trail
      const float b = a - 0.12f * static_cast<float>(k);
      Rgba c = colours[i];
      c.a = static_cast<std::uint8_t>(std::lround(160.0f * fade / static_cast<float>(k + 1)));
      img.fill_disc(cx + r * std::cos(b), cy + 0.55f * r * std::sin(b), 5.0f - 0.5f * static_cast<float>(k), c);
    }
    Rgba c = colours[i];
    c.a = static_cast<std::uint8_t>(std::lround(255.0f * fade));
    img.fill_disc(x, y, 6.0f, c);
  }
  // The meeting flash, then the title.
  if (t > 3.6f) {
    const float f = std::clamp((t - 3.6f) / 0.5f, 0.0f, 1.0f);
    Rgba ring = rgb(1.0f, 0.95f, 0.85f);
    ring.a = static_cast<std::uint8_t>(std::lround(200.0f * (1.0f - f) * fade));
    img.ring(cx, cy, 10.0f + 120.0f * f, 3.0f, ring);
  }
  if (t > 4.0f) {
    const float f = std::clamp((t - 4.0f) / 1.0f, 0.0f, 1.0f) * fade;
    const std::string title = "BRINDLEMAR";
    const int scale = 3;
    Rgba c = rgb(0.95f, 0.92f, 0.85f);
    c.a = static_cast<std::uint8_t>(std::lround(255.0f * f));
    img.text((kWidth - Image::text_width(title, scale)) / 2, static_cast<int>(cy) + 30, title, scale, c);
  }
  return img;
}

}  // namespace

void add_intro_frames(std::vector<OutputFile>& out) {
  for (int n = 0; n < kFrames; ++n) {
    char path[64];
    std::snprintf(path, sizeof path, "video/intro_frames/element-%03d.png", n);
    out.push_back({Tree::DevAssets, path, encode_png(frame(n))});
  }
}

}  // namespace brindlemar::gen_art
