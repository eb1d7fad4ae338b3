#include "tools/gen_art/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace brindlemar::gen_art {

namespace {
constexpr float kPi = 3.14159265358979f;
}

void Mesh::triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 inside, glm::vec2 ua, glm::vec2 ub, glm::vec2 uc) {
  glm::vec3 n = glm::cross(b - a, c - a);
  const float len = glm::length(n);
  if (len < 1e-12f) return;
  n /= len;
  if (glm::dot(n, (a + b + c) / 3.0f - inside) < 0.0f) {
    std::swap(b, c);
    std::swap(ub, uc);
    n = -n;
  }
  const auto base = static_cast<std::uint32_t>(positions.size());
  for (auto [p, u] : {std::pair{a, ua}, std::pair{b, ub}, std::pair{c, uc}}) {
    positions.push_back(p);
    normals.push_back(n);
    uvs.push_back(u);
    joints.push_back(current_joint);
  }
  indices.insert(indices.end(), {base, base + 1, base + 2});
}

void Mesh::quad(glm::vec3 bl, glm::vec3 br, glm::vec3 tr, glm::vec3 tl, UvRect r) {
  glm::vec3 n = glm::cross(br - bl, tr - bl);
  if (glm::length(n) < 1e-12f) n = glm::cross(tr - bl, tl - bl);
  if (glm::length(n) < 1e-12f) return;
  n = glm::normalize(n);
  const auto base = static_cast<std::uint32_t>(positions.size());
  const glm::vec2 uv[4] = {{r.u0, r.v1}, {r.u1, r.v1}, {r.u1, r.v0}, {r.u0, r.v0}};
  const glm::vec3 p[4] = {bl, br, tr, tl};
  for (int i = 0; i < 4; ++i) {
    positions.push_back(p[i]);
    normals.push_back(n);
    uvs.push_back(uv[i]);
    joints.push_back(current_joint);
  }
  indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void Mesh::quad_outward(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 inside, UvRect uv) {
  if (glm::dot(glm::cross(b - a, c - a), (a + b + c + d) * 0.25f - inside) < 0.0f) std::swap(b, d);
  quad(a, b, c, d, uv);
}

void Mesh::append(const Mesh& o, const glm::mat4& m) {
  const auto base = static_cast<std::uint32_t>(positions.size());
  const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
  const bool flip = glm::determinant(glm::mat3(m)) < 0.0f;
  for (std::size_t i = 0; i < o.positions.size(); ++i) {
    positions.push_back(glm::vec3(m * glm::vec4(o.positions[i], 1.0f)));
    normals.push_back(glm::normalize(nm * o.normals[i]));
    uvs.push_back(o.uvs[i]);
    joints.push_back(o.joints[i]);
  }
  for (std::size_t i = 0; i < o.indices.size(); i += 3) {
    if (flip)
      indices.insert(indices.end(), {base + o.indices[i], base + o.indices[i + 2], base + o.indices[i + 1]});
    else
      indices.insert(indices.end(), {base + o.indices[i], base + o.indices[i + 1], base + o.indices[i + 2]});
  }
}

void Mesh::bind(std::uint8_t joint, std::size_t first) {
  for (std::size_t i = first; i < joints.size(); ++i) joints[i] = joint;
}

Mesh hexahedron(glm::vec3 bc, glm::vec2 bh, glm::vec3 tc, glm::vec2 th, const FaceUvs& f) {
  // P(x, y, z) with each index 0 (min side) or 1 (max side).
  auto P = [&](int x, int y, int z) {
    const glm::vec3 c = y ? tc : bc;
    const glm::vec2 h = y ? th : bh;
    return glm::vec3(c.x + (x ? h.x : -h.x), c.y, c.z + (z ? h.y : -h.y));
  };
  Mesh m;
  m.quad(P(1, 0, 0), P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), f.face[0]);  // front, -Z
  m.quad(P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1), f.face[1]);  // back, +Z
  m.quad(P(1, 0, 1), P(1, 0, 0), P(1, 1, 0), P(1, 1, 1), f.face[2]);  // right, +X
  m.quad(P(0, 0, 0), P(0, 0, 1), P(0, 1, 1), P(0, 1, 0), f.face[3]);  // left, -X
  m.quad(P(0, 1, 1), P(1, 1, 1), P(1, 1, 0), P(0, 1, 0), f.face[4]);  // top
  m.quad(P(1, 0, 1), P(0, 0, 1), P(0, 0, 0), P(1, 0, 0), f.face[5]);  // bottom
  return m;
}

Mesh box(glm::vec3 mn, glm::vec3 mx, const FaceUvs& f) {
  const glm::vec2 h{(mx.x - mn.x) * 0.5f, (mx.z - mn.z) * 0.5f};
  const float cx = (mn.x + mx.x) * 0.5f, cz = (mn.z + mx.z) * 0.5f;
  return hexahedron({cx, mn.y, cz}, h, {cx, mx.y, cz}, h, f);
}

Mesh prism(int sides, float r0, float r1, float height, UvRect uv, float phase) {
  Mesh m;
  const glm::vec3 inside{0.0f, height * 0.5f, 0.0f};
  auto at = [&](int i, float r, float y) {
    const float a = phase + 2.0f * kPi * static_cast<float>(i) / static_cast<float>(sides);
    return glm::vec3(r * std::cos(a), y, r * std::sin(a));
  };
  const glm::vec2 u0{uv.u0, uv.v1}, u1{uv.u1, uv.v1}, u2{uv.u1, uv.v0}, u3{uv.u0, uv.v0};
  for (int i = 0; i < sides; ++i) {
    const glm::vec3 a = at(i, r0, 0.0f), b = at(i + 1, r0, 0.0f), c = at(i + 1, r1, height), d = at(i, r1, height);
    if (r1 > 1e-6f) {
      m.quad_outward(a, b, c, d, inside, uv);
    } else {
      m.triangle(a, b, c, inside, u0, u1, u2);
    }
    if (r0 > 1e-6f) m.triangle(glm::vec3(0.0f), a, b, inside + glm::vec3(0, 1e-3f, 0), u3, u0, u1);
    if (r1 > 1e-6f) m.triangle(glm::vec3(0.0f, height, 0.0f), d, c, inside - glm::vec3(0, 1e-3f, 0), u3, u0, u1);
  }
  return m;
}

Mesh bipyramid(int sides, float r, float height, float waist, UvRect uv) {
  Mesh m;
  const glm::vec3 inside{0.0f, waist, 0.0f};
  const glm::vec2 u0{uv.u0, uv.v1}, u1{uv.u1, uv.v1}, u2{(uv.u0 + uv.u1) * 0.5f, uv.v0};
  for (int i = 0; i < sides; ++i) {
    const float a0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(sides);
    const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(sides);
    const glm::vec3 p{r * std::cos(a0), waist, r * std::sin(a0)}, q{r * std::cos(a1), waist, r * std::sin(a1)};
    m.triangle(p, q, {0.0f, height, 0.0f}, inside, u0, u1, u2);
    m.triangle(p, q, {0.0f, 0.0f, 0.0f}, inside, u0, u1, u2);
  }
  return m;
}

Mesh icosphere(float radius, int subdivisions, UvRect uv) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<glm::vec3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (auto& p : v) p = glm::normalize(p);
  std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                       {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                       {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                       {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int s = 0; s < subdivisions; ++s) {
    std::map<std::pair<int, int>, int> mid;
    auto midpoint = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      v.push_back(glm::normalize(v[static_cast<std::size_t>(a)] + v[static_cast<std::size_t>(b)]));
      const int i = static_cast<int>(v.size()) - 1;
      mid.emplace(key, i);
      return i;
    };
    std::vector<std::array<int, 3>> next;
    for (auto [a, b, c] : f) {
      const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      next.push_back({a, ab, ca});
      next.push_back({b, bc, ab});
      next.push_back({c, ca, bc});
      next.push_back({ab, bc, ca});
    }
    f = std::move(next);
  }
  Mesh m;
  const glm::vec2 u0{uv.u0, uv.v1}, u1{uv.u1, uv.v1}, u2{(uv.u0 + uv.u1) * 0.5f, uv.v0};
  for (auto [a, b, c] : f)
    m.triangle(v[static_cast<std::size_t>(a)] * radius, v[static_cast<std::size_t>(b)] * radius,
               v[static_cast<std::size_t>(c)] * radius, glm::vec3(0.0f), u0, u1, u2);
  return m;
}

Mesh ring(int segments, float radius, float hw, float hh, UvRect uv) {
  Mesh m;
  for (int i = 0; i < segments; ++i) {
    const float a0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
    const glm::vec3 d0{std::cos(a0), 0, std::sin(a0)}, d1{std::cos(a1), 0, std::sin(a1)};
    // Cross-section corners: inner-bottom, outer-bottom, outer-top, inner-top.
    auto corner = [&](glm::vec3 d, int k) {
      const float r = (k == 0 || k == 3) ? radius - hw : radius + hw;
      const float y = (k < 2) ? -hh : hh;
      return d * r + glm::vec3(0, y, 0);
    };
    const glm::vec3 centre = (d0 + d1) * 0.5f * radius;
    for (int k = 0; k < 4; ++k) {
      const int l = (k + 1) % 4;
      m.quad_outward(corner(d0, k), corner(d0, l), corner(d1, l), corner(d1, k), centre, uv);
    }
  }
  return m;
}

Mesh star(int points, float outer, float inner, float thickness, UvRect uv) {
  Mesh m;
  const glm::vec3 front{0, 0, -thickness * 0.5f}, back{0, 0, thickness * 0.5f};
  const int n = points * 2;
  for (int i = 0; i < n; ++i) {
    auto at = [&](int k) {
      const float a = kPi * 0.5f + 2.0f * kPi * static_cast<float>(k) / static_cast<float>(n);
      const float r = (k % 2 == 0) ? outer : inner;
      return glm::vec3(r * std::cos(a), r * std::sin(a), 0.0f);
    };
    const glm::vec3 p = at(i), q = at(i + 1);
    const glm::vec2 uc{(uv.u0 + uv.u1) * 0.5f, (uv.v0 + uv.v1) * 0.5f}, ue{uv.u1, uv.v0};
    // Each wedge is a thin convex tetrahedron-like piece: two faces and its rim.
    m.triangle(front, p, q, back, uc, ue, ue);
    m.triangle(back, p, q, front, uc, ue, ue);
  }
  return m;
}

glm::mat4 trs(glm::vec3 t, glm::vec3 e, glm::vec3 s) {
  const glm::quat q = glm::quat(glm::radians(e));
  return glm::translate(glm::mat4(1.0f), t) * glm::mat4_cast(q) * glm::scale(glm::mat4(1.0f), s);
}

glm::mat4 align_y(glm::vec3 d) {
  d = glm::normalize(d);
  const glm::vec3 y{0, 1, 0};
  const float c = glm::dot(y, d);
  if (c > 0.99999f) return glm::mat4(1.0f);
  if (c < -0.99999f) return glm::rotate(glm::mat4(1.0f), kPi, glm::vec3(1, 0, 0));
  return glm::mat4_cast(glm::angleAxis(std::acos(c), glm::normalize(glm::cross(y, d))));
}

Mesh strut(glm::vec3 a, glm::vec3 b, float r0, float r1, int sides) {
  Mesh m;
  m.append(prism(sides, r0, r1, glm::length(b - a)), glm::translate(glm::mat4(1.0f), a) * align_y(b - a));
  return m;
}

}  // namespace brindlemar::gen_art
