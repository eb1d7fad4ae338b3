#include "tools/gen_arenas/paint.hpp"

#include <string>
#include <tuple>

namespace gen {

std::vector<std::array<int, 2>> nearest_tiles(const Canvas& c, const Shape& s, double cx, double cz, double sx, double sz,
                                              int n) {
  std::vector<std::tuple<double, int, int>> all;
  for (int r = 0; r < c.h; ++r)
    for (int k = 0; k < c.w; ++k) {
      const double x = c.tile_x(k), z = c.tile_z(r);
      if (!s(x, z)) continue;
      const double dx = (x - cx) / sx, dz = (z - cz) / sz;
      all.emplace_back(dx * dx + dz * dz, r, k);
    }
  std::sort(all.begin(), all.end());
  check(static_cast<int>(all.size()) >= n, "shape too small for its tile count");
  std::vector<std::array<int, 2>> out;
  for (int i = 0; i < n; ++i) out.push_back({std::get<2>(all[static_cast<std::size_t>(i)]), std::get<1>(all[static_cast<std::size_t>(i)])});
  return out;
}

}  // namespace gen

namespace gen {

double footprint_floor(const Canvas& c, double x, double z, double y, const std::string& what) {
  const int x0 = static_cast<int>(std::floor((x - 0.45 - c.ox) * 4.0)), x1 = static_cast<int>(std::floor((x + 0.45 - c.ox) * 4.0));
  const int z0 = static_cast<int>(std::floor((z - 0.45 - c.oz) * 4.0)), z1 = static_cast<int>(std::floor((z + 0.45 - c.oz) * 4.0));
  double best = -1e9;
  for (int sz = z0; sz <= z1; ++sz)
    for (int sx = x0; sx <= x1; ++sx) {
      const bool ok = sx >= 0 && sz >= 0 && sx < c.w * 8 && sz < c.h * 8 && c.open(sx / 8, sz / 8) && c.col(sx, sz).n > 0;
      check(ok, what + " at (" + std::to_string(x) + ", " + std::to_string(z) + ") has no floor under its footprint");
      // The interval nearest to y, as the clearance query takes it.
      const Column& col = c.col(sx, sz);
      double floor = 0, dist = 1e18;
      for (int i = 0; i < col.n; ++i) {
        const double f = col.iv[i].floor / 32.0, t = col.iv[i].top == kOpen ? 1e18 : col.iv[i].top / 32.0;
        const double d = std::max({f - y, y - t, 0.0});
        if (d < dist) dist = d, floor = f;
      }
      best = std::max(best, floor);
    }
  return best;
}

}  // namespace gen
