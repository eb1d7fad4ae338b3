// The Ruins: a broad field of broken walls, colonnades and old foundations. Red camps under the
// west rampart, Blue under the east one, Yellow below the north terrace; each rampart has its
// lift. The middle holds the sunken court with its two lifts out, ringed by a terrace and ruined
// towers that lifts climb; a small pond lies in the south. Houses, stumps and mounds are strewn
// from fixed seeds.
#include <fmt/format.h>

#include "tools/gen_arenas/balance.hpp"
#include "tools/gen_arenas/paint.hpp"

namespace gen {

namespace {

struct Xz {
  double x, z;
};

const Xz kNodes[3] = {{-109, 13}, {109, 19}, {-3, -101}};
const Xz kSpawns[3] = {{-111, 13}, {111, 19}, {-3, -103}};
const Xz kPoints[3][5] = {
    {{-91, -7}, {-73, 17}, {-39, 61}, {-19, 13}, {3, 43}},
    {{93, 35}, {73, -3}, {51, 73}, {15, 9}, {29, 29}},
    {{17, -85}, {-3, -49}, {9, -25}, {-27, -39}, {9, 9}},
};
struct PoolAt {
  double x, z;
  int team;
};
const PoolAt kPools[] = {{-4, -8, -1},  {-32, 12, -1}, {26, -4, -1}, {-60, 20, -1}, {56, 24, -1},
                         {4, -36, -1},  {6, 70, -1},   {34, 54, -1}, {-38, 64, -1}, {-42, -34, -1},
                         {46, -28, -1}, {-86, 14, 0},  {-4, -78, 2}, {86, 20, 1}};
// Lift tiles with the floor their props stand on.
struct Lift {
  int col, row;
  double floor;
};
const Lift kLifts[] = {{58, 6, 0},   {58, 47, 0},  {30, 58, 2},  {49, 62, 2}, {50, 62, 2}, {66, 62, 2},
                       {67, 62, 2},  {2, 66, 0},   {55, 66, -4}, {61, 66, -4}, {87, 67, 2}, {117, 69, 0},
                       {74, 72, 5},  {75, 72, 5},  {24, 79, 2},  {49, 80, 5}, {50, 80, 5}};

constexpr double kRampart = 6.0;

void ground_and_edges(Canvas& c) {
  level(c, octagon(-116, -116, 118, 114, 40), 0);
  // Ramparts at the three edges, with stairs up at their ends.
  level(c, rect(-120, -14, -116, 34), kRampart);                  // west, over Red
  level(c, rect(-38, -120, 38, -108), kRampart);                  // north, over Yellow
  level(c, rect(116, 2, 118, 38), kRampart);                      // east, over Blue
  stairs_x(c, rect(-116, 28, -104, 34), -104, 0, -116, 0.5, 1.0);
  stairs_x(c, rect(-116, -14, -104, -8), -104, 0, -116, 0.5, 1.0);
  stairs_z(c, rect(-38, -108, -30, -96), -96, 0, -108, 0.5, 1.0);
  stairs_z(c, rect(30, -108, 38, -96), -96, 0, -108, 0.5, 1.0);
  stairs_z(c, rect(116, 38, 118, 50), 50, 0, 38, 0.5, 1.0);
  stairs_z(c, rect(116, -10, 118, 2), -10, 0, 2, 0.5, 1.0);
}

void middle(Canvas& c) {
  // The sunken court and the terrace around it, with a stair out of the court's south side.
  level(c, rect(-26, 2, 20, 28), 2.0);
  level(c, rect(-10, 8, 4, 20), -4.0);
  stairs_z(c, rect(-6, 20, -2, 28), 20, -4.0, 28, 0.5, 0.75);
  c.wall(rect(-8, 20, -6, 28) | rect(-2, 20, 0, 28));
  // Ramps from the field up to the terrace.
  ramp_z(c, rect(-26, 28, -20, 36), 36, 0, 28, 2.0);
  ramp_z(c, rect(14, 28, 20, 36), 36, 0, 28, 2.0);
  ramp_x(c, rect(-34, 10, -26, 16), -34, 0, -26, 2.0);
  ramp_x(c, rect(20, 10, 28, 16), 28, 0, 20, 2.0);
  // Ruined towers on the terrace's north edge, climbed by its lifts.
  level(c, rect(-24, -4, -16, 4), 6.0);
  level(c, rect(10, -4, 18, 4), 6.0);
  c.ground(rect(-26, 2, 20, 4) - rect(-24, -4, -16, 4) - rect(10, -4, 18, 4), 2.0);
}

void lift_towers(Canvas& c) {
  // Each lift stands beside something high it lifts onto.
  level(c, rect(-2, -30, 4, -20), 6.0);  // by the lift before Yellow's camp
  level(c, rect(-66, -10, -52, 4), 2.0);
  level(c, rect(-66, -6, -60, 2), 6.0);
  ramp_x(c, rect(-52, -10, -44, -4), -44, 0, -52, 2.0);
  level(c, rect(-78, 32, -64, 46), 2.0);
  level(c, rect(-78, 36, -72, 44), 6.0);
  ramp_z(c, rect(-70, 46, -64, 54), 54, 0, 46, 2.0);
  level(c, rect(48, 8, 62, 22), 2.0);
  level(c, rect(56, 10, 62, 18), 6.0);
  ramp_x(c, rect(40, 14, 48, 20), 40, 0, 48, 2.0);
  level(c, rect(24, 22, 36, 34), 5.0);
  level(c, rect(26, 14, 34, 24), 9.0);
  ramp_z(c, rect(24, 34, 30, 46), 46, 0, 34, 5.0);
  level(c, rect(-28, 32, -12, 42), 5.0);
  level(c, rect(-24, 42, -16, 50), 9.0);
  ramp_x(c, rect(-12, 34, 0, 40), 0, 0, -12, 5.0);
  for (const Lift& l : kLifts) c.ground(rect(c.tile_x(l.col) - 1, c.tile_z(l.row) - 1, c.tile_x(l.col) + 1, c.tile_z(l.row) + 1), l.floor);
}

void camps(Canvas& c) {
  // Low ruined walls around each camp, open towards the field.
  c.wall(rect(-104, -22, -88, -20) | rect(-104, 44, -88, 46));
  c.wall(rect(92, -12, 108, -10) | rect(92, 50, 108, 52));
  c.wall(rect(-30, -96, -26, -80) | rect(22, -96, 26, -80));
  for (const Xz& n : kNodes) c.ground(box(n.x, n.z, 1.5, 1.5), 0.25);
  // Foundations carrying the home pools.
  c.ground(box(-86, 14, 4, 4), 1.0);
  c.ground(box(86, 20, 4, 4), 1.0);
  c.ground(box(-4, -78, 4, 4), 1.0);
  c.ground(box(34, 54, 5, 5) | box(-38, 64, 5, 5), 1.0);
}

void pond(Canvas& c) {
  for (const auto& [k, r] : nearest_tiles(c, rect(-20, 76, 30, 100), 6, 86, 1.3, 1.0, 17)) {
    c.tile(k, r) = '~';
    c.ground(rect(c.tile_x(k) - 1, c.tile_z(r) - 1, c.tile_x(k) + 1, c.tile_z(r) + 1), -0.5);
  }
}

bool near_site(const Canvas& c, int k, int r, int pad) {
  auto near = [&](double x, double z, int d) { return std::abs(c.col_of(x) - k) <= d && std::abs(c.row_of(z) - r) <= d; };
  for (int t = 0; t < 3; ++t) {
    if (near(kNodes[t].x, kNodes[t].z, 4 + pad) || near(kSpawns[t].x, kSpawns[t].z, 6 + pad)) return true;
    for (const Xz& p : kPoints[t])
      if (near(p.x, p.z, 1 + pad)) return true;
  }
  for (const PoolAt& p : kPools)
    if (near(p.x, p.z, 3 + pad)) return true;
  for (const Lift& l : kLifts)
    if (std::abs(l.col - k) <= 1 + pad && std::abs(l.row - r) <= 1 + pad) return true;
  return false;
}

// Plain flat floor at ground level, clear of sites, over a tile and its eight neighbours.
bool free_ground(const Canvas& c, int k, int r) {
  for (int dr = -1; dr <= 1; ++dr)
    for (int dk = -1; dk <= 1; ++dk) {
      const int kk = k + dk, rr = r + dr;
      if (!c.inside(kk, rr) || c.tile(kk, rr) != '.' || near_site(c, kk, rr, 1)) return false;
      for (int i = 0; i < 64; i += 9) {
        const Column& col = c.col(8 * kk + i % 8, 8 * rr + i / 8);
        if (col.n != 1 || col.iv[0].floor != 0 || col.iv[0].top != kOpen) return false;
      }
    }
  return true;
}

// Plain floor at ground level, clear of sites: houses may stand one tile apart.
bool plain_ground(const Canvas& c, int k, int r) {
  if (!c.inside(k, r) || c.tile(k, r) != '.' || near_site(c, k, r, 1)) return false;
  const Column& col = c.col(8 * k + 4, 8 * r + 4);
  return col.n == 1 && col.iv[0].floor == 0 && col.iv[0].top == kOpen;
}

// Ruined houses: wall outlines with doors and collapsed stretches, some on a raised floor.
void houses(Canvas& c, int count, std::uint64_t seed) {
  Rng rng(seed);
  int placed = 0;
  for (int attempt = 0; attempt < count * 60 && placed < count; ++attempt) {
    const int w = 4 + rng.below(6), h = 4 + rng.below(5);
    const int k0 = 2 + rng.below(c.w - w - 4), r0 = 2 + rng.below(c.h - h - 4);
    bool ok = true;
    for (int r = r0 - 1; r <= r0 + h && ok; ++r)
      for (int k = k0 - 1; k <= k0 + w && ok; ++k) ok = plain_ground(c, k, r);
    if (!ok) continue;
    // The outline, walked round; each side loses a door and maybe a fallen stretch.
    std::vector<std::array<int, 2>> ring;
    for (int k = k0; k < k0 + w; ++k) ring.push_back({k, r0});
    for (int r = r0 + 1; r < r0 + h; ++r) ring.push_back({k0 + w - 1, r});
    for (int k = k0 + w - 2; k >= k0; --k) ring.push_back({k, r0 + h - 1});
    for (int r = r0 + h - 2; r > r0; --r) ring.push_back({k0, r});
    std::vector<bool> standing(ring.size(), true);
    const int n = static_cast<int>(ring.size());
    for (int gaps = 2 + rng.below(3); gaps > 0; --gaps) {
      const int at = rng.below(n), len = 1 + rng.below(3);
      for (int i = 0; i < len; ++i) standing[static_cast<std::size_t>((at + i) % n)] = false;
    }
    // A door in the middle of the south side, so no house is closed when its gaps all fall
    // on corners.
    standing[static_cast<std::size_t>(w + h - 2 + w / 2)] = false;
    if (rng.below(3) == 0) c.ground(rect(c.tile_x(k0 + 1) - 1, c.tile_z(r0 + 1) - 1, c.tile_x(k0 + w - 2) + 1, c.tile_z(r0 + h - 2) + 1), 0.5);
    for (int i = 0; i < n; ++i)
      if (standing[static_cast<std::size_t>(i)]) c.tile(ring[static_cast<std::size_t>(i)][0], ring[static_cast<std::size_t>(i)][1]) = '#';
    ++placed;
  }
}

// Stumps of fallen towers, `size` to `size` + 1 tiles square; the big ones lose their corners.
void stumps(Canvas& c, int count, int size, std::uint64_t seed) {
  Rng rng(seed);
  int placed = 0;
  for (int attempt = 0; attempt < count * 60 && placed < count; ++attempt) {
    const int w = size + rng.below(2), h = size + rng.below(2);
    const int k0 = 2 + rng.below(c.w - w - 4), r0 = 2 + rng.below(c.h - h - 4);
    bool ok = true;
    for (int r = r0 - 1; r <= r0 + h && ok; ++r)
      for (int k = k0 - 1; k <= k0 + w && ok; ++k) ok = free_ground(c, k, r);
    if (!ok) continue;
    for (int r = r0; r < r0 + h; ++r)
      for (int k = k0; k < k0 + w; ++k) {
        const bool corner = (r == r0 || r == r0 + h - 1) && (k == k0 || k == k0 + w - 1);
        if (!(corner && size > 3)) c.tile(k, r) = '#';
      }
    ++placed;
  }
}

// The four great halls, one in each quarter: an outline with two doors per side and a row of
// piers down the middle.
void halls(Canvas& c) {
  for (const auto& [x0, z0] : {std::pair{-86.0, -80.0}, std::pair{52.0, -80.0}, std::pair{-86.0, 62.0}, std::pair{52.0, 62.0}}) {
    const double x1 = x0 + 30, z1 = z0 + 20;
    const Shape outline = rect(x0, z0, x1, z1) - rect(x0 + 2, z0 + 2, x1 - 2, z1 - 2);
    const Shape doors = rect(x0 + 6, z0, x0 + 10, z1) | rect(x1 - 10, z0, x1 - 6, z1) | rect(x0, z0 + 8, x1, z0 + 12);
    c.wall(outline - doors);
    for (double x = x0 + 6; x < x1 - 4; x += 6) c.wall(box(x, z0 + 10, 1, 1));
  }
}

// Colonnaded avenues from the middle towards each camp, a pier every four units on each side
// except where a site needs the room.
void avenues(Canvas& c) {
  auto pier = [&](double x, double z) {
    const int k = c.col_of(x), r = c.row_of(z);
    if (c.tile(k, r) == '.' && !near_site(c, k, r, 0)) c.tile(k, r) = '#';
  };
  for (double x = -95; x <= -39; x += 4) pier(x, 5), pier(x, 21);
  for (double x = 41; x <= 97; x += 4) pier(x, 9), pier(x, 29);
  for (double z = -91; z <= -39; z += 4) pier(-11, z), pier(5, z);
}

void check_sites(const Canvas& c) {
  for (int t = 0; t < 3; ++t) {
    footprint_floor(c, kNodes[t].x, kNodes[t].z, 0, "node");
    footprint_floor(c, kSpawns[t].x, kSpawns[t].z, 0, "spawn");
    for (const Xz& p : kPoints[t]) footprint_floor(c, p.x, p.z, 0, "team point");
  }
  for (const PoolAt& p : kPools) footprint_floor(c, p.x, p.z, 0, "pool");
}

}  // namespace

Arena make_ruins() {
  Canvas c(120, 120, -120, -120);
  ground_and_edges(c);
  middle(c);
  lift_towers(c);
  camps(c);
  pond(c);
  avenues(c);
  halls(c);
  stumps(c, 10, 5, 0x6d6f756e6473);
  stumps(c, 45, 2, 0x7374756d7073);
  houses(c, 55, 0x7275696e73);
  check_sites(c);
  for (const Lift& l : kLifts) c.lift(l.col, l.row);
  // Balancing only touches the open field at ground level.
  auto frozen = [&](int k, int r) { return near_site(c, k, r, 0) || c.col(8 * k, 8 * r).iv[0].floor != 0; };
  const int change = balance_floor(c, 11279, frozen, 0x7275696e);
  fmt::print("Ruins: balanced by {} tiles\n", change);

  std::vector<Mark> marks;
  for (int t = 0; t < 3; ++t) {
    marks.push_back({Mark::Node, kNodes[t].x, kNodes[t].z, t});
    marks.push_back({Mark::Spawn, kSpawns[t].x, kSpawns[t].z, t});
    for (const Xz& p : kPoints[t]) marks.push_back({Mark::Point, p.x, p.z, t});
  }
  for (const PoolAt& p : kPools) marks.push_back({Mark::Pool, p.x, p.z, p.team});
  return Arena{"Ruins", "ruins_terrain", Format::Heights, std::move(c), std::move(marks), {}, {}};
}

}  // namespace gen
