#include "engine/render/primitives.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include <glm/gtc/constants.hpp>

namespace engine::render {

namespace {

void add_quad(Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n) {
  const auto base = static_cast<std::uint32_t>(m.positions.size());
  for (Vec3 p : {a, b, c, d}) {
    m.positions.push_back(p);
    m.normals.push_back(n);
  }
  m.uv0.insert(m.uv0.end(), {Vec2(0, 1), Vec2(1, 1), Vec2(1, 0), Vec2(0, 0)});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void finish(Mesh& m) { m.wide_indices = m.positions.size() > 65535; }

}  // namespace

Mesh cuboid(Vec3 h) {
  Mesh m;
  // Each face: bottom-left, bottom-right, top-right, top-left seen from outside.
  add_quad(m, {-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, h.z}, {-h.x, h.y, h.z}, {0, 0, 1});
  add_quad(m, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z}, {0, 0, -1});
  add_quad(m, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, h.y, h.z}, {1, 0, 0});
  add_quad(m, {-h.x, -h.y, -h.z}, {-h.x, -h.y, h.z}, {-h.x, h.y, h.z}, {-h.x, h.y, -h.z}, {-1, 0, 0});
  add_quad(m, {-h.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z}, {0, 1, 0});
  add_quad(m, {-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z}, {0, -1, 0});
  finish(m);
  return m;
}

Mesh plane(Vec2 h) {
  Mesh m;
  add_quad(m, {-h.x, 0, h.y}, {h.x, 0, h.y}, {h.x, 0, -h.y}, {-h.x, 0, -h.y}, {0, 1, 0});
  finish(m);
  return m;
}

Mesh rectangle(Vec2 h) {
  Mesh m;
  add_quad(m, {-h.x, -h.y, 0}, {h.x, -h.y, 0}, {h.x, h.y, 0}, {-h.x, h.y, 0}, {0, 0, 1});
  finish(m);
  return m;
}

Mesh cylinder(float radius, float half_height, std::uint32_t resolution, std::uint32_t segments) {
  Mesh m;
  resolution = std::max<std::uint32_t>(resolution, 3);
  segments = std::max<std::uint32_t>(segments, 1);
  const float step = glm::two_pi<float>() / static_cast<float>(resolution);
  // Side: (resolution + 1) columns so the seam has its own texture coordinates.
  for (std::uint32_t s = 0; s <= segments; ++s) {
    const float t = static_cast<float>(s) / static_cast<float>(segments);
    const float y = -half_height + 2.0f * half_height * t;
    for (std::uint32_t i = 0; i <= resolution; ++i) {
      const float a = step * static_cast<float>(i);
      const Vec3 n(std::cos(a), 0.0f, -std::sin(a));
      m.positions.push_back(Vec3(n.x * radius, y, n.z * radius));
      m.normals.push_back(n);
      m.uv0.push_back(Vec2(static_cast<float>(i) / static_cast<float>(resolution), 1.0f - t));
    }
  }
  const std::uint32_t cols = resolution + 1;
  for (std::uint32_t s = 0; s < segments; ++s)
    for (std::uint32_t i = 0; i < resolution; ++i) {
      const std::uint32_t a = s * cols + i, b = a + 1, c = a + cols, d = c + 1;
      m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
    }
  // Caps: a fan around a centre vertex.
  for (int side = 0; side < 2; ++side) {
    const float y = side == 0 ? half_height : -half_height;
    const Vec3 n(0.0f, side == 0 ? 1.0f : -1.0f, 0.0f);
    const auto centre = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back(Vec3(0.0f, y, 0.0f));
    m.normals.push_back(n);
    m.uv0.push_back(Vec2(0.5f, 0.5f));
    for (std::uint32_t i = 0; i < resolution; ++i) {
      const float a = step * static_cast<float>(i);
      m.positions.push_back(Vec3(std::cos(a) * radius, y, -std::sin(a) * radius));
      m.normals.push_back(n);
      m.uv0.push_back(Vec2(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
    }
    for (std::uint32_t i = 0; i < resolution; ++i) {
      const std::uint32_t a = centre + 1 + i, b = centre + 1 + (i + 1) % resolution;
      if (side == 0) m.indices.insert(m.indices.end(), {centre, a, b});
      else m.indices.insert(m.indices.end(), {centre, b, a});
    }
  }
  finish(m);
  return m;
}

std::optional<Mesh> icosphere(float radius, std::uint32_t subdivisions, std::string* error) {
  // 10 (s + 1)^2 + 2 vertices; past 79 subdivisions the count no longer suits a game mesh.
  if (subdivisions >= 80) {
    if (error)
      *error = "cannot create an icosphere of " + std::to_string(subdivisions) +
               " subdivisions: too many vertices";
    return std::nullopt;
  }
  const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
  const Vec3 v[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                      {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  const int f[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                        {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  Mesh m;
  const std::uint32_t n = subdivisions + 1;
  // Points on shared edges and corners are made once: key them by their integer barycentric spot
  // on the icosahedron (vertex indices sorted with their weights).
  std::map<std::tuple<int, int, int, int, int, int>, std::uint32_t> shared;
  auto point = [&](int a, int b, int c, std::uint32_t i, std::uint32_t j) {
    const std::uint32_t k = n - i - j;
    // Weights: a gets k, b gets i, c gets j.
    std::array<std::pair<int, std::uint32_t>, 3> w = {{{a, k}, {b, i}, {c, j}}};
    for (auto& e : w)
      if (e.second == 0) e.first = -1;
    std::sort(w.begin(), w.end());
    const auto key = std::make_tuple(w[0].first, static_cast<int>(w[0].second), w[1].first,
                                     static_cast<int>(w[1].second), w[2].first, static_cast<int>(w[2].second));
    auto it = shared.find(key);
    if (it != shared.end()) return it->second;
    const Vec3 p = glm::normalize((v[a] * static_cast<float>(k) + v[b] * static_cast<float>(i) +
                                   v[c] * static_cast<float>(j)) /
                                  static_cast<float>(n));
    const auto idx = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back(p * radius);
    m.normals.push_back(p);
    m.uv0.push_back(Vec2(std::atan2(p.z, p.x) / glm::two_pi<float>() + 0.5f, std::acos(std::clamp(p.y, -1.0f, 1.0f)) / glm::pi<float>()));
    shared.emplace(key, idx);
    return idx;
  };
  for (const auto& face : f) {
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t j = 0; j + i < n; ++j) {
        const std::uint32_t p0 = point(face[0], face[1], face[2], i, j);
        const std::uint32_t p1 = point(face[0], face[1], face[2], i + 1, j);
        const std::uint32_t p2 = point(face[0], face[1], face[2], i, j + 1);
        m.indices.insert(m.indices.end(), {p0, p1, p2});
        if (i + j + 1 < n) {
          const std::uint32_t p3 = point(face[0], face[1], face[2], i + 1, j + 1);
          m.indices.insert(m.indices.end(), {p1, p3, p2});
        }
      }
  }
  finish(m);
  return m;
}

Mesh uv_sphere(float radius, std::uint32_t sectors, std::uint32_t stacks) {
  Mesh m;
  sectors = std::max<std::uint32_t>(sectors, 3);
  stacks = std::max<std::uint32_t>(stacks, 2);
  for (std::uint32_t i = 0; i <= stacks; ++i) {
    const float phi = glm::pi<float>() * static_cast<float>(i) / static_cast<float>(stacks);
    for (std::uint32_t j = 0; j <= sectors; ++j) {
      const float th = glm::two_pi<float>() * static_cast<float>(j) / static_cast<float>(sectors);
      const Vec3 n(std::sin(phi) * std::cos(th), std::cos(phi), -std::sin(phi) * std::sin(th));
      m.positions.push_back(n * radius);
      m.normals.push_back(n);
      m.uv0.push_back(Vec2(static_cast<float>(j) / static_cast<float>(sectors),
                           static_cast<float>(i) / static_cast<float>(stacks)));
    }
  }
  const std::uint32_t cols = sectors + 1;
  for (std::uint32_t i = 0; i < stacks; ++i)
    for (std::uint32_t j = 0; j < sectors; ++j) {
      const std::uint32_t a = i * cols + j, b = a + cols;
      if (i != 0) m.indices.insert(m.indices.end(), {a, b, a + 1});
      if (i + 1 != stacks) m.indices.insert(m.indices.end(), {a + 1, b, b + 1});
    }
  finish(m);
  return m;
}

Mesh capsule(float radius, float half_length, std::uint32_t longitudes, std::uint32_t latitudes, std::uint32_t rings) {
  Mesh m;
  longitudes = std::max<std::uint32_t>(longitudes, 3);
  latitudes = std::max<std::uint32_t>(latitudes, 2) & ~1u;  // even: a ring at each equator
  if (latitudes < 2) latitudes = 2;
  const std::uint32_t half = latitudes / 2;
  // Rows from the top pole down: the top hemisphere, the cylinder's extra rings, the bottom one.
  struct Row {
    float y, r;   // height and ring radius
    float ny, nr; // normal
  };
  std::vector<Row> rows;
  for (std::uint32_t i = 0; i <= half; ++i) {
    const float a = glm::half_pi<float>() * static_cast<float>(i) / static_cast<float>(half);
    rows.push_back({half_length + radius * std::cos(a), radius * std::sin(a), std::cos(a), std::sin(a)});
  }
  for (std::uint32_t i = 1; i <= rings; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(rings + 1);
    rows.push_back({half_length - 2.0f * half_length * t, radius, 0.0f, 1.0f});
  }
  for (std::uint32_t i = 0; i <= half; ++i) {
    const float a = glm::half_pi<float>() * static_cast<float>(i) / static_cast<float>(half);
    rows.push_back({-half_length - radius * std::sin(a), radius * std::cos(a), -std::sin(a), std::cos(a)});
  }
  const float total = 2.0f * (half_length + radius);
  for (const Row& row : rows)
    for (std::uint32_t j = 0; j <= longitudes; ++j) {
      const float th = glm::two_pi<float>() * static_cast<float>(j) / static_cast<float>(longitudes);
      const Vec3 dir(std::cos(th), 0.0f, -std::sin(th));
      m.positions.push_back(Vec3(dir.x * row.r, row.y, dir.z * row.r));
      m.normals.push_back(glm::normalize(Vec3(dir.x * row.nr, row.ny, dir.z * row.nr)));
      m.uv0.push_back(Vec2(static_cast<float>(j) / static_cast<float>(longitudes),
                           (half_length + radius - row.y) / total));
    }
  const std::uint32_t cols = longitudes + 1;
  for (std::uint32_t i = 0; i + 1 < rows.size(); ++i)
    for (std::uint32_t j = 0; j < longitudes; ++j) {
      const std::uint32_t a = i * cols + j, b = a + cols;
      if (rows[i].r > 0.0f) m.indices.insert(m.indices.end(), {a, b, a + 1});
      if (rows[i + 1].r > 0.0f) m.indices.insert(m.indices.end(), {a + 1, b, b + 1});
    }
  finish(m);
  return m;
}

}  // namespace engine::render
