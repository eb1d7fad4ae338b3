#pragma once
// The arena canvas: tile characters plus one column of open intervals per 0.25-unit sub-cell.
// Arenas are painted in world units; the canvas keeps heights in the data files' 1/32 units.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gen {

inline constexpr std::int16_t kOpen = 32767;

// Aborts the generator with a message; arena code calls it for broken design rules.
[[noreturn]] void die(const std::string& message);
inline void check(bool ok, const std::string& message) {
  if (!ok) die(message);
}

// World units to 1/32 units; the value must be a multiple of 1/32.
std::int16_t h32(double units);
// World units to 1/32 units, rounded to the nearest step (ramps).
std::int16_t h32_round(double units);

struct Iv {
  std::int16_t floor = 0;
  std::int16_t top = kOpen;
  friend bool operator==(const Iv&, const Iv&) = default;
  friend auto operator<=>(const Iv&, const Iv&) = default;
};

// Open intervals of one sub-cell, ascending with gaps; empty means solid.
struct Column {
  std::uint8_t n = 0;
  std::array<Iv, 3> iv{};

  std::vector<Iv> list() const { return {iv.begin(), iv.begin() + n}; }
  void set(const std::vector<Iv>& l);
  friend bool operator==(const Column& a, const Column& b) { return a.list() == b.list(); }
};

// A region of the x-z plane: a predicate on world points and a box that holds it.
struct Shape {
  double x0 = 0, z0 = 0, x1 = 0, z1 = 0;
  std::function<bool(double, double)> inside;
  bool operator()(double x, double z) const { return x >= x0 && x < x1 && z >= z0 && z < z1 && inside(x, z); }
};

Shape rect(double x0, double z0, double x1, double z1);
// Rect from centre and half sizes.
Shape box(double cx, double cz, double hx, double hz);
Shape disc(double cx, double cz, double r);
// Rect with its four corners cut at 45 degrees by `cut` units.
Shape octagon(double x0, double z0, double x1, double z1, double cut);
Shape operator|(const Shape& a, const Shape& b);
Shape operator&(const Shape& a, const Shape& b);
Shape operator-(const Shape& a, const Shape& b);

struct Canvas {
  int w = 0, h = 0;
  double ox = 0, oz = 0;
  std::vector<char> tiles;
  std::vector<Column> cols;
  std::vector<std::array<int, 2>> lifts;

  Canvas(int width, int height, double origin_x, double origin_z);

  bool inside(int c, int r) const { return c >= 0 && r >= 0 && c < w && r < h; }
  char& tile(int c, int r) { return tiles[static_cast<std::size_t>(r) * w + c]; }
  char tile(int c, int r) const { return inside(c, r) ? tiles[static_cast<std::size_t>(r) * w + c] : '#'; }
  bool open(int c, int r) const { return tile(c, r) != '#'; }
  Column& col(int sx, int sz) { return cols[static_cast<std::size_t>(sz) * w * 8 + sx]; }
  const Column& col(int sx, int sz) const { return cols[static_cast<std::size_t>(sz) * w * 8 + sx]; }

  double tile_x(int c) const { return ox + 2.0 * c + 1.0; }
  double tile_z(int r) const { return oz + 2.0 * r + 1.0; }
  double sub_x(int sx) const { return ox + (sx + 0.5) * 0.25; }
  double sub_z(int sz) const { return oz + (sz + 0.5) * 0.25; }
  int col_of(double x) const;
  int row_of(double z) const;

  // Tiles whose centre lies in the shape.
  void set_tiles(const Shape& s, char ch);
  void wall(const Shape& s) { set_tiles(s, '#'); }
  void floor_tiles(const Shape& s) { set_tiles(s, '.'); }
  int count(char ch) const;

  // Sub-cells whose centre lies in the shape (on any tile).
  void for_subs(const Shape& s, const std::function<void(int, int, double, double)>& f);
  // Column becomes one interval from `floor` to open sky.
  void ground(const Shape& s, double floor);
  // The same with a floor given per point (rounded to 1/32).
  void ground_fn(const Shape& s, const std::function<double(double, double)>& floor);
  // The highest interval ends at `top`.
  void roof(const Shape& s, double top);
  // The solid slab from lo to hi is taken out of the columns (bridges, decks, arches).
  void slab(const Shape& s, double lo, double hi);
  // Tile-wide: floor of the lowest interval under the tile centre (world units).
  double floor_at(double x, double z) const;

  void lift(int c, int r) { lifts.push_back({c, r}); }
};

// Subtracts the closed range [lo, hi] (1/32 units) from a list of open intervals.
std::vector<Iv> subtract(const std::vector<Iv>& list, std::int16_t lo, std::int16_t hi);

// A small fixed PRNG (splitmix64) for deterministic variation.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed) {}
  std::uint64_t next();
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

}  // namespace gen
