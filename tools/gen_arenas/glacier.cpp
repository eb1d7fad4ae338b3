// The Glacier: a layered icefield. Each team's node sits in a bowl at 3 ringed by ice shelves at
// 13 that carry its home pools; the middle is a basin at 0 whose pools lie in hollows at -3.875,
// with lifts up to the rims, the pool-8 mesa and an ice tower. A gallery at 13 runs along the
// north edge. Shelves are joined by ribbed corridors (buttresses on both walls) and diagonal ice
// passes whose faces are the diagonal solids; ice pillars stand in the open halls. Under Red's
// south shelf a tunnel passes below a deck; in the north-east a ramped corridor with two windows
// climbs from 3 to 10.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "tools/gen_arenas/balance.hpp"
#include "tools/gen_arenas/paint.hpp"

namespace gen {

namespace {

constexpr double kShelf = 13.0, kBowl = 3.0, kBasin = 0.0, kHollow = -3.875, kLedge = 5.0, kBridge = 12.125;

// Tile (c, r) spans x from 2c - 128 to 2c - 126; rects below are in tiles, both ends included.
Shape T(int c0, int r0, int c1, int r1) { return rect(2.0 * c0 - 128, 2.0 * r0 - 128, 2.0 * c1 - 126, 2.0 * r1 - 126); }
double edge(int i) { return 2.0 * i - 128; }

void F(Canvas& c, int c0, int r0, int c1, int r1, double h) { level(c, T(c0, r0, c1, r1), h); }
void W(Canvas& c, int c0, int r0, int c1, int r1) { c.wall(T(c0, r0, c1, r1)); }
// Ramps over a tile rect: along x from the west edge to the east edge, or along z north to south.
void RX(Canvas& c, int c0, int r0, int c1, int r1, double west, double east) {
  c.set_tiles(T(c0, r0, c1, r1), '.');
  ramp_x(c, T(c0, r0, c1, r1), edge(c0), west, edge(c1 + 1), east);
}
void RZ(Canvas& c, int c0, int r0, int c1, int r1, double north, double south) {
  c.set_tiles(T(c0, r0, c1, r1), '.');
  ramp_z(c, T(c0, r0, c1, r1), edge(r0), north, edge(r1 + 1), south);
}

struct Site {
  double x, y, z;
};
const Site kNodes[3] = {{-73, 4.125, -27}, {-11, 4.125, 85}, {63, 4.125, -13}};
const Site kSpawns[3] = {{-73, 4, -31}, {-11, 4, 81}, {63, 4, -17}};
struct PoolAt {
  double x, y, z;
  int team;
};
const PoolAt kPools[] = {
    {-74, 13.125, -64, 0},  {-12, 13.125, 48, 1},   {62, 13.125, -50, 2},   {-36, -2.875, -74, -1},
    {-14, -2.875, -82, -1}, {18, -2.875, -78, -1},  {-10, -2.875, -18, -1}, {-20, -2.875, -50, -1},
    {8, 6.125, -48, -1},    {-56, 14.125, -14, 0},  {-90, 14.125, -14, 0},  {-72, 14.125, -42, 0},
    {-10, 14.125, 68, 1},   {6, 14.125, 98, 1},     {-28, 14.125, 98, 1},   {46, 14.125, 0, 2},
    {80, 14.125, 0, 2},     {64, 14.125, -30, 2},
};
struct Lift {
  int col, row;
  double floor;
};
const Lift kLifts[] = {{74, 32, 0}, {46, 33, 0}, {60, 33, 0}, {62, 37, 0}, {37, 38, 5},
                       {47, 40, 0}, {80, 44, 5}, {56, 48, 0}, {70, 71, 5}};
struct Pose {
  const char* name;
  double yaw, x, y, z;
};
constexpr double kPi = 3.14159265358979;
const Pose kPoses[] = {
    {"West", -kPi / 2, 55, 4, -85},          {"East", kPi / 2, 71, 11, -85},
    {"WestAperture", kPi, 61, 6.6875, -83.25}, {"EastAperture", kPi, 67, 9.6875, -83.25},
    {"Buttress", 0, 79, 14, -66},            {"ButtressPair", 0, -92, 14, -75},
    {"ButtressLayered", 0, -81, 5.1875, -6}, {"ButtressRotated", 0, -50.75, 14, -33},
    {"Diagonal", 0, -89, 14, -77},           {"Diagonal9", kPi / 4, -88.5, 14, -78.5},
    {"Diagonal10", -kPi / 4, -95.5, 14, -78.5}, {"Diagonal11", -3 * kPi / 4, -87.5, 14, -73.5},
    {"Diagonal12", 3 * kPi / 4, -98.5, 14, -73.5},
};

// ---- The red quarter (west).
void red(Canvas& c) {
  // The diagonal hall in the north-west corner and its stair to the gallery.
  F(c, 14, 17, 15, 23, kShelf);
  F(c, 13, 24, 22, 26, kShelf);
  F(c, 14, 27, 20, 27, kShelf);
  W(c, 17, 24, 18, 24);
  // North shelf with pool 11 and the hollow of pool 0; the ramp down to the bowl.
  F(c, 20, 28, 31, 43, kShelf);
  F(c, 21, 24, 37, 27, kShelf);
  c.ground(T(25, 30, 28, 33), kBridge);
  RZ(c, 17, 29, 19, 44, kShelf, kBowl);
  // The bowl with the node, and the ramp up to the south shelf.
  F(c, 17, 45, 33, 54, kBowl);
  RZ(c, 14, 45, 16, 54, kBowl, kShelf);
  // Ledge by the lift, down to the bowl.
  F(c, 34, 36, 37, 40, kLedge);
  RZ(c, 34, 41, 36, 44, kLedge, kBowl);
  // The basin's west rim and the east strip beside the bowl, whose ribs lean on the wall.
  F(c, 38, 17, 40, 19, kShelf);
  F(c, 38, 20, 41, 35, kShelf);
  F(c, 42, 29, 45, 35, kShelf);
  F(c, 38, 36, 46, 43, kShelf);
  F(c, 38, 44, 43, 52, kShelf);
  // South shelf; under its western part a tunnel at 4.1875 with a rib on an ice pillar.
  F(c, 14, 55, 40, 60, kShelf);
  F(c, 21, 61, 25, 63, kShelf);
  RZ(c, 21, 55, 25, 56, kBowl, 4.1875);
  c.ground(T(21, 57, 25, 63), 4.1875);
  c.slab(T(21, 55, 25, 63), 12.0, kShelf);
  W(c, 23, 59, 23, 59);
  // The lowland the tunnel opens on, and its ramp up to the west corridor.
  F(c, 21, 64, 27, 72, kBowl);
  W(c, 25, 68, 26, 69);
  W(c, 22, 71, 25, 71);
  RX(c, 28, 70, 35, 72, kBowl, kShelf);
}

// ---- The blue quarter (south).
void blue(Canvas& c) {
  F(c, 50, 93, 72, 98, kShelf);     // north shelf, pool 12
  F(c, 51, 100, 65, 110, kBowl);    // the bowl
  RZ(c, 47, 99, 50, 110, kShelf, kBowl);
  RZ(c, 66, 100, 69, 111, kBowl, kShelf);
  F(c, 40, 112, 80, 116, kShelf);   // south shelf, pools 13 and 14
  F(c, 60, 117, 61, 118, kShelf);   // the lookout over the south edge
}

// ---- The yellow quarter (east).
void yellow(Canvas& c) {
  F(c, 90, 44, 106, 49, kShelf);    // north shelf, pool 17
  F(c, 89, 51, 101, 60, kBowl);     // the bowl
  RZ(c, 102, 44, 104, 60, kShelf, kBowl);
  F(c, 80, 62, 108, 66, kShelf);    // south shelf, pools 15 and 16
  RZ(c, 89, 61, 92, 61, kBowl, kShelf);
  RZ(c, 86, 51, 88, 61, kBowl, kShelf);
  // North-east shelf with the buttress on the north wall, and the ledge of pool 2.
  F(c, 100, 24, 107, 38, kShelf);
  W(c, 102, 28, 104, 29);  // the ice the review buttress leans on
  F(c, 104, 39, 107, 43, kShelf);
  F(c, 105, 17, 107, 23, kShelf);
  F(c, 90, 35, 97, 42, kBridge);
  F(c, 98, 36, 99, 41, kBridge);
  // Ledge by the lift, down to the bowl's west side.
  F(c, 77, 44, 82, 48, kLedge);
  F(c, 80, 49, 85, 49, kLedge);
  RX(c, 83, 50, 88, 52, kLedge, kBowl);
}

// ---- The middle: the north gallery, the basin, its rims, the mesa and the ice tower.
void middle(Canvas& c) {
  F(c, 14, 15, 107, 16, kShelf);
  for (int k : {30, 50, 70, 90}) F(c, k, 14, k, 14, kShelf);
  // The basin: a hollow round each of its pools, joined by channels past the lifts.
  const Shape basin = disc(-36, -74, 7) | disc(-14, -82, 7) | disc(18, -78, 7) | disc(-20, -50, 7) |
                      disc(-10, -18, 7) | T(45, 23, 57, 25) | T(57, 22, 76, 24) | T(45, 27, 48, 42) |
                      T(58, 26, 62, 41) | T(73, 25, 76, 33) | T(50, 39, 62, 41) | T(55, 42, 58, 56);
  level(c, basin, kBasin);
  F(c, 75, 28, 80, 43, kShelf);  // the east rim
  // The mesa of pool 8 with its ramp, the ice tower and its bridge to the gallery.
  F(c, 63, 36, 70, 42, kLedge + 0.125);
  RX(c, 71, 38, 74, 41, kLedge + 0.125, kBasin);
  F(c, 61, 30, 64, 34, kShelf);
  F(c, 62, 18, 63, 29, kShelf);
  c.ground(T(62, 20, 63, 29), kBasin);
  c.slab(T(62, 20, 63, 29), 12.0, kShelf);
  // The ice pillar by the south lift, and the north-east descent to the corridor.
  F(c, 52, 46, 55, 50, kShelf);
  RX(c, 77, 21, 87, 22, kBasin, kBowl);
  // Hollows round the basin pools.
  for (const PoolAt& p : kPools) {
    if (p.y != kHollow + 1) continue;
    const Shape hollow = disc(p.x, p.z, 9.0);
    c.for_subs(hollow, [&](int x, int z, double wx, double wz) {
      if (!c.open(x / 8, z / 8) || c.col(x, z).n != 1 || c.col(x, z).iv[0].floor != 0) return;
      const double d = std::sqrt((wx - p.x) * (wx - p.x) + (wz - p.z) * (wz - p.z));
      const double f = d < 4.0 ? kHollow : kHollow * (9.0 - d) / 5.0;
      c.col(x, z).set({Iv{h32_round(f), kOpen}});
    });
  }
  // The valley from the basin up to the ridge of pool 1 and on to Blue's north shelf.
  RZ(c, 57, 57, 60, 84, kBasin, kBridge);
  F(c, 55, 85, 62, 91, kBridge);
  RZ(c, 55, 92, 60, 92, kBridge, kShelf);
  // The ledge of the valley's lift, reached where the valley passes 5, and the lookout it
  // climbs to.
  F(c, 61, 68, 64, 69, kLedge);
  F(c, 65, 69, 70, 73, kLedge);
  F(c, 71, 68, 74, 74, kShelf);
}

// The ramped corridor of the corridor review: floors rise 0.125 per sub-cell from 3 to 10,
// windows in its south wall.
void corridor(Canvas& c) {
  F(c, 88, 21, 100, 22, kBowl);
  c.for_subs(T(88, 21, 100, 22), [&](int x, int z, double, double) {
    const double f = std::clamp(5.6875 + (x - 757) * 0.125, kBowl, 10.0);
    c.col(x, z).set({Iv{h32(f), kOpen}});
  });
  RX(c, 101, 21, 104, 22, 10.0, kShelf);  // on up to the gallery's east stair
  for (int k : {94, 97}) {
    c.tile(k, 23) = '.';
    const double sill = std::clamp(5.6875 + (8 * k + 4 - 757) * 0.125, kBowl, 10.0) + 1.5;
    c.ground(T(k, 23, k, 23), sill);
    c.roof(T(k, 23, k, 23), sill + 1.75);  // too low to stand in
  }
}

// ---- Corridors between the quarters.
void corridors(Canvas& c) {
  // West: straight and ribbed from Red's south shelf, then a diagonal pass to Blue's shelf.
  F(c, 36, 64, 39, 84, kShelf);
  for (int r = 85; r <= 96; ++r) F(c, 36 + (r - 84), r, 40 + (r - 84), r, kShelf);
  // East: straight and ribbed from Yellow's south shelf, then a diagonal pass the other way.
  F(c, 84, 67, 87, 84, kShelf);
  for (int r = 85; r <= 96; ++r) F(c, 83 - (r - 84), r, 87 - (r - 84), r, kShelf);
  // The outer passes: down each side from the home shelves, then diagonally to Blue's shelf.
  F(c, 14, 61, 17, 82, kShelf);
  for (int r = 83; r <= 111; ++r) F(c, 14 + (r - 82), r, 17 + (r - 82), r, kShelf);
  F(c, 105, 67, 108, 88, kShelf);
  for (int r = 89; r <= 112; ++r) F(c, 105 - (r - 88), r, 108 - (r - 88), r, kShelf);
  F(c, 80, 112, 84, 116, kShelf);
  // Ice pillars in the open halls: diamonds whose faces become diagonal solids.
  const std::array<int, 3> pillars[] = {{30, 37, 2}, {30, 60, 2}, {103, 38, 2}, {80, 34, 2}, {40, 24, 1},
                                        {95, 64, 1}, {91, 47, 1}, {54, 95, 1}, {66, 95, 1}, {78, 40, 1},
                                        {45, 115, 1}, {74, 115, 1}, {23, 35, 1}, {42, 40, 1}, {105, 26, 1},
                                        {33, 30, 1}, {20, 52, 1}, {33, 52, 1}, {53, 108, 1},
                                        {63, 108, 1}, {91, 59, 1}, {99, 59, 1}, {99, 46, 1}, {37, 59, 1},
                                        {70, 95, 1}, {55, 113, 1}, {20, 47, 1}, {60, 102, 1}, {95, 52, 1},
                                        {70, 114, 1}, {35, 114, 1}, {16, 57, 1}, {27, 38, 1}, {102, 42, 1},
                                        {22, 42, 1}, {104, 35, 1}, {78, 30, 1}, {40, 32, 1}, {78, 114, 1}, {99, 65, 1}};
  for (const auto& [pc, pr, n] : pillars)
    for (int dr = -n; dr <= n; ++dr)
      for (int dk = -n; dk <= n; ++dk)
        if (std::abs(dr) + std::abs(dk) <= n) c.tile(pc + dk, pr + dr) = '#';
}

void pads(Canvas& c) {
  for (const Site& n : kNodes) c.ground(box(n.x, n.z, 1.5, 1.5), n.y - 1.0);
  for (const PoolAt& p : kPools)
    if (p.y == kShelf + 1.125) c.ground(box(p.x, p.z, 1.5, 1.5), p.y - 1.0);
  for (const Lift& l : kLifts) c.ground(T(l.col, l.row, l.col, l.row), l.floor);
}

bool near_site(const Canvas& c, int k, int r, int pad) {
  auto near = [&](double x, double z, int d) { return std::abs(c.col_of(x) - k) <= d && std::abs(c.row_of(z) - r) <= d; };
  for (int t = 0; t < 3; ++t)
    if (near(kNodes[t].x, kNodes[t].z, 4 + pad) || near(kSpawns[t].x, kSpawns[t].z, 6 + pad)) return true;
  for (const PoolAt& p : kPools)
    if (near(p.x, p.z, 2 + pad)) return true;
  for (const Lift& l : kLifts)
    if (std::abs(l.col - k) <= 1 + pad && std::abs(l.row - r) <= 1 + pad) return true;
  for (const Pose& p : kPoses)
    if (near(p.x, p.z, 1 + pad)) return true;
  return false;
}

bool shelf_tile(const Canvas& c, int k, int r) {
  if (!c.inside(k, r) || c.tile(k, r) != '.') return false;
  for (int i = 0; i < 64; ++i) {
    const Column& col = c.col(8 * k + i % 8, 8 * r + i / 8);
    if (col.n != 1 || col.iv[0].floor != h32(kShelf) || col.iv[0].top != kOpen) return false;
  }
  return true;
}

// Ribs along a wall: each tile of the run whose back (against the facing) is wall.
std::vector<Buttress> ribs(const Canvas& c, int turns, int c0, int r0, int c1, int r1, int step) {
  static constexpr int kBack[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
  std::vector<Buttress> out;
  int i = 0;
  for (int r = r0; r <= r1; ++r)
    for (int k = c0; k <= c1; ++k, ++i) {
      if (i % step != 0) continue;
      if (!shelf_tile(c, k, r) || c.open(k + kBack[turns][0], r + kBack[turns][1]) || near_site(c, k, r, 0)) continue;
      out.push_back(Buttress{k, r, kShelf, turns});
    }
  return out;
}

struct Solids {
  std::array<std::vector<Buttress>, 4> batches;  // turns 0, 2, 1, 3
  std::vector<Diagonal> diagonals;
};

Solids solids(Canvas& c) {
  Solids s;
  // Batch order is turns 0, 2, 1, 3; the named review buttresses come first in their runs.
  std::vector<Buttress> t0{{17, 25, kShelf, 0}, {18, 25, kShelf, 0}, {103, 30, kShelf, 0}, {23, 60, 4.1875, 0}};
  for (const Buttress& b : ribs(c, 0, 16, 15, 104, 15, 3)) t0.push_back(b);
  std::vector<Buttress> t2 = ribs(c, 2, 40, 116, 84, 116, 2);
  std::vector<Buttress> t1{{38, 47, kShelf, 1}};
  for (const auto& [k, r0, r1] : {std::array<int, 3>{38, 41, 52}, {38, 20, 35}, {36, 64, 84}, {84, 67, 84}, {14, 18, 23},
                                  {105, 18, 23}, {100, 28, 34}, {50, 93, 98}, {14, 64, 82}, {105, 67, 88}})
    for (const Buttress& b : ribs(c, 1, k, r0, k, r1, 1)) t1.push_back(b);
  std::vector<Buttress> t3;
  for (const auto& [k, r0, r1] :
       {std::array<int, 3>{39, 64, 84}, {87, 67, 84}, {107, 18, 43}, {15, 18, 23}, {17, 64, 82}, {108, 67, 88}})
    for (const Buttress& b : ribs(c, 3, k, r0, k, r1, 1)) t3.push_back(b);

  std::set<std::pair<int, int>> used;
  auto take = [&](std::vector<Buttress>& list, std::size_t want, const char* what) {
    std::vector<Buttress> out;
    for (const Buttress& b : list)
      if (out.size() < want && used.insert({b.col, b.row}).second) out.push_back(b);
    check(out.size() == want, fmt::format("{}: {} of {} buttresses placed", what, out.size(), want));
    std::sort(out.begin(), out.end(), [](const Buttress& a, const Buttress& b) { return std::pair(a.row, a.col) < std::pair(b.row, b.col); });
    return out;
  };
  s.batches[0] = take(t0, 28, "turn 0");
  s.batches[1] = take(t2, 19, "turn 2");
  s.batches[2] = take(t1, 74, "turn 1");
  s.batches[3] = take(t3, 53, "turn 3");

  // Diagonal faces: shelf tiles walled on two sides that meet at a corner, open on the other two.
  std::map<int, std::vector<Diagonal>> found;
  const std::set<std::pair<int, int>> forced{{16, 24}, {19, 24}, {14, 27}, {20, 27}};
  const Diagonal named[] = {{16, 24, 10}, {19, 24, 9}, {14, 27, 12}, {20, 27, 11}};
  for (const Diagonal& d : named) found[d.kind].push_back(d);
  static constexpr int kClosed[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};  // kinds 9 to 12
  for (int r = 24; r <= 114; ++r)
    for (int k = 13; k <= 108; ++k) {
      if (forced.contains({k, r}) || used.contains({k, r}) || !shelf_tile(c, k, r) || near_site(c, k, r, 0)) continue;
      if (k <= 22 && r <= 28) continue;  // the diagonal hall keeps its four
      for (int kind = 0; kind < 4; ++kind) {
        const int dx = kClosed[kind][0], dz = kClosed[kind][1];
        if (!c.open(k + dx, r) && !c.open(k, r + dz) && !c.open(k + dx, r + dz) && shelf_tile(c, k - dx, r) &&
            shelf_tile(c, k, r - dz))
          found[9 + kind].push_back(Diagonal{k, r, 9 + kind});
      }
    }
  const int want[4] = {53, 60, 45, 39};
  for (int kind = 0; kind < 4; ++kind) {
    auto& list = found[9 + kind];
    check(static_cast<int>(list.size()) >= want[kind],
          fmt::format("diagonal kind {}: {} faces found, {} needed", 9 + kind, list.size(), want[kind]));
    list.resize(static_cast<std::size_t>(want[kind]));
    for (const Diagonal& d : list) s.diagonals.push_back(d);
  }
  std::sort(s.diagonals.begin(), s.diagonals.end(),
            [](const Diagonal& a, const Diagonal& b) { return std::pair(a.row, a.col) < std::pair(b.row, b.col); });
  for (const Diagonal& d : s.diagonals) {
    check(!used.contains({d.col, d.row}), "a diagonal tile holds no buttress");
    c.for_subs(T(d.col, d.row, d.col, d.row), [&](int x, int z, double, double) { c.col(x, z).set({kDiagonalBand}); });
  }
  // Ice closes over each rib: the interval it stands in ends at its top, so nobody stands on it.
  for (const auto& batch : s.batches)
    for (const Buttress& b : batch) {
      const std::int16_t base = h32(b.base), top = h32(b.base + 5.0);
      c.for_subs(T(b.col, b.row, b.col, b.row), [&](int x, int z, double, double) {
        std::vector<Iv> list = c.col(x, z).list();
        for (Iv& iv : list)
          if (iv.floor <= base && base < iv.top) iv.top = std::min(iv.top, top);
        c.col(x, z).set(list);
      });
    }
  return s;
}

void check_sites(const Canvas& c) {
  for (int t = 0; t < 3; ++t) {
    check(footprint_floor(c, kNodes[t].x, kNodes[t].z, kNodes[t].y, "node") == kNodes[t].y - 1, "node height");
    check(footprint_floor(c, kSpawns[t].x, kSpawns[t].z, kSpawns[t].y, "spawn") == kSpawns[t].y - 1, "spawn height");
  }
  for (const PoolAt& p : kPools)
    check(footprint_floor(c, p.x, p.z, p.y, "pool") == p.y - 1, fmt::format("pool at ({}, {}) height", p.x, p.z));
}

}  // namespace

Arena make_glacier() {
  Canvas c(128, 128, -128, -128);
  middle(c);
  red(c);
  blue(c);
  yellow(c);
  corridor(c);
  corridors(c);
  pads(c);
  check_sites(c);
  for (const Lift& l : kLifts) c.lift(l.col, l.row);
  Solids s = solids(c);
  std::set<std::pair<int, int>> solid_tiles;
  for (const auto& b : s.batches)
    for (const Buttress& t : b) solid_tiles.insert({t.col, t.row});
  for (const Diagonal& d : s.diagonals) solid_tiles.insert({d.col, d.row});
  auto frozen = [&](int k, int r) {
    for (int dr = -1; dr <= 1; ++dr)
      for (int dk = -1; dk <= 1; ++dk)
        if (solid_tiles.contains({k + dk, r + dr})) return true;
    return near_site(c, k, r, 0);
  };
  const int change = balance_floor(c, 3894, frozen, 0x676c6163696572);
  fmt::print("Glacier: balanced by {} tiles\n", change);

  std::vector<Mark> marks;
  for (int t = 0; t < 3; ++t) {
    marks.push_back({Mark::Node, kNodes[t].x, kNodes[t].z, t});
    marks.push_back({Mark::Spawn, kSpawns[t].x, kSpawns[t].z, t});
  }
  for (const PoolAt& p : kPools) marks.push_back({Mark::Pool, p.x, p.z, p.team});
  for (const Pose& p : kPoses) marks.push_back({Mark::Pose, p.x, p.z, -1, p.yaw});
  return Arena{"Glacier", "glacier_terrain", Format::Glacier, std::move(c), std::move(marks), s.batches, s.diagonals};
}

}  // namespace gen
