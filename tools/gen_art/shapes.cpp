#include "tools/gen_art/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace brindlemar::gen_art::shapes {

namespace {

constexpr float kPi = 3.14159265358979f;

std::uint32_t vertex(Mesh& m, glm::vec3 p, glm::vec3 n) {
  m.positions.push_back(p);
  m.normals.push_back(glm::normalize(n));
  m.uvs.push_back({0.0f, 0.0f});
  m.joints.push_back(0);
  return static_cast<std::uint32_t>(m.positions.size() - 1);
}

// A triangle over shared vertices, wound so it faces the way its vertex normals point.
void tri(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const glm::vec3 n = glm::cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
  if (glm::length(n) < 1e-10f) return;
  if (glm::dot(n, m.normals[a] + m.normals[b] + m.normals[c]) < 0.0f) std::swap(b, c);
  m.indices.insert(m.indices.end(), {a, b, c});
}

}  // namespace

void lathe(Mesh& m, glm::vec3 at, const std::vector<glm::vec2>& profile, int sides, float phase) {
  const std::size_t n = profile.size();
  std::vector<std::uint32_t> rings;
  for (std::size_t k = 0; k < n; ++k) {
    const glm::vec2 t = profile[std::min(k + 1, n - 1)] - profile[k == 0 ? 0 : k - 1];
    const glm::vec2 pn = glm::length(t) > 0.0f ? glm::vec2(t.y, -t.x) / glm::length(t) : glm::vec2(1.0f, 0.0f);
    rings.push_back(static_cast<std::uint32_t>(m.positions.size()));
    for (int i = 0; i < sides; ++i) {
      const float a = phase + 2.0f * kPi * static_cast<float>(i) / static_cast<float>(sides);
      const glm::vec3 dir(std::cos(a), 0.0f, std::sin(a));
      vertex(m, at + dir * profile[k].x + glm::vec3(0.0f, profile[k].y, 0.0f), dir * pn.x + glm::vec3(0.0f, pn.y, 0.0f));
    }
  }
  const auto s = static_cast<std::uint32_t>(sides);
  for (std::size_t k = 0; k + 1 < n; ++k)
    for (std::uint32_t i = 0; i < s; ++i) {
      const std::uint32_t a = rings[k] + i, b = rings[k] + (i + 1) % s, c = rings[k + 1] + (i + 1) % s, d = rings[k + 1] + i;
      tri(m, a, b, c);
      tri(m, a, c, d);
    }
  if (profile.back().x > 1e-4f) {
    const glm::vec3 top = at + glm::vec3(0.0f, profile.back().y, 0.0f);
    const std::uint32_t centre = vertex(m, top, {0, 1, 0});
    std::vector<std::uint32_t> rim;
    for (std::uint32_t i = 0; i < s; ++i) rim.push_back(vertex(m, m.positions[rings.back() + i], {0, 1, 0}));
    for (std::uint32_t i = 0; i < s; ++i) tri(m, centre, rim[i], rim[(i + 1) % s]);
  }
}

void blob(Mesh& m, glm::vec3 centre, glm::vec3 radii, float turn, bool fine) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<glm::vec3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<glm::uvec3> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                               {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                               {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (auto& p : v) p = glm::normalize(p);
  if (fine) {
    std::map<std::pair<unsigned, unsigned>, unsigned> mid;
    auto middle = [&](unsigned a, unsigned b) {
      const auto key = std::minmax(a, b);
      if (auto it = mid.find(key); it != mid.end()) return it->second;
      v.push_back(glm::normalize(v[a] + v[b]));
      return mid[key] = static_cast<unsigned>(v.size() - 1);
    };
    std::vector<glm::uvec3> g;
    for (const auto& x : f) {
      const unsigned a = middle(x.x, x.y), b = middle(x.y, x.z), c = middle(x.z, x.x);
      g.insert(g.end(), {{x.x, a, c}, {x.y, b, a}, {x.z, c, b}, {a, b, c}});
    }
    f = std::move(g);
  }
  const float cs = std::cos(turn), sn = std::sin(turn);
  const auto base = static_cast<std::uint32_t>(m.positions.size());
  for (const auto& p : v) {
    const glm::vec3 r(p.x * cs - p.z * sn, p.y, p.x * sn + p.z * cs);
    vertex(m, centre + r * radii, r / radii);
  }
  for (const auto& x : f) tri(m, base + x.x, base + x.y, base + x.z);
}

void block(Mesh& m, glm::vec3 lo, glm::vec3 hi, bool open_bottom) {
  Mesh b = box(lo, hi);
  if (open_bottom) {  // the bottom is the box's last quad
    b.indices.resize(b.indices.size() - 6);
    for (auto* v : {&b.positions, &b.normals}) v->resize(v->size() - 4);
    b.uvs.resize(b.uvs.size() - 4);
    b.joints.resize(b.joints.size() - 4);
  }
  m.append(b);
}

}  // namespace brindlemar::gen_art::shapes
