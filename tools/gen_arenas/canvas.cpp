#include "tools/gen_arenas/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gen {

void die(const std::string& message) {
  std::fprintf(stderr, "gen-arenas: %s\n", message.c_str());
  std::exit(1);
}

std::int16_t h32(double units) {
  const double v = units * 32.0;
  check(v == std::floor(v) && std::fabs(v) < 32767.0, "height " + std::to_string(units) + " is not a 1/32 step");
  return static_cast<std::int16_t>(v);
}

std::int16_t h32_round(double units) {
  const double v = std::floor(units * 32.0 + 0.5);
  check(std::fabs(v) < 32767.0, "height out of range");
  return static_cast<std::int16_t>(v);
}

void Column::set(const std::vector<Iv>& l) {
  check(l.size() <= iv.size(), "a column holds at most three intervals");
  for (std::size_t i = 0; i < l.size(); ++i) {
    check(l[i].floor < l[i].top, "interval floor below its top");
    if (i > 0) check(l[i - 1].top < l[i].floor, "intervals ascend with gaps");
    iv[i] = l[i];
  }
  n = static_cast<std::uint8_t>(l.size());
}

Shape rect(double x0, double z0, double x1, double z1) {
  return Shape{x0, z0, x1, z1, [](double, double) { return true; }};
}

Shape box(double cx, double cz, double hx, double hz) { return rect(cx - hx, cz - hz, cx + hx, cz + hz); }

Shape disc(double cx, double cz, double r) {
  return Shape{cx - r, cz - r, cx + r, cz + r,
               [=](double x, double z) { return (x - cx) * (x - cx) + (z - cz) * (z - cz) < r * r; }};
}

Shape octagon(double x0, double z0, double x1, double z1, double cut) {
  return Shape{x0, z0, x1, z1, [=](double x, double z) {
                 const double dx = std::min(x - x0, x1 - x);
                 const double dz = std::min(z - z0, z1 - z);
                 return dx + dz >= cut;
               }};
}

Shape operator|(const Shape& a, const Shape& b) {
  return Shape{std::min(a.x0, b.x0), std::min(a.z0, b.z0), std::max(a.x1, b.x1), std::max(a.z1, b.z1),
               [a, b](double x, double z) { return a(x, z) || b(x, z); }};
}

Shape operator&(const Shape& a, const Shape& b) {
  return Shape{std::max(a.x0, b.x0), std::max(a.z0, b.z0), std::min(a.x1, b.x1), std::min(a.z1, b.z1),
               [a, b](double x, double z) { return a(x, z) && b(x, z); }};
}

Shape operator-(const Shape& a, const Shape& b) {
  return Shape{a.x0, a.z0, a.x1, a.z1, [a, b](double x, double z) { return a(x, z) && !b(x, z); }};
}

Canvas::Canvas(int width, int height, double origin_x, double origin_z)
    : w(width), h(height), ox(origin_x), oz(origin_z),
      tiles(static_cast<std::size_t>(width) * height, '#'),
      cols(static_cast<std::size_t>(width) * height * 64) {
  for (Column& c : cols) c.set({Iv{0, kOpen}});
}

int Canvas::col_of(double x) const { return static_cast<int>(std::floor((x - ox) * 0.5)); }
int Canvas::row_of(double z) const { return static_cast<int>(std::floor((z - oz) * 0.5)); }

void Canvas::set_tiles(const Shape& s, char ch) {
  const int c0 = std::max(0, col_of(s.x0) - 1), c1 = std::min(w - 1, col_of(s.x1) + 1);
  const int r0 = std::max(0, row_of(s.z0) - 1), r1 = std::min(h - 1, row_of(s.z1) + 1);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      if (s(tile_x(c), tile_z(r))) tile(c, r) = ch;
}

int Canvas::count(char ch) const { return static_cast<int>(std::count(tiles.begin(), tiles.end(), ch)); }

void Canvas::for_subs(const Shape& s, const std::function<void(int, int, double, double)>& f) {
  const int x0 = std::max(0, static_cast<int>(std::floor((s.x0 - ox) * 4.0)) - 1);
  const int x1 = std::min(w * 8 - 1, static_cast<int>(std::floor((s.x1 - ox) * 4.0)) + 1);
  const int z0 = std::max(0, static_cast<int>(std::floor((s.z0 - oz) * 4.0)) - 1);
  const int z1 = std::min(h * 8 - 1, static_cast<int>(std::floor((s.z1 - oz) * 4.0)) + 1);
  for (int z = z0; z <= z1; ++z)
    for (int x = x0; x <= x1; ++x) {
      const double wx = sub_x(x), wz = sub_z(z);
      if (s(wx, wz)) f(x, z, wx, wz);
    }
}

void Canvas::ground(const Shape& s, double floor) {
  const std::int16_t f = h32(floor);
  for_subs(s, [&](int x, int z, double, double) { col(x, z).set({Iv{f, kOpen}}); });
}

void Canvas::ground_fn(const Shape& s, const std::function<double(double, double)>& floor) {
  for_subs(s, [&](int x, int z, double wx, double wz) { col(x, z).set({Iv{h32_round(floor(wx, wz)), kOpen}}); });
}

void Canvas::roof(const Shape& s, double top) {
  const std::int16_t t = h32(top);
  for_subs(s, [&](int x, int z, double, double) {
    Column& c = col(x, z);
    check(c.n > 0 && c.iv[c.n - 1].floor < t, "roof above the floor");
    c.iv[c.n - 1].top = t;
  });
}

void Canvas::slab(const Shape& s, double lo, double hi) {
  const std::int16_t l = h32(lo), u = h32(hi);
  for_subs(s, [&](int x, int z, double, double) { col(x, z).set(subtract(col(x, z).list(), l, u)); });
}

double Canvas::floor_at(double x, double z) const {
  const int sx = static_cast<int>(std::floor((x - ox) * 4.0));
  const int sz = static_cast<int>(std::floor((z - oz) * 4.0));
  const Column& c = col(sx, sz);
  check(c.n > 0, "no floor at a probed point");
  return c.iv[0].floor / 32.0;
}

std::vector<Iv> subtract(const std::vector<Iv>& list, std::int16_t lo, std::int16_t hi) {
  std::vector<Iv> out;
  for (const Iv& iv : list) {
    if (hi <= iv.floor || lo >= iv.top) {
      out.push_back(iv);
      continue;
    }
    if (iv.floor < lo) out.push_back(Iv{iv.floor, lo});
    if (hi < iv.top) out.push_back(Iv{hi, iv.top});
  }
  return out;
}

std::uint64_t Rng::next() {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace gen
