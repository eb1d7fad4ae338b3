// Top-down picture of an arena, one pixel per sub-cell: floors shaded by height, walls dark,
// cliffs outlined, stacked floors striped, lifts and glacier solids tinted, sites marked.
#include "tools/gen_arenas/image.hpp"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "tools/gen_arenas/emit.hpp"

namespace gen {

namespace {

struct Rgb {
  double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

Rgb ramp(double t) {
  static const Rgb stops[] = {{20, 60, 90}, {40, 120, 110}, {140, 160, 90}, {200, 180, 120}, {235, 225, 210}};
  t = std::clamp(t, 0.0, 1.0) * 4.0;
  const int i = std::min(3, static_cast<int>(t));
  return mix(stops[i], stops[i + 1], t - i);
}

const Rgb kTeam[3] = {{224, 72, 79}, {74, 127, 224}, {232, 200, 74}};

struct Image {
  int w, h;
  std::vector<unsigned char> px;
  void put(int x, int y, Rgb c, double alpha = 1.0) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    unsigned char* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
    const Rgb old{double(p[0]), double(p[1]), double(p[2])};
    const Rgb n = mix(old, c, alpha);
    p[0] = static_cast<unsigned char>(std::lround(std::clamp(n.r, 0.0, 255.0)));
    p[1] = static_cast<unsigned char>(std::lround(std::clamp(n.g, 0.0, 255.0)));
    p[2] = static_cast<unsigned char>(std::lround(std::clamp(n.b, 0.0, 255.0)));
  }
};

}  // namespace

std::vector<unsigned char> encode_png(const Arena& a) {
  const Canvas& c = a.canvas;
  Image img{c.w * 8, c.h * 8, std::vector<unsigned char>(static_cast<std::size_t>(c.w) * c.h * 64 * 3, 0)};
  const SolidIndex solids(a);

  double lo = 1e9, hi = -1e9;
  for (int z = 0; z < img.h; ++z)
    for (int x = 0; x < img.w; ++x)
      if (c.open(x / 8, z / 8) && c.col(x, z).n > 0) {
        lo = std::min(lo, c.col(x, z).iv[0].floor / 32.0);
        hi = std::max(hi, c.col(x, z).iv[0].floor / 32.0);
      }
  const double span = std::max(hi - lo, 1.0);
  auto floor_of = [&](int x, int z) -> std::optional<double> {
    if (x < 0 || z < 0 || x >= img.w || z >= img.h || !c.open(x / 8, z / 8) || c.col(x, z).n == 0) return std::nullopt;
    return c.col(x, z).iv[0].floor / 32.0;
  };

  for (int z = 0; z < img.h; ++z) {
    for (int x = 0; x < img.w; ++x) {
      const char t = c.tile(x / 8, z / 8);
      const Column& col = c.col(x, z);
      if (t == '#' || col.n == 0) {
        img.put(x, z, {28, 26, 32});
        continue;
      }
      Rgb px = ramp((col.iv[0].floor / 32.0 - lo) / span);
      if (col.iv[0].top != kOpen && col.n == 1) px = mix(px, {0, 0, 0}, ((x + z) % 2) ? 0.25 : 0.1);
      if (col.n > 1 && (x + z) % 4 == 0) px = mix(ramp((col.iv[col.n - 1].floor / 32.0 - lo) / span), {255, 255, 255}, 0.4);
      if (t == '~') px = mix(px, {40, 110, 220}, 0.55);
      if (t == '!') px = mix(px, {240, 90, 20}, 0.65);
      // Cliffs an actor cannot step up.
      const double f = col.iv[0].floor / 32.0;
      for (auto [dx, dz] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const auto g = floor_of(x + dx, z + dz);
        if (g && std::fabs(*g - f) > 1.1875) px = mix(px, {0, 0, 0}, 0.55);
      }
      img.put(x, z, px);
      if (const Buttress* b = solids.buttress_on(x / 8, z / 8)) {
        const auto [u, v] = turn_in(c.sub_x(x) - (2.0 * b->col - 127.0), c.sub_z(z) - (2.0 * b->row - 127.0), b->turns);
        if (buttress_span(u, v, 0.0)) img.put(x, z, {170, 235, 255}, 0.55 + 0.3 * (1.0 - v) * 0.5);
      }
      if (const Diagonal* d = solids.diagonal_on(x / 8, z / 8))
        if (!diagonal_open(d->kind, z % 8, x % 8)) img.put(x, z, {90, 130, 170}, 0.85);
    }
  }

  for (const auto& [lc, lr] : c.lifts)
    for (int i = 0; i < 8; ++i) {
      img.put(lc * 8 + i, lr * 8 + i, {255, 60, 255});
      img.put(lc * 8 + 7 - i, lr * 8 + i, {255, 60, 255});
      img.put(lc * 8 + i, lr * 8, {255, 60, 255});
      img.put(lc * 8 + i, lr * 8 + 7, {255, 60, 255});
      img.put(lc * 8, lr * 8 + i, {255, 60, 255});
      img.put(lc * 8 + 7, lr * 8 + i, {255, 60, 255});
    }

  auto px_x = [&](double x) { return static_cast<int>(std::floor((x - c.ox) * 4.0)); };
  auto px_z = [&](double z) { return static_cast<int>(std::floor((z - c.oz) * 4.0)); };
  for (const Mark& m : a.marks) {
    const int mx = px_x(m.x), mz = px_z(m.z);
    const Rgb team = m.team >= 0 ? kTeam[m.team] : Rgb{255, 255, 255};
    switch (m.kind) {
      case Mark::Node:
        for (int dz = -5; dz <= 5; ++dz)
          for (int dx = -5; dx <= 5; ++dx)
            img.put(mx + dx, mz + dz, (std::abs(dx) == 5 || std::abs(dz) == 5) ? Rgb{0, 0, 0} : team);
        break;
      case Mark::Spawn:
        for (int i = -5; i <= 5; ++i)
          for (int k : {-5, -4, 4, 5}) {
            img.put(mx + i, mz + k, team);
            img.put(mx + k, mz + i, team);
          }
        break;
      case Mark::Pool:
        for (int dz = -8; dz <= 8; ++dz)
          for (int dx = -8; dx <= 8; ++dx) {
            const double d = std::sqrt(double(dx * dx + dz * dz));
            if (d >= 5.0 && d <= 7.0) img.put(mx + dx, mz + dz, team, 0.9);
            if (d < 2.0) img.put(mx + dx, mz + dz, {255, 255, 255});
          }
        break;
      case Mark::Point:
        for (int dz = -2; dz <= 2; ++dz)
          for (int dx = -2; dx <= 2; ++dx) img.put(mx + dx, mz + dz, std::abs(dx) + std::abs(dz) <= 2 ? team : Rgb{0, 0, 0});
        break;
      case Mark::Torch:
        for (int dz = -2; dz <= 2; ++dz)
          for (int dx = -2; dx <= 2; ++dx) img.put(mx + dx, mz + dz, {255, 150, 30});
        break;
      case Mark::Pose: {
        for (int dz = -2; dz <= 2; ++dz)
          for (int dx = -2; dx <= 2; ++dx) img.put(mx + dx, mz + dz, {0, 255, 255});
        for (int i = 0; i < 14; ++i)
          img.put(mx + static_cast<int>(std::lround(-std::sin(m.yaw) * i)), mz + static_cast<int>(std::lround(-std::cos(m.yaw) * i)),
                  {0, 255, 255});
        break;
      }
    }
  }
  std::vector<unsigned char> png;
  const auto append = [](void* out, void* data, int size) {
    auto* bytes = static_cast<unsigned char*>(data);
    static_cast<std::vector<unsigned char>*>(out)->insert(static_cast<std::vector<unsigned char>*>(out)->end(), bytes,
                                                           bytes + size);
  };
  if (!stbi_write_png_to_func(append, &png, img.w, img.h, 3, img.px.data(), img.w * 3)) png.clear();
  return png;
}

}  // namespace gen
