#include "engine/render/gl/light_tiles.hpp"

#include <glm/gtc/matrix_access.hpp>

#include <algorithm>

namespace engine::render::gl {
namespace {

float brightness(const ExtractedLight& l) { return glm::dot(l.color, Vec3(0.2126f, 0.7152f, 0.0722f)); }

}  // namespace

std::vector<std::uint32_t> brightest_lights(const std::vector<ExtractedLight>& lights, std::size_t limit) {
  std::vector<std::uint32_t> order(lights.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  if (order.size() <= limit) return order;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return brightness(lights[a]) > brightness(lights[b]); });
  order.resize(limit);
  std::sort(order.begin(), order.end());
  return order;
}

void bin_lights(const std::vector<ExtractedLight>& lights, const Mat4& view_from_world, const Mat4& clip_from_view,
                float near, UVec2 size, LightTiles& out) {
  out.dropped = 0;
  out.tiles_x = (size.x + kTileSize - 1) / kTileSize;
  out.tiles_y = (size.y + kTileSize - 1) / kTileSize;
  out.words.assign(std::size_t{out.tiles_x} * out.tiles_y * kTileStride, 0u);
  out.brightness.resize(lights.size());
  for (std::size_t i = 0; i < lights.size(); ++i) out.brightness[i] = brightness(lights[i]);
  // The view-space planes through the tile edges, facing right (columns) and up (rows); a sphere
  // wholly on the far side of either edge of a tile misses it.
  const Vec4 row_w = glm::row(clip_from_view, 3);
  auto edge_planes = [&](int axis, std::uint32_t tiles, std::uint32_t pixels, std::vector<Vec4>& planes) {
    planes.resize(tiles + 1);
    for (std::uint32_t e = 0; e <= tiles; ++e) {
      const float ndc = static_cast<float>(std::min(e * kTileSize, pixels)) / static_cast<float>(pixels) * 2.0f - 1.0f;
      Vec4 p = glm::row(clip_from_view, axis) - ndc * row_w;
      const float len = glm::length(Vec3(p));
      planes[e] = len > 0.0f ? p / len : Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    }
  };
  edge_planes(0, out.tiles_x, size.x, out.column_edges);
  edge_planes(1, out.tiles_y, size.y, out.row_edges);
  // The first and one past the last tile of a row or column that the sphere reaches: tile t lies
  // right of (above) edge t and left of (below) edge t + 1.
  auto span = [](const std::vector<Vec4>& edges, Vec3 c, float r) {
    auto beyond = [&](std::uint32_t e) { return glm::dot(Vec3(edges[e]), c) + edges[e].w; };
    std::uint32_t first = 0, end = static_cast<std::uint32_t>(edges.size()) - 1;
    while (first < end && beyond(first + 1) > r) ++first;
    while (end > first && beyond(end - 1) < -r) --end;
    return std::pair{first, end};
  };

  for (std::uint32_t li = 0; li < lights.size(); ++li) {
    const ExtractedLight& l = lights[li];
    const Vec3 c = Vec3(view_from_world * Vec4(l.position, 1.0f));
    const float r = l.range;
    if (c.z - r > -near) continue;  // wholly behind the near plane
    const auto [tx0, tx_end] = span(out.column_edges, c, r);
    const auto [ty0, ty_end] = span(out.row_edges, c, r);
    for (std::uint32_t ty = ty0; ty < ty_end; ++ty)
      for (std::uint32_t tx = tx0; tx < tx_end; ++tx) {
        std::uint32_t* tile = &out.words[(std::size_t{ty} * out.tiles_x + tx) * kTileStride];
        if (tile[0] + 1 >= kTileStride) {
          // Full: the dimmest light listed gives way to a brighter one.
          ++out.dropped;
          std::uint32_t dimmest = 1;
          for (std::uint32_t k = 2; k < kTileStride; ++k)
            if (out.brightness[tile[k]] < out.brightness[tile[dimmest]]) dimmest = k;
          if (out.brightness[li] > out.brightness[tile[dimmest]]) tile[dimmest] = li;
          continue;
        }
        tile[1 + tile[0]++] = li;
      }
  }
}

}  // namespace engine::render::gl
