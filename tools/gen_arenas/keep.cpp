// The Keep: a walled castle in the middle of four yards. Red holds the west yard, Blue the north
// yard under the great tower, Yellow the east yard with the road gate; the south yard has the
// pond and the two wide pools. Inside the walls: a court, the hall with its roof pool, wall-walks
// with their pools and the great tower. The Keep Lab is the same castle on the finer grid, moved
// 13 units towards -x and -z, with its fixtures (trees, carts, barrels, bookcases) made solid.
#include <fmt/format.h>

#include "tools/gen_arenas/balance.hpp"
#include "tools/gen_arenas/paint.hpp"

namespace gen {

namespace {

struct Xz {
  double x, z;
};

const Xz kNodes[3] = {{-58, 12}, {8, -42}, {74, 12}};
const Xz kSpawns[3] = {{-56, 8}, {4, -42}, {76, 8}};
const Xz kPoints[3][5] = {
    {{-68, 26}, {-40, 48}, {-34, 0}, {-2, 50}, {-10, 10}},
    {{14, -52}, {-16, -50}, {24, -20}, {6, 8}, {28, 18}},
    {{88, 24}, {64, 0}, {58, 42}, {20, 46}, {36, 20}},
};
struct PoolAt {
  double x, z, floor;
  int team;
};
// Pool floors are those the Keep Lab gives its pools (standing height minus one).
const PoolAt kPools[] = {
    {-49, -19, 8.625, 0}, {-1, -7, 6.625, 1}, {37, -21, 4.625, 1}, {69, -19, 8.625, 2}, {-19, -33, 13.625, 1},
    {45, 11, 5.625, 2},   {-27, 11, 5.625, 0}, {-17, 43, 0.625, 0}, {35, 43, 0.625, 2},
};
const Xz kTorches[] = {{-70, 0},  {-70, 30}, {-44, 8}, {-28, -36}, {-10, -16}, {12, -16}, {-4, -52},
                       {20, -52}, {8, 18},   {56, 8},  {72, 0},    {72, 30},   {-40, 52}, {50, 52}};

constexpr double kAxis = 9.0;  // the castle is near-symmetric about x = 9
constexpr double kWalk = 5.625;  // wall-walk floor
constexpr double kNorthWalk = 4.625;

// Both a shape and its mirror about the castle axis.
Shape both(const Shape& s) { return s | mirror_x(s, kAxis); }

void yards(Canvas& c) {
  level(c, rect(-71, -41, -31, 35), 0);             // red yard
  level(c, rect(-77, 5, -71, 21), 0);               // red postern bay
  level(c, octagon(-43, -67, 61, -27, 8), 0);       // blue yard
  level(c, rect(-11, -79, 29, -67), 0);             // the north court behind it
  level(c, rect(49, -41, 93, 35), 0);               // yellow yard
  level(c, rect(93, -7, 95, 35), 0);                // the road gate at the east edge
  level(c, octagon(-55, 25, 73, 59, 14), 0);        // south yard
  // Yard buildings: stables and barracks in the side yards, chapel and storehouse in the north.
  c.wall(rect(-71, -41, -59, -31));
  c.wall(rect(-69, 29, -57, 35));
  c.wall(rect(79, -41, 93, -31));
  c.wall(rect(77, 29, 93, 35));
  c.wall(rect(31, -67, 45, -57));
  c.wall(rect(-27, -67, -17, -59));
  // The barbican: two wall runs before the north gate, torches on their faces.
  c.wall(rect(-13, -55, 1, -53) | rect(17, -55, 31, -53));
  // Market stalls and carts in the side yards and before the barbican.
  c.wall(rect(-67, -13, -63, -9) | rect(-41, -29, -37, -25) | rect(81, -13, 85, -9) | rect(55, -29, 59, -25));
  c.wall(rect(-29, -49, -27, -45) | rect(43, -49, 45, -45) | rect(-3, -63, 1, -61) | rect(17, -63, 21, -61));
  // Well houses in the side yards.
  c.wall(rect(-45, 17, -39, 23) | rect(57, 17, 63, 23));
  // Hedges and low garden walls in the south yard, wood stacks in the blue yard.
  c.wall(rect(-51, 51, -31, 53) | rect(49, 51, 69, 53));
  c.wall(both(rect(-41, 31, -29, 33)));
  c.wall(both(rect(-35, -41, -31, -37)));
  // Raised walks along the side yards' outer walls, one step up.
  c.ground(rect(-71, -29, -65, 27) | rect(87, -29, 93, 27), 1.0);
}

void castle(Canvas& c) {
  // Walls and court.
  level(c, rect(-31, -27, 49, 25), 0);
  c.wall(rect(-23, 21, 41, 25) - rect(5, 21, 13, 25));  // south curtain with its gate
  // West and east wall-walks, split by the side gates.
  const Shape walk_n = rect(-31, -27, -23, -9), walk_s = rect(-31, -5, -23, 21);
  c.ground(both(walk_n | walk_s), kWalk);
  // Parapets: the outer half unit of each wall-walk stands 1.5 higher.
  c.ground(both(rect(-31, -27, -30.5, -9) | rect(-31, -5, -30.5, 21)), kWalk + 1.5);
  // North wall-walk with the gate between, and the north-east bastion.
  c.ground(rect(-23, -27, 3, -23) | rect(15, -27, 41, -23) | rect(33, -27, 41, -17), kNorthWalk);
  // Ramps from the court up to each wall-walk.
  ramp_z(c, both(rect(-23, -5, -19, 9)), -5, 0, 9, kWalk);        // south halves, rising south
  ramp_z(c, both(rect(-23, -21, -19, -9)), -9, 0, -21, kWalk);    // north halves, rising north
  c.ground(both(rect(-23, -23, -19, -21)), kWalk);
  ramp_x(c, rect(19, -23, 33, -19), 19, 0, 33, kNorthWalk);       // to the bastion
  // The great tower and the ramp that climbs to it from the west wall-walk.
  level(c, rect(-27, -43, -11, -27), 13.625);
  ramp_z(c, rect(-27, -43, -23, -27), -27, kWalk, -43, 13.625);
  c.wall(rect(-31, -47, -11, -43) | rect(-31, -43, -27, -27));
  // The hall: its roof carries a pool and is reached by the grand stair on its south face.
  c.ground(rect(-9, -15, 27, 1), 6.625);
  ramp_z(c, rect(3, 1, 15, 15), 15, 0, 1, 6.625);
  c.wall(rect(-9, -15, -7, -13) | rect(25, -15, 27, -13) | rect(-9, -1, -7, 1) | rect(25, -1, 27, 1));
  // Storehouses in the court's south corners.
  c.wall(both(rect(-21, 13, -15, 19)));
  c.wall(both(rect(-17, -21, -11, -15)));  // armoury and chapel in the court's north corners
}

void watchtowers(Canvas& c) {
  // Red's north-west and Yellow's north-east watchtowers, each climbed by a ramp from the south.
  level(c, rect(-53, -23, -45, -15), 8.625);
  ramp_z(c, rect(-53, -15, -49, 3), 3, 0, -15, 8.625);
  level(c, rect(65, -23, 73, -15), 8.625);
  ramp_z(c, rect(69, -15, 73, 3), 3, 0, -15, 8.625);
}

void sites(Canvas& c) {
  for (const Xz& n : kNodes) c.ground(box(n.x, n.z, 1.5, 1.5), 0.25);
  for (const PoolAt& p : kPools) c.ground(box(p.x, p.z, 3, 3), p.floor);
}

void markings(Canvas& c) {
  for (const auto& [k, r] : nearest_tiles(c, octagon(-55, 25, 73, 59, 14), kAxis, 44, 2.0, 1.0, 89)) {
    c.tile(k, r) = '~';
    c.ground(rect(c.tile_x(k) - 1, c.tile_z(r) - 1, c.tile_x(k) + 1, c.tile_z(r) + 1), -0.5);
  }
  const int fires[][2] = {{15, 50}, {21, 50}, {15, 56}, {21, 56}, {48, 21}, {54, 21}, {47, 24}, {55, 24}, {81, 50},
                          {87, 50}, {81, 56}, {87, 56}, {52, 63}, {51, 63}, {53, 63}, {52, 62}, {52, 64}};
  for (const auto& f : fires) {
    check(c.tile(f[0], f[1]) == '.', fmt::format("fire pit ({}, {}) on open floor", f[0], f[1]));
    c.tile(f[0], f[1]) = '!';
  }
}

// Balancing keeps away from the sites; `shift` moves them with the lab.
bool near_site(const Canvas& c, int k, int r, double shift) {
  auto near = [&](double x, double z, int d) {
    return std::abs(c.col_of(x + shift) - k) <= d && std::abs(c.row_of(z + shift) - r) <= d;
  };
  for (int t = 0; t < 3; ++t) {
    if (near(kNodes[t].x, kNodes[t].z, 4) || near(kSpawns[t].x, kSpawns[t].z, 4)) return true;
    for (const Xz& p : kPoints[t])
      if (near(p.x, p.z, 1)) return true;
  }
  for (const PoolAt& p : kPools)
    if (near(p.x, p.z, 3)) return true;
  for (const Xz& t : kTorches)
    if (near(t.x, t.z, 2)) return true;
  return false;
}

// The tile a torch site resolves to: the passable tile nearest to it within four tiles.
std::array<int, 2> torch_tile(const Canvas& c, Xz site) {
  const int k0 = c.col_of(site.x), r0 = c.row_of(site.z);
  std::array<int, 2> best{-1, -1};
  double best_d = 1e9;
  for (int dr = -4; dr <= 4; ++dr)
    for (int dk = -4; dk <= 4; ++dk) {
      const int k = k0 + dk, r = r0 + dr;
      if (!c.inside(k, r) || !c.open(k, r)) continue;
      const double dx = c.tile_x(k) - site.x, dz = c.tile_z(r) - site.z;
      if (dx * dx + dz * dz < best_d) best_d = dx * dx + dz * dz, best = {k, r};
    }
  return best;
}

// Every torch stands beside a wall: a torch tile with no wall next to it gets a post.
void torch_posts(Canvas& c) {
  for (const Xz& t : kTorches) {
    const auto [k, r] = torch_tile(c, t);
    check(k >= 0, "torch site near open floor");
    if (!c.open(k + 1, r) || !c.open(k - 1, r) || !c.open(k, r + 1) || !c.open(k, r - 1)) continue;
    check(c.tile(k + 1, r) == '.', fmt::format("torch post beside ({}, {}) on plain floor", k, r));
    c.tile(k + 1, r) = '#';
  }
}

std::vector<Mark> keep_marks(double shift) {
  std::vector<Mark> m;
  for (int t = 0; t < 3; ++t) {
    m.push_back({Mark::Node, kNodes[t].x + shift, kNodes[t].z + shift, t});
    m.push_back({Mark::Spawn, kSpawns[t].x + shift, kSpawns[t].z + shift, t});
    if (shift == 0)
      for (const Xz& p : kPoints[t]) m.push_back({Mark::Point, p.x, p.z, t});
  }
  for (const PoolAt& p : kPools) m.push_back({Mark::Pool, p.x + shift, p.z + shift, p.team});
  for (const Xz& t : kTorches) m.push_back({Mark::Torch, t.x + shift, t.z + shift});
  return m;
}

void check_sites(const Canvas& c) {
  for (int t = 0; t < 3; ++t) {
    check(footprint_floor(c, kNodes[t].x, kNodes[t].z, 0, "node") == 0.25, "nodes stand on their pads");
    check(footprint_floor(c, kSpawns[t].x, kSpawns[t].z, 0, "spawn") == 0, "spawns stand on the ground");
    for (const Xz& p : kPoints[t]) footprint_floor(c, p.x, p.z, 0, "team point");
  }
  for (const PoolAt& p : kPools)
    check(footprint_floor(c, p.x, p.z, p.floor + 1, "pool") == p.floor, fmt::format("pool at ({}, {}) stands on its floor", p.x, p.z));
}

// The keep before its floor count is balanced: the layout both arenas share.
Canvas keep_layout() {
  Canvas c(95, 95, -95, -95);
  yards(c);
  castle(c);
  watchtowers(c);
  sites(c);
  torch_posts(c);
  check_sites(c);
  return c;
}

}  // namespace

Arena make_keep() {
  Canvas c = keep_layout();
  markings(c);
  const int change = balance_floor(c, 4137, [&](int k, int r) { return near_site(c, k, r, 0); }, 0x6b656570);
  fmt::print("Keep: balanced by {} tiles\n", change);
  return Arena{"Keep", "keep_terrain", Format::Heights, std::move(c), keep_marks(0), {}, {}};
}

namespace {

// The lab's fixtures are solid: orchards, conifer stands, hedges, carts and a fountain.
void lab_fixtures(Canvas& c) {
  const Shape clearings = rect(-45, 47, -27, 51) | rect(45, 47, 55, 51);  // by the torches
  c.wall((rect(-55, 33, -27, 59) | rect(45, 33, 73, 59)) - clearings);     // orchards
  c.wall(rect(-11, -79, 29, -67) - rect(5, -79, 11, -67));                   // north court pines
  c.wall(rect(-43, -67, -27, -45) | rect(45, -67, 61, -45));                  // conifer stands
  c.wall(rect(-71, -29, -59, -13) | rect(81, -29, 93, -13));                  // side-yard copses
  c.wall(rect(-71, 17, -59, 27) | rect(81, 17, 93, 27));
  c.wall(rect(-65, -13, -63, -3) | rect(-65, 3, -63, 13) | rect(85, -13, 87, -3) | rect(85, 3, 87, 13));  // hedges
  for (double z : {-19.0, -11.0, -3.0, 5.0}) c.wall(both(rect(-23, z, -21, z + 2)));  // court colonnade
  c.wall(rect(-13, 19, 3, 21) | rect(15, 19, 31, 21));                        // barrel rows
  c.wall(rect(-51, -7, -47, -5) | rect(-51, 11, -47, 13) | rect(65, -7, 69, -5) | rect(65, 11, 69, 13));  // carts
  // The pond is a fountain: a solid basin with a walkable rim.
  for (int r = 0; r < c.h; ++r)
    for (int k = 0; k < c.w; ++k) {
      const double dx = (c.tile_x(k) - kAxis) / 11.0, dz = (c.tile_z(r) - 44.0) / 5.5;
      if (dx * dx + dz * dz < 1.0 && c.open(k, r)) c.tile(k, r) = '#';
    }
  c.ground(rect(-9, 37, 27, 51) - box(9, 44, 11, 5.5), 0);
}

// Stacked floors the height records cannot hold: wall-walks carried over the gates on arches,
// and the hall's ground-floor room under its roof.
void lab_layers(Canvas& c) {
  c.slab(both(rect(-31, -9, -23, -5)), kWalk - 0.5, kWalk);
  c.slab(rect(3, -27, 15, -23), kNorthWalk - 0.5, kNorthWalk);
  const Shape hall = rect(-9, -15, 27, 1);
  c.ground(hall, 0);
  c.slab(hall, 5.625, 6.625);
  const Shape doors = rect(-9, -9, -8.5, -5) | rect(26.5, -9, 27, -5) | rect(7, -15, 11, -14.5);
  c.slab((hall - rect(-8.5, -14.5, 26.5, 0.5)) - doors, 0, 5.625);             // outer walls
  c.slab(rect(-7, -14.5, 5, -13.75) | rect(13, -14.5, 25, -13.75), 0, 5.625);  // bookcases
}

}  // namespace

Arena make_keep_lab() {
  Canvas keep = keep_layout();
  lab_fixtures(keep);
  lab_layers(keep);
  Canvas c(128, 128, -128, -128);
  for (int r = 0; r < keep.h; ++r)
    for (int k = 0; k < keep.w; ++k) c.tile(k + 10, r + 10) = keep.open(k, r) ? '.' : '#';
  for (int z = 0; z < keep.h * 8; ++z)
    for (int x = 0; x < keep.w * 8; ++x) c.col(x + 80, z + 80) = keep.col(x, z);
  const int change = balance_floor(c, 3387, [&](int k, int r) { return near_site(c, k, r, -13); }, 0x6c6162);
  fmt::print("Keep Lab: balanced by {} tiles\n", change);
  return Arena{"Keep Lab", "keep_lab_terrain", Format::Columns, std::move(c), keep_marks(-13), {}, {}};
}

}  // namespace gen
