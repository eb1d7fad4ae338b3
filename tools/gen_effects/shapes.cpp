/*
 * Generates ring and ribbon geometry and turns it, with per-vertex offsets, into complete morph
 * meshes. Positions, texture coordinates, normals and offsets pass through one rounding step, and
 * everything is indexed by vertex: callers may rely on the order in which vertices are laid down.
 * A target has to come from the same geometry as the mesh it is joined to, since the two are added
 * index by index.
 */
#include "tools/gen_effects/shapes.hpp"

#include <cmath>
#include <numbers>

namespace brindlemar::tools::gen_effects {

float snap(double v) { return static_cast<float>(std::round(v * 4096.0) / 4096.0); }

namespace {

Vec3 point(double x, double y, double z) { return {snap(x), snap(y), snap(z)}; }

// The product is a double before the division, so i / n is not cut to a whole number. n must not
// be zero.
double angle_of(std::uint32_t i, std::uint32_t n) { return 2.0 * std::numbers::pi * i / n; }

// Mean of the unit normals of the faces around each vertex.
std::vector<Vec3> vertex_normals(const Geometry& g) {
  std::vector<std::array<double, 3>> sum(g.positions.size(), {0.0, 0.0, 0.0});
  for (const auto& t : g.triangles) {
    const auto& a = g.positions[t[0]];
    const auto& b = g.positions[t[1]];
    const auto& c = g.positions[t[2]];
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    // The cross product of two edges: the winding of the triangle decides which side the normal
    // points to.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area has no direction and is left out; written this way round, the test
    // also drops a NaN length.
    if (!(len > 0.0)) continue;
    for (std::uint32_t i : t)
      for (int k = 0; k < 3; ++k) sum[i][static_cast<std::size_t>(k)] += n[k] / len;
  }
  std::vector<Vec3> out;
  for (const auto& s : sum) {
    const double len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // A vertex with no usable face, or whose face normals cancel out, gets straight up instead of
    // a division by zero.
    out.push_back(len > 0.0 ? point(s[0] / len, s[1] / len, s[2] / len) : Vec3{0.0f, 0.0f, 1.0f});
  }
  return out;
}

}  // namespace

Geometry band(std::uint32_t segments, Circle inner, Circle outer, double u_turns) {
  Geometry g;
  // The inner circle takes indices 0 to segments - 1 and the outer one the next segments; the
  // triangles below and the cues' targets depend on it.
  for (int ring = 0; ring < 2; ++ring) {
    const Circle& c = ring == 0 ? inner : outer;
    for (std::uint32_t i = 0; i < segments; ++i) {
      const double a = angle_of(i, segments);
      g.positions.push_back(point(c.radius * std::cos(a), c.radius * std::sin(a), c.height));
      g.uvs.push_back({snap(u_turns * i / segments), static_cast<float>(ring)});
    }
  }
  for (std::uint32_t i = 0; i < segments; ++i) {
    // Wraps the last segment round to the first: with 24 segments, i = 23 joins vertex 0. Each
    // step makes two triangles that share the diagonal from i to segments + j.
    const std::uint32_t j = (i + 1) % segments;
    g.triangles.push_back({i, segments + i, segments + j});
    g.triangles.push_back({i, segments + j, j});
  }
  return g;
}

Geometry ribbons(std::uint32_t count, std::uint32_t rows, double radius, double width, double length) {
  Geometry g;
  for (std::uint32_t r = 0; r < count; ++r) {
    const double a = angle_of(r, count);
    const double cx = radius * std::cos(a), cy = radius * std::sin(a);
    // Half the width along the tangent, at right angles to the radius, so each ribbon faces
    // outwards.
    const double sx = -std::sin(a) * width / 2.0, sy = std::cos(a) * width / 2.0;
    // Taken before this ribbon's vertices are added. With 8 rows a ribbon has 16 vertices, so the
    // third one starts at 32.
    const auto first = static_cast<std::uint32_t>(g.positions.size());
    for (std::uint32_t row = 0; row < rows; ++row) {
      // rows must be at least 2, as a single row would divide zero by zero.
      const double t = static_cast<double>(row) / (rows - 1);
      for (int side : {-1, 1}) {
        g.positions.push_back(point(cx + side * sx, cy + side * sy, -length * t));
        g.uvs.push_back({side < 0 ? 0.0f : 1.0f, snap(t)});
      }
    }
    // Written as row + 1 < rows because rows - 1 would wrap round for an unsigned zero.
    for (std::uint32_t row = 0; row + 1 < rows; ++row) {
      const std::uint32_t a0 = first + 2 * row, b0 = a0 + 1, a1 = a0 + 2, b1 = a0 + 3;
      g.triangles.push_back({a0, a1, b1});
      g.triangles.push_back({a0, b1, b0});
    }
  }
  return g;
}

std::vector<Vec3> offsets(const Geometry& g, const std::function<Vec3(const Vec3&, std::size_t)>& of) {
  std::vector<Vec3> out;
  // The result has exactly one entry per vertex, in vertex order, which morph_mesh needs when it
  // adds the two.
  for (std::size_t i = 0; i < g.positions.size(); ++i) {
    const Vec3 d = of(g.positions[i], i);
    out.push_back({snap(d[0]), snap(d[1]), snap(d[2])});
  }
  return out;
}

format::MeshDef morph_mesh(std::uint64_t shape, const Geometry& g, const std::vector<std::vector<Vec3>>& targets,
                           std::string texture) {
  format::MeshDef m;
  m.shape = shape;
  m.vertices = g.positions;
  m.normals = vertex_normals(g);
  m.uvs = g.uvs;
  m.triangles = g.triangles;
  m.texture = std::move(texture);
  m.blend = format::CueBlend::Additive;
  m.apply = format::CueApply::Modulate;
  m.address = format::CueAddress::Wrap;
  m.source_filter = 1;
  m.source_vertex_colour_mode = 5;
  m.source_zbuffer_flags = {1, 0};
  m.emissive = {1.0f, 1.0f, 1.0f};
  m.alpha = 1.0f;
  m.parent_controllers.schema = "nif23.parent-chain.v1";
  // A chain starts with this rest node; cues append their animated nodes after it.
  m.parent_controllers.nodes = {format::rest_node()};
  auto& morph = m.morph;
  morph.time = format::running(0.0, 1.0);
  morph.key_type = 5;
  morph.base = g.positions;
  morph.initial = g.positions;
  morph.targets = targets;
  // targets holds offsets while raw_targets holds positions, with the base in front, so it has one
  // entry more. An offset of (44, 0, 0) on the vertex (55, 0, 70) is stored as (99, 0, 70).
  morph.raw_targets = {g.positions};
  for (const auto& offset : targets) {
    std::vector<Vec3> raw;
    for (std::size_t i = 0; i < offset.size(); ++i)
      raw.push_back(
          {g.positions[i][0] + offset[i][0], g.positions[i][1] + offset[i][1], g.positions[i][2] + offset[i][2]});
    morph.raw_targets.push_back(std::move(raw));
  }
  morph.normal_policy = "unlit_only_no_envmap";
  return m;
}

format::RotationKey turn(double time, double degrees) {
  // A quaternion takes half the angle, hence 360 and not 180. For 90 degrees w and z both become
  // 0.70703125; the rounding leaves the length a little under 1.
  const double half = degrees * std::numbers::pi / 360.0;
  return {time, {snap(std::cos(half)), 0.0, 0.0, snap(std::sin(half))}, std::nullopt, std::nullopt, 0, 0};
}

}  // namespace brindlemar::tools::gen_effects
