#pragma once
// Painting helpers shared by the arena layouts: ramps, stairs, raised blocks, parapets.
#include <algorithm>
#include <cmath>

#include "tools/gen_arenas/arena.hpp"

namespace gen {

// Floor rising linearly from height ha at z = za to hb at z = zb (clamped beyond), over s.
inline void ramp_z(Canvas& c, const Shape& s, double za, double ha, double zb, double hb) {
  c.ground_fn(s, [=](double, double z) { return ha + (hb - ha) * std::clamp((z - za) / (zb - za), 0.0, 1.0); });
}
inline void ramp_x(Canvas& c, const Shape& s, double xa, double ha, double xb, double hb) {
  c.ground_fn(s, [=](double x, double) { return ha + (hb - ha) * std::clamp((x - xa) / (xb - xa), 0.0, 1.0); });
}

// Steps of `rise` every `run` units from height ha at z = za towards zb.
inline void stairs_z(Canvas& c, const Shape& s, double za, double ha, double zb, double rise, double run) {
  const double dir = zb > za ? 1.0 : -1.0;
  c.ground_fn(s, [=](double, double z) {
    const double d = std::clamp((z - za) * dir, 0.0, std::fabs(zb - za) - 1e-9);
    return ha + rise * std::floor(d / run);
  });
}
inline void stairs_x(Canvas& c, const Shape& s, double xa, double ha, double xb, double rise, double run) {
  const double dir = xb > xa ? 1.0 : -1.0;
  c.ground_fn(s, [=](double x, double) {
    const double d = std::clamp((x - xa) * dir, 0.0, std::fabs(xb - xa) - 1e-9);
    return ha + rise * std::floor(d / run);
  });
}

// Opens the tiles of s as floor at height h.
inline void level(Canvas& c, const Shape& s, double h, char ch = '.') {
  c.set_tiles(s, ch);
  c.ground(s, h);
}

// Mirror of a shape about the vertical plane x = axis.
inline Shape mirror_x(const Shape& s, double axis) {
  return Shape{2 * axis - s.x1, s.z0, 2 * axis - s.x0, s.z1, [s, axis](double x, double z) { return s(2 * axis - x, z); }};
}

// The n tiles of the shape nearest to (cx, cz) under a stretched distance, ties by row then
// column: a tidy blob of exactly n tiles.
std::vector<std::array<int, 2>> nearest_tiles(const Canvas& c, const Shape& s, double cx, double cz, double sx, double sz,
                                              int n);

}  // namespace gen

namespace gen {

// The highest floor under an actor's 0.45 footprint at (x, z), as the site rule finds it when
// probing from height y; dies when part of the footprint has no floor.
double footprint_floor(const Canvas& c, double x, double z, double y, const std::string& what);

}  // namespace gen
