// The glacier solids as the generator needs them: sampled columns and open halves.
#include <algorithm>
#include <cmath>

#include "tools/gen_arenas/arena.hpp"

namespace gen {

std::optional<Span> buttress_span(double u, double v, double r) {
  if (v + r <= -1.0 || v - r >= 1.0) return std::nullopt;
  const double b = std::max(v - r, -1.0);
  if (std::fabs(u) - r >= 0.625 - 0.375 * b) return std::nullopt;
  const double rise = std::min((b + 1.0) * 5.0, (15.0 * b + 20.0) / 7.0);
  return Span{rise, 5.0};
}

std::array<double, 2> turn_in(double dx, double dz, int q) {
  switch (q & 3) {
    case 0: return {dx, dz};
    case 1: return {-dz, dx};
    case 2: return {-dx, -dz};
    default: return {dz, -dx};
  }
}

std::vector<Iv> buttress_sampled(const std::vector<Iv>& restored, const Buttress& b, double sub_x, double sub_z) {
  const double cx = 2.0 * b.col - 127.0, cz = 2.0 * b.row - 127.0;
  const auto [u, v] = turn_in(sub_x - cx, sub_z - cz, b.turns);
  const auto span = buttress_span(u, v, 0.125);
  if (!span) return restored;
  // Rounded outwards to whole 1/32 steps, so the cut holds the whole solid.
  const auto lo = static_cast<std::int16_t>(std::floor((b.base + span->lo) * 32.0));
  const auto hi = static_cast<std::int16_t>(std::ceil((b.base + span->hi) * 32.0));
  return subtract(restored, lo, hi);
}

bool diagonal_open(int kind, int r, int k) {
  switch (kind) {
    case 9: return r + k > 7;
    case 10: return k < r;
    case 11: return r + k < 8;
    default: return k >= r;
  }
}

}  // namespace gen
