// The Temple: a three-wing temple. The central block holds the long roofed nave with galleries
// and six side chapels, one pool each. Yellow's wing runs west and Blue's east, each ending in a
// gatehouse whose lift climbs to the balconies at the arena's edge; Red's wing runs south to the
// sanctum with the node, its lift and balconies. Sunken gardens join the wings outside.
#include <fmt/format.h>

#include "tools/gen_arenas/balance.hpp"
#include "tools/gen_arenas/paint.hpp"

namespace gen {

namespace {

struct Xz {
  double x, z;
};

const Xz kNodes[3] = {{3, 87}, {99, -23}, {-97, -23}};
const Xz kSpawns[3] = {{3, 81}, {93, -23}, {-91, -23}};
const Xz kPoints[3][5] = {
    {{17, 77}, {-33, 53}, {-9, 29}, {13, 7}, {-21, 83}},
    {{97, -49}, {85, 1}, {49, -33}, {19, -23}, {15, -21}},
    {{-83, -5}, {-91, -49}, {-45, -33}, {-15, -21}, {-7, -49}},
};
struct PoolAt {
  double x, z;
  int team;
};
const PoolAt kPools[] = {{-26, -46, -1}, {30, -46, -1}, {30, 2, -1}, {30, 32, -1}, {-26, 2, -1},
                         {-26, 32, -1},  {-74, -22, 2}, {74, -22, 1}, {2, 62, 0}};

constexpr double kAxis = 1.0;  // the wings mirror about x = 1
constexpr double kTemple = 1.0;     // the temple's floor, one step above the wings
constexpr double kBalcony = 6.0;

Shape both(const Shape& s) { return s | mirror_x(s, kAxis); }

void wings(Canvas& c) {
  // Yellow's wing and its gatehouse; Blue's is the mirror image.
  level(c, both(rect(-100, -50, -36, -4)), 0);
  level(c, both(rect(-108, -34, -100, -12)), kBalcony);
  c.ground(both(rect(-108, -24, -100, -22)), 0);  // the lift passage between the balconies
  // Stairs from the wing floor up to the balconies along the gatehouse's inner faces.
  stairs_x(c, rect(-100, -34, -92, -30), -92, 0, -100, 1.0, 1.25);
  stairs_x(c, mirror_x(rect(-100, -34, -92, -30), kAxis), 94, 0, 102, 1.0, 1.25);
  // Colonnades: wall runs with gaps in two rows along each wing.
  for (double x : {-88.0, -78.0, -68.0, -58.0})
    for (double z : {-40.0, -8.0}) c.wall(both(rect(x, z - 1, x + 6, z + 1)));
  c.wall(both(rect(-100, -50, -96, -46) | rect(-100, -8, -96, -4)));  // corner towers
  c.wall(both(box(-50, -27, 3, 5)));                                     // the wing shrines
  // The temple's flank: a thick wall with the wing door, and buttress blocks at its ends.
  c.wall(both(rect(-40, -50, -36, -4) - rect(-40, -28, -36, -18)));
  c.wall(both(rect(-46, -50, -40, -40) | rect(-46, -10, -40, -4)));
  // Outer walls broken by the garden gates.
  c.wall(both(rect(-70, -4, -56, -2) | rect(-50, -52, -40, -50)));
}

void temple(Canvas& c) {
  // The block stands one step up, with its outer wall and doors.
  level(c, rect(-36, -56, 40, 40), kTemple);
  c.wall(rect(-36, -56, 40, 40) - rect(-34, -54, 38, 38));
  c.floor_tiles(rect(-36, -28, -34, -18) | rect(38, -28, 40, -18) | rect(-2, 38, 6, 40));  // doors
  c.floor_tiles(rect(-6, -56, 10, -54));                                                       // the apse
  c.ground(rect(-6, -56, 10, -48), 4.0);                                                       // altar dais
  stairs_z(c, rect(-6, -48, 10, -40), -40, kTemple, -48, 0.75, 2.0);
  // Nave and aisles are parted by walls with a door to each chapel.
  const Shape aisle_wall = rect(-16, -54, -14, 38) - rect(-16, -49, -14, -43) - rect(-16, 0, -14, 4) -
                           rect(-16, 30, -14, 34) - rect(-16, -24, -14, -20);
  c.wall(aisle_wall | mirror_x(aisle_wall, 2));
  // Chapel partitions across each aisle, each with a door in its middle.
  for (double z : {-36.0, -10.0, 12.0, 20.0}) {
    const Shape part = rect(-34, z, -16, z + 2) - rect(-27, z, -23, z + 2);
    c.wall(part | mirror_x(part, 2));
  }
  // Altar stones at the chapels' corners.
  for (double sx : {-26.0, 30.0})
    for (double z : {-50.0, -42.0, -4.0, 8.0, 26.0, 36.0})
      for (double dx : {-6.0, 6.0}) c.wall(box(sx + dx, z, 1, 1));
  // Chapel floors: the north pair raised on steps, the south pair one step.
  for (double sx : {-26.0, 30.0}) {
    c.ground(rect(sx - 8, -54, sx + 8, -40), 3.0);
    stairs_z(c, rect(sx - 2, -40, sx + 2, -36), -36, kTemple, -40, 0.5, 1.0);
    c.ground(rect(sx - 8, 22, sx + 8, 38), 2.0);
  }
  // Piers down the nave; the cloisters between the middle and south chapels are walled up.
  for (double z = -38; z <= 26; z += 8) c.wall(rect(-10, z, -8, z + 2) | rect(12, z, 14, z + 2));
  c.wall(rect(-34, 14, -16, 20) | rect(20, 14, 38, 20));
  // Galleries along the nave, climbed by stairs at their south ends, under the nave's roof.
  c.ground(rect(-14, -40, -10, 20) | rect(14, -40, 18, 20), 5.0);
  stairs_z(c, rect(-14, 20, -10, 32), 32, kTemple, 20, 0.5, 1.5);
  stairs_z(c, rect(14, 20, 18, 32), 32, kTemple, 20, 0.5, 1.5);
  c.roof(rect(-14, -46, 18, 36), 12.0);
}

void south_wing(Canvas& c) {
  // The processional hall with the dais of pool 8.
  level(c, rect(-36, 40, 40, 70), 0);
  stairs_z(c, rect(-2, 40, 6, 44), 44, 0, 40, 0.5, 2.0);
  c.ground(rect(-8, 56, 12, 68), 1.0);
  c.ground(rect(-4, 58, 8, 66), 2.0);
  for (double x : {-28.0, -18.0, 22.0, 32.0})
    for (double z : {46.0, 56.0, 64.0}) c.wall(box(x, z, 1, 1));
  for (double x : {-10.0, 14.0}) c.wall(box(x, 48, 2, 2));
  c.wall(rect(-36, 56, -30, 68) | rect(32, 56, 40, 68));
  // The sanctum wall with its gate, the sanctum and the side chapels.
  c.wall(rect(-36, 68, 40, 70) - rect(-4, 68, 10, 70) - rect(-28, 68, -22, 70) - rect(26, 68, 32, 70));
  level(c, rect(-14, 70, 20, 96), 0);
  level(c, rect(-32, 74, -16, 92) | rect(22, 74, 38, 92), 0.5);
  c.wall(rect(-16, 70, -14, 96) - rect(-16, 80, -14, 86));
  c.wall(rect(20, 70, 22, 96) - rect(20, 80, 22, 86));
  c.floor_tiles(rect(-32, 70, -16, 74) | rect(22, 70, 38, 74));
  // Balconies at the south edge around the lift.
  level(c, rect(-10, 96, 16, 100), kBalcony);
  c.ground(rect(2, 96, 4, 98), 0);
}

void gardens(Canvas& c) {
  // Sunken gardens between the wings and the south wing, stepping down to a parterre, walled
  // off from both with two gates each.
  level(c, both(rect(-86, -2, -38, 20) | octagon(-82, -2, -38, 52, 10)), 0);
  c.ground(both(octagon(-76, 10, -48, 46, 8)), -1.0);
  c.ground(both(octagon(-70, 16, -54, 40, 6)), -2.0);
  c.wall(both(rect(-100, -4, -36, -2)));
  c.wall(both(rect(-38, -2, -36, 68)));
  level(c, both(rect(-80, -4, -74, -2) | rect(-56, -4, -50, -2) | rect(-38, 40, -36, 46)), 0);  // gates
  // Hedges and statues.
  for (double x : {-74.0, -50.0})
    for (double z : {6.0, 50.0}) c.wall(both(box(x, z, 3, 1)));
  for (double z : {18.0, 38.0}) c.wall(both(box(-84, z, 1, 3) | box(-40, z, 1, 3)));
  c.wall(both(box(-62, 28, 2, 2)));
}

void sites(Canvas& c) {
  for (const Xz& n : kNodes) c.ground(box(n.x, n.z, 1.5, 1.5), 0.25);
}

void check_sites(const Canvas& c) {
  for (int t = 0; t < 3; ++t) {
    footprint_floor(c, kNodes[t].x, kNodes[t].z, 0, "node");
    footprint_floor(c, kSpawns[t].x, kSpawns[t].z, 0, "spawn");
    for (const Xz& p : kPoints[t]) footprint_floor(c, p.x, p.z, 0, "team point");
  }
  for (const PoolAt& p : kPools) footprint_floor(c, p.x, p.z, 0, "pool");
}

bool near_site(const Canvas& c, int k, int r) {
  auto near = [&](double x, double z, int d) { return std::abs(c.col_of(x) - k) <= d && std::abs(c.row_of(z) - r) <= d; };
  for (int t = 0; t < 3; ++t) {
    if (near(kNodes[t].x, kNodes[t].z, 5) || near(kSpawns[t].x, kSpawns[t].z, 6)) return true;
    for (const Xz& p : kPoints[t])
      if (near(p.x, p.z, 1)) return true;
  }
  for (const PoolAt& p : kPools)
    if (near(p.x, p.z, 3)) return true;
  return near(5.4, 86, 3);  // the healer-sight room
}

}  // namespace

Arena make_temple() {
  Canvas c(109, 109, -108, -108);
  wings(c);
  gardens(c);
  temple(c);
  south_wing(c);
  sites(c);
  check_sites(c);
  for (auto [k, r] : {std::pair{0, 42}, std::pair{108, 42}, std::pair{55, 102}}) c.lift(k, r);
  const int change = balance_floor(c, 4790, [&](int k, int r) { return near_site(c, k, r); }, 0x74656d706c65);
  fmt::print("Temple: balanced by {} tiles\n", change);

  std::vector<Mark> marks;
  for (int t = 0; t < 3; ++t) {
    marks.push_back({Mark::Node, kNodes[t].x, kNodes[t].z, t});
    marks.push_back({Mark::Spawn, kSpawns[t].x, kSpawns[t].z, t});
    for (const Xz& p : kPoints[t]) marks.push_back({Mark::Point, p.x, p.z, t});
  }
  for (const PoolAt& p : kPools) marks.push_back({Mark::Pool, p.x, p.z, p.team});
  marks.push_back({Mark::Pose, 3.0, 86.0, -1, 1.5707963});
  marks.push_back({Mark::Pose, 7.8, 86.0, -1, -1.5707963});
  return Arena{"Temple", "temple_terrain", Format::Heights, std::move(c), std::move(marks), {}, {}};
}

}  // namespace gen
