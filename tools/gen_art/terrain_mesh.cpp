#include "tools/gen_art/terrain_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace brindlemar::gen_art::terrain {

void ColumnField::push(const std::vector<Segment>& column) {
  segs_.insert(segs_.end(), column.begin(), column.end());
  first_.push_back(static_cast<std::uint32_t>(segs_.size()));
}

void planar_face(Mesh& mesh, const std::vector<glm::vec3>& corners, glm::vec3 outward, const MeshOptions& o) {
  std::vector<glm::vec3> p = corners;
  glm::vec3 n = glm::cross(p[1] - p[0], p[2] - p[0]);
  if (p.size() == 4 && glm::length(n) < 1e-12f) n = glm::cross(p[2] - p[0], p[3] - p[0]);
  if (glm::length(n) < 1e-12f) return;
  if (glm::dot(n, outward) < 0.0f) {
    std::reverse(p.begin() + 1, p.end());  // the fan keeps its first corner
    n = -n;
  }
  n = glm::normalize(n);
  const glm::vec3 a = glm::abs(n);
  const auto base = static_cast<std::uint32_t>(mesh.positions.size());
  for (const glm::vec3& v : p) {
    const float u = (v.x - o.uv_origin.x) / o.uv_repeat, w = (v.z - o.uv_origin.y) / o.uv_repeat, h = -v.y / o.uv_repeat;
    glm::vec2 uv;
    if (a.y >= a.x && a.y >= a.z) uv = {u, w};
    else if (a.x >= a.z) uv = {w, h};
    else uv = {u, h};
    mesh.positions.push_back(v);
    mesh.normals.push_back(n);
    mesh.uvs.push_back(uv);
    mesh.joints.push_back(0);
  }
  for (std::uint32_t k = 1; k + 1 < p.size(); ++k) mesh.indices.insert(mesh.indices.end(), {base, base + k, base + k + 1});
}

namespace {

// A horizontal face of one cell: the top (up) or bottom of a segment.
struct Flat {
  std::uint8_t owner;
  Role role;
  bool up;
  std::int32_t y;
  std::int32_t sector;
  std::int32_t j, i;
  auto key() const { return std::tie(owner, role, up, y, sector); }
  bool operator<(const Flat& o) const {
    return std::tie(owner, role, up, y, sector, j, i) < std::tie(o.owner, o.role, o.up, o.y, o.sector, o.j, o.i);
  }
};

enum Dir : std::uint8_t { PosX, NegX, PosZ, NegZ };

// A vertical face piece on the boundary `plane` between two cells, `along` the boundary.
struct Side {
  std::uint8_t owner;
  Role role;
  Dir dir;
  std::int32_t plane;
  std::int32_t lo, hi;
  std::int32_t sector;
  std::int32_t along;
  auto key() const { return std::tie(owner, role, dir, plane, lo, hi, sector); }
  bool operator<(const Side& o) const {
    return std::tie(owner, role, dir, plane, lo, hi, sector, along) <
           std::tie(o.owner, o.role, o.dir, o.plane, o.lo, o.hi, o.sector, o.along);
  }
};

// A vertical face under the edge of a ramp: its bottom and top heights at both ends of the cell
// edge (1/32 units).
struct Slope {
  std::uint8_t owner;
  Role role;
  Dir dir;
  std::int32_t plane;
  std::int32_t sector;
  std::int32_t along;
  float b0, b1, t0, t1;
  bool operator<(const Slope& o) const {
    return std::tie(owner, role, dir, plane, sector, along) < std::tie(o.owner, o.role, o.dir, o.plane, o.sector, o.along);
  }
};

// The top of a ramp cell: heights at its corners (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1).
struct RampTop {
  std::uint8_t owner;
  std::int32_t sector;
  std::int32_t j, i;
  float c[4];
  glm::vec3 n[4];  // smooth normals at the corners
};

bool shrine(Role r) { return r == Role::ShrineRed || r == Role::ShrineBlue || r == Role::ShrineYellow; }

bool near(float a, float b, float tol) { return std::fabs(a - b) <= tol; }

// True when heights e[0..n] lie within `tol` of the line from e[0] to e[n].
bool linear(const std::vector<float>& e, float tol) {
  const std::size_t n = e.size() - 1;
  for (std::size_t k = 1; k < n; ++k)
    if (!near(e[k], e[0] + (e[n] - e[0]) * static_cast<float>(k) / static_cast<float>(n), tol)) return false;
  return true;
}

struct Collector {
  const ColumnField& f;
  const MeshOptions& o;
  std::vector<Flat> flats;
  std::vector<Side> sides;
  std::vector<Slope> slopes;
  std::vector<RampTop> ramps;

  std::int32_t group() const { return 2 * o.riser; }
  std::int32_t sector(int i, int j) const { return (i / o.sector_cells) + (j / o.sector_cells) * 4096; }
  bool inside(int i, int j) const { return i >= 0 && j >= 0 && i < f.nx() && j < f.nz(); }

  static bool floor_top(const Segment* s, const Segment* e) { return !s->cap && (s + 1 == e || s[1].lo > s->hi); }

  // The floor of a cell nearest to h, if one lies within the ramp grouping distance.
  const Segment* floor_near(int i, int j, std::int32_t h) const {
    if (!inside(i, j)) return nullptr;
    const Segment* best = nullptr;
    const Segment* e = f.end(i, j);
    for (const Segment* s = f.begin(i, j); s != e; ++s)
      if (floor_top(s, e) && std::abs(s->hi - h) <= group() && (!best || std::abs(s->hi - h) < std::abs(best->hi - h)))
        best = s;
    return best;
  }

  // Where the ramp surface through a floor at h passes a cell corner: flat floors there pin it,
  // otherwise it is the mean of the ramp floors round the corner.
  float corner(int ci, int cj, std::int32_t h) const {
    float sum = 0.0f, pin = -std::numeric_limits<float>::max();
    int n = 0;
    for (int dj = -1; dj <= 0; ++dj)
      for (int di = -1; di <= 0; ++di) {
        const Segment* s = floor_near(ci + di, cj + dj, h);
        if (!s) continue;
        if (s->top == Role::Ramp) {
          sum += static_cast<float>(s->hi);
          ++n;
        } else {
          pin = std::max(pin, static_cast<float>(s->hi));
        }
      }
    if (pin > -std::numeric_limits<float>::max()) return pin;
    return n ? sum / static_cast<float>(n) : static_cast<float>(h);
  }

  glm::vec3 corner_normal(int ci, int cj, std::int32_t h) const {
    const float dx = (corner(ci + 1, cj, h) - corner(ci - 1, cj, h)) / (2.0f * kCell * kUnit);
    const float dz = (corner(ci, cj + 1, h) - corner(ci, cj - 1, h)) / (2.0f * kCell * kUnit);
    return glm::normalize(glm::vec3(-dx, 1.0f, -dz));
  }

  void column_flats(int i, int j) {
    const Segment* b = f.begin(i, j);
    const Segment* e = f.end(i, j);
    for (const Segment* s = b; s != e; ++s) {
      if (s + 1 == e || s[1].lo > s->hi) {
        if (!s->cap && s->top == Role::Ramp) {
          RampTop r{s->owner, sector(i, j), j, i, {}, {}};
          const int ci[4] = {i, i + 1, i, i + 1}, cj[4] = {j, j, j + 1, j + 1};
          for (int k = 0; k < 4; ++k) {
            r.c[k] = corner(ci[k], cj[k], s->hi);
            r.n[k] = corner_normal(ci[k], cj[k], s->hi);
          }
          ramps.push_back(r);
        } else {
          flats.push_back({s->owner, s->cap ? Role::Roof : s->top, true, s->hi, sector(i, j), j, i});
        }
      }
      if (s->lo > f.base() && (s == b || s[-1].hi < s->lo))
        flats.push_back({s->owner, Role::Underside, false, s->lo, sector(i, j), j, i});
    }
  }

  // The parts of (i, j)'s segments not covered by the neighbour (ni, nj), as faces along dir.
  void column_sides(int i, int j, int ni, int nj, Dir dir, std::int32_t plane, std::int32_t along) {
    if (!inside(ni, nj)) return;
    const Segment* e = f.end(i, j);
    const Segment* nb = f.begin(ni, nj);
    const Segment* ne = f.end(ni, nj);
    for (const Segment* s = f.begin(i, j); s != e; ++s) {
      const bool open_above = s + 1 == e || s[1].lo > s->hi;
      std::int32_t cursor = s->lo;
      const Segment* below = nullptr;  // the neighbour's segment the exposed piece starts on
      const Segment* n = nb;
      while (cursor < s->hi) {
        while (n != ne && n->hi <= cursor) {
          if (n->hi == cursor) below = n;
          ++n;
        }
        const std::int32_t stop = (n == ne || n->lo >= s->hi) ? s->hi : std::max(cursor, n->lo);
        if (stop > cursor) {
          const bool floor_below = below && below->hi == cursor && floor_top(below, ne);
          piece(*s, open_above, cursor, stop, below && below->hi == cursor ? below : nullptr, floor_below, i, j, dir, plane, along);
        }
        if (n == ne || n->lo >= s->hi) break;
        cursor = n->hi;
        below = n;
      }
    }
  }

  void piece(const Segment& s, bool open_above, std::int32_t lo, std::int32_t hi, const Segment* below, bool floor_below,
             int i, int j, Dir dir, std::int32_t plane, std::int32_t along) {
    const std::int32_t sec = sector(i, j);
    const bool top_floor = hi == s.hi && open_above && !s.cap;
    // A step between two floors the ramp surface joins needs no face.
    if (top_floor && floor_below && hi - lo <= group() && (s.top == Role::Ramp || below->top == Role::Ramp)) return;
    // Faces reach down into the neighbour's solid, so runs over uneven ground still merge.
    if (below) lo = std::max(s.lo, below->lo);
    if (top_floor && s.top == Role::Ramp) return ramp_side(s, lo, i, j, dir, plane, along, sec);
    auto add = [&](Role r, std::int32_t a, std::int32_t b) { sides.push_back({s.owner, r, dir, plane, a, b, sec, along}); };
    if (hi != s.hi || !open_above) return add(Role::Wall, lo, hi);
    if (!s.cap && shrine(s.top) && hi - lo <= 2 * o.floor_band) return add(s.top, lo, hi);
    const std::int32_t mid = std::max(lo, hi - (s.cap ? o.cap_band : o.floor_band));
    add(Role::Trim, mid, hi);
    if (mid > lo) add(Role::Wall, lo, mid);
  }

  // The face under a ramp's edge follows the ramp surface at the edge's two corners.
  void ramp_side(const Segment& s, std::int32_t lo, int i, int j, Dir dir, std::int32_t plane, std::int32_t along,
                 std::int32_t sec) {
    int c0i = i, c0j = j, c1i = i, c1j = j;
    switch (dir) {
      case PosX: c0i = c1i = i + 1, c1j = j + 1; break;
      case NegX: c1j = j + 1; break;
      case PosZ: c0j = c1j = j + 1, c1i = i + 1; break;
      case NegZ: c1i = i + 1; break;
    }
    const float t0 = corner(c0i, c0j, s.hi), t1 = corner(c1i, c1j, s.hi);
    const float band = static_cast<float>(o.floor_band), l = static_cast<float>(lo);
    const float m0 = std::max(l, t0 - band), m1 = std::max(l, t1 - band);
    slopes.push_back({s.owner, Role::Trim, dir, plane, sec, along, m0, m1, t0, t1});
    if (m0 > l || m1 > l) slopes.push_back({s.owner, Role::Wall, dir, plane, sec, along, l, l, m0, m1});
  }
};

struct Emitter {
  const ColumnField& f;
  const MeshOptions& o;
  FieldMeshes& out;
  float X(float i) const { return f.corner().x + i * kCell; }
  float Z(float j) const { return f.corner().y + j * kCell; }
  static float Y(float h) { return h / static_cast<float>(kUnit); }

  // A vertical face on a cell boundary from along-coordinate s0 to s1 with bottom and top
  // heights at both ends.
  void wall(Mesh& m, Dir dir, std::int32_t plane, float s0, float s1, float b0, float b1, float t0, float t1) const {
    const bool x = dir == PosX || dir == NegX;
    const float p = x ? X(static_cast<float>(plane)) : Z(static_cast<float>(plane));
    auto P = [&](float s, float h) { return x ? glm::vec3(p, Y(h), Z(s)) : glm::vec3(X(s), Y(h), p); };
    const glm::vec3 out_dir = dir == PosX ? glm::vec3(1, 0, 0) : dir == NegX ? glm::vec3(-1, 0, 0)
                              : dir == PosZ ? glm::vec3(0, 0, 1) : glm::vec3(0, 0, -1);
    if (near(b0, t0, 1e-4f) && near(b1, t1, 1e-4f)) return;
    if (near(b0, t0, 1e-4f)) planar_face(m, {P(s0, b0), P(s1, b1), P(s1, t1)}, out_dir, o);
    else if (near(b1, t1, 1e-4f)) planar_face(m, {P(s0, b0), P(s1, b1), P(s0, t0)}, out_dir, o);
    else planar_face(m, {P(s0, b0), P(s1, b1), P(s1, t1), P(s0, t0)}, out_dir, o);
  }

  void flats(std::vector<Flat>& flats) {
    std::sort(flats.begin(), flats.end());
    // Runs along i in each row; runs of equal extent in consecutive rows become one quad.
    for (std::size_t a = 0; a < flats.size();) {
      std::size_t b = a;
      while (b < flats.size() && flats[b].key() == flats[a].key()) ++b;
      const Flat& g = flats[a];
      Mesh& mesh = out[g.owner][{g.sector, g.role}];
      const float y = Y(static_cast<float>(g.y));
      auto emit = [&](std::int32_t i0, std::int32_t i1, std::int32_t j0, std::int32_t j1) {
        const float x0 = X(static_cast<float>(i0)), x1 = X(static_cast<float>(i1 + 1));
        const float z0 = Z(static_cast<float>(j0)), z1 = Z(static_cast<float>(j1 + 1));
        planar_face(mesh, {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0.0f, g.up ? 1.0f : -1.0f, 0.0f}, o);
      };
      struct Open {
        std::int32_t i0, i1, j0, j1;
      };
      std::vector<Open> open, next;
      std::size_t r = a;
      while (r < b) {
        const std::int32_t j = flats[r].j;
        next.clear();
        std::size_t q = 0;
        while (r < b && flats[r].j == j) {
          const std::int32_t i0 = flats[r].i;
          std::int32_t i1 = i0;
          ++r;
          while (r < b && flats[r].j == j && flats[r].i == i1 + 1) ++i1, ++r;
          while (q < open.size() && open[q].i0 < i0) emit(open[q].i0, open[q].i1, open[q].j0, open[q].j1), ++q;
          if (q < open.size() && open[q].i0 == i0 && open[q].i1 == i1 && open[q].j1 == j - 1) {
            next.push_back({i0, i1, open[q].j0, j});
            ++q;
          } else {
            next.push_back({i0, i1, j, j});
          }
        }
        for (; q < open.size(); ++q) emit(open[q].i0, open[q].i1, open[q].j0, open[q].j1);
        std::swap(open, next);
      }
      for (const Open& e : open) emit(e.i0, e.i1, e.j0, e.j1);
      a = b;
    }
  }

  void sides(std::vector<Side>& sides) {
    std::sort(sides.begin(), sides.end());
    for (std::size_t a = 0; a < sides.size();) {
      const Side& g = sides[a];
      std::size_t b = a + 1;
      while (b < sides.size() && sides[b].key() == g.key() && sides[b].along == sides[b - 1].along + 1) ++b;
      const float lo = static_cast<float>(g.lo), hi = static_cast<float>(g.hi);
      wall(out[g.owner][{g.sector, g.role}], g.dir, g.plane, static_cast<float>(g.along),
           static_cast<float>(sides[b - 1].along + 1), lo, lo, hi, hi);
      a = b;
    }
  }

  // Faces under ramp edges merge along the boundary while their edges stay straight.
  void slopes(std::vector<Slope>& slopes) {
    std::sort(slopes.begin(), slopes.end());
    constexpr float kTol = 0.75f;
    for (std::size_t a = 0; a < slopes.size();) {
      const Slope& g = slopes[a];
      std::vector<float> bot{g.b0, g.b1}, top{g.t0, g.t1};
      std::size_t b = a + 1;
      for (; b < slopes.size(); ++b) {
        const Slope& s = slopes[b];
        if (s.owner != g.owner || s.role != g.role || s.dir != g.dir || s.plane != g.plane || s.sector != g.sector ||
            s.along != slopes[b - 1].along + 1 || !near(s.b0, bot.back(), 1e-3f) || !near(s.t0, top.back(), 1e-3f))
          break;
        bot.push_back(s.b1);
        top.push_back(s.t1);
        if (!linear(bot, kTol) || !linear(top, kTol)) {
          bot.pop_back();
          top.pop_back();
          break;
        }
      }
      wall(out[g.owner][{g.sector, g.role}], g.dir, g.plane, static_cast<float>(g.along),
           static_cast<float>(slopes[b - 1].along + 1), bot.front(), bot.back(), top.front(), top.back());
      a = b;
    }
  }

  // Ramp tops: cells level along a row (or a column) join into strips, strips in a plane join
  // into one quad; the rest (bowls and warped corners) are smooth cells of their own.
  void ramps(std::vector<RampTop>& cells) {
    constexpr float kEq = 1e-3f, kTol = 0.75f;
    std::sort(cells.begin(), cells.end(), [](const RampTop& a, const RampTop& b) {
      return std::tie(a.owner, a.sector, a.j, a.i) < std::tie(b.owner, b.sector, b.j, b.i);
    });
    struct Strip {
      std::uint8_t owner;
      std::int32_t sector, across0, across1, at;  // cells across0..across1, at one row or column
      float lo_edge, hi_edge;                     // heights at the strip's two long edges
    };
    std::vector<Strip> rows, cols;
    std::vector<const RampTop*> singles;
    for (std::size_t a = 0; a < cells.size();) {
      const RampTop& c = cells[a];
      if (!(near(c.c[0], c.c[1], kEq) && near(c.c[2], c.c[3], kEq))) {
        if (near(c.c[0], c.c[2], kEq) && near(c.c[1], c.c[3], kEq))
          cols.push_back({c.owner, c.sector, c.j, c.j, c.i, c.c[0], c.c[1]});
        else
          singles.push_back(&c);
        ++a;
        continue;
      }
      std::size_t b = a + 1;
      while (b < cells.size() && cells[b].owner == c.owner && cells[b].sector == c.sector && cells[b].j == c.j &&
             cells[b].i == cells[b - 1].i + 1 && near(cells[b].c[0], c.c[0], kEq) && near(cells[b].c[1], c.c[0], kEq) &&
             near(cells[b].c[2], c.c[2], kEq) && near(cells[b].c[3], c.c[2], kEq))
        ++b;
      rows.push_back({c.owner, c.sector, c.i, cells[b - 1].i, c.j, c.c[0], c.c[2]});
      a = b;
    }
    // Columns: cells of one column level across, then joined down the column.
    std::sort(cols.begin(), cols.end(), [](const Strip& a, const Strip& b) {
      return std::tie(a.owner, a.sector, a.at, a.across0) < std::tie(b.owner, b.sector, b.at, b.across0);
    });
    std::vector<Strip> joined;
    for (std::size_t a = 0; a < cols.size();) {
      Strip s = cols[a];
      std::size_t b = a + 1;
      while (b < cols.size() && cols[b].owner == s.owner && cols[b].sector == s.sector && cols[b].at == s.at &&
             cols[b].across0 == s.across1 + 1 && near(cols[b].lo_edge, s.lo_edge, kEq) && near(cols[b].hi_edge, s.hi_edge, kEq))
        s.across1 = cols[b++].across0;
      joined.push_back(s);
      a = b;
    }
    // Rows are strips along i at row `at`; columns along j at column `at`. Neighbouring strips
    // of equal extent join while their heights stay in one plane.
    auto join = [&](std::vector<Strip>& strips, bool row) {
      std::sort(strips.begin(), strips.end(), [](const Strip& a, const Strip& b) {
        return std::tie(a.owner, a.sector, a.across0, a.across1, a.at) < std::tie(b.owner, b.sector, b.across0, b.across1, b.at);
      });
      for (std::size_t a = 0; a < strips.size();) {
        const Strip& g = strips[a];
        std::vector<float> edges{g.lo_edge, g.hi_edge};
        std::size_t b = a + 1;
        for (; b < strips.size(); ++b) {
          const Strip& s = strips[b];
          if (s.owner != g.owner || s.sector != g.sector || s.across0 != g.across0 || s.across1 != g.across1 ||
              s.at != strips[b - 1].at + 1 || !near(s.lo_edge, edges.back(), kEq))
            break;
          edges.push_back(s.hi_edge);
          if (!linear(edges, kTol)) {
            edges.pop_back();
            break;
          }
        }
        Mesh& mesh = out[g.owner][{g.sector, Role::Ramp}];
        const float a0 = static_cast<float>(g.across0), a1 = static_cast<float>(g.across1 + 1);
        const float s0 = static_cast<float>(g.at), s1 = static_cast<float>(strips[b - 1].at + 1);
        const float h0 = Y(edges.front()), h1 = Y(edges.back());
        if (row)
          planar_face(mesh, {{X(a0), h0, Z(s0)}, {X(a1), h0, Z(s0)}, {X(a1), h1, Z(s1)}, {X(a0), h1, Z(s1)}}, {0, 1, 0}, o);
        else
          planar_face(mesh, {{X(s0), h0, Z(a0)}, {X(s0), h0, Z(a1)}, {X(s1), h1, Z(a1)}, {X(s1), h1, Z(a0)}}, {0, 1, 0}, o);
        a = b;
      }
    };
    join(rows, true);
    join(joined, false);
    for (const RampTop* c : singles) {
      Mesh& m = out[c->owner][{c->sector, Role::Ramp}];
      const auto base = static_cast<std::uint32_t>(m.positions.size());
      const float ci[4] = {0, 1, 0, 1}, cj[4] = {0, 0, 1, 1};
      for (int k = 0; k < 4; ++k) {
        const glm::vec3 p(X(static_cast<float>(c->i) + ci[k]), Y(c->c[k]), Z(static_cast<float>(c->j) + cj[k]));
        m.positions.push_back(p);
        m.normals.push_back(c->n[k]);
        m.uvs.push_back({(p.x - o.uv_origin.x) / o.uv_repeat, (p.z - o.uv_origin.y) / o.uv_repeat});
        m.joints.push_back(0);
      }
      // Corners 0, 1, 3, 2 go round the cell anticlockwise seen from above.
      m.indices.insert(m.indices.end(), {base, base + 2, base + 3, base, base + 3, base + 1});
    }
  }
};

}  // namespace

FieldMeshes mesh_field(const ColumnField& f, const MeshOptions& o) {
  Collector c{f, o, {}, {}, {}, {}};
  for (int j = 0; j < f.nz(); ++j)
    for (int i = 0; i < f.nx(); ++i) {
      c.column_flats(i, j);
      c.column_sides(i, j, i + 1, j, PosX, i + 1, j);
      c.column_sides(i, j, i - 1, j, NegX, i, j);
      c.column_sides(i, j, i, j + 1, PosZ, j + 1, i);
      c.column_sides(i, j, i, j - 1, NegZ, j, i);
    }
  FieldMeshes out;
  Emitter e{f, o, out};
  e.flats(c.flats);
  e.sides(c.sides);
  e.slopes(c.slopes);
  e.ramps(c.ramps);
  return out;
}

}  // namespace brindlemar::gen_art::terrain
