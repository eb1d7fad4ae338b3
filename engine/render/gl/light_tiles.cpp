#include "engine/render/gl/light_tiles.hpp"

#include <glm/gtc/matrix_access.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace engine::render::gl {
namespace {

float brightness(const ExtractedLight& l) { return glm::dot(l.color, Vec3(0.2126f, 0.7152f, 0.0722f)); }

// A light's slices are widened by this fraction of its depth, so that the shader's rounding never
// puts a fragment it reaches in a slice it is missing from.
constexpr float kSliceMargin = 1e-3f;

}  // namespace

DepthSlices::DepthSlices(float near_plane, float far_plane) : near(std::max(near_plane, 1e-3f)) {
  const float span = std::log2(far_plane / near);
  scale = span > 0.0f ? static_cast<float>(kDepthSlices) / span : 0.0f;
}

std::uint32_t DepthSlices::of(float depth) const {
  if (!(depth > near)) return 0;
  const float s = std::floor(std::log2(depth / near) * scale);
  return static_cast<std::uint32_t>(std::min(s, static_cast<float>(kDepthSlices - 1)));
}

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
                float near, float far, UVec2 size, LightTiles& out) {
  out.dropped = 0;
  out.slices = DepthSlices(near, far);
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

  // Each cluster (a tile's part of one depth slice) lies inside the box its four side planes and the
  // slice's two depths bound: a side plane a x + c z + w = 0 crosses depth d (z = -d) at
  // x = (c d - w) / a, a straight line in d, so the box's side is the outer of its two ends.
  auto across_at = [](const Vec4& edge, float coefficient, float d) { return (edge.z * d - edge.w) / coefficient; };
  std::array<float, kDepthSlices + 1> slice_depth{};
  for (std::uint32_t k = 0; k <= kDepthSlices; ++k)
    slice_depth[k] = k == 0 ? 0.0f
                   : k == kDepthSlices ? std::max(far, out.slices.near)
                                       : out.slices.near * std::exp2(static_cast<float>(k) / out.slices.scale);
  // The side of a cluster box along one axis, between edges e and e + 1, from depth d0 to d1; none
  // (the whole axis) where an edge runs along it.
  auto side = [&](const std::vector<Vec4>& edges, int axis, std::uint32_t e, float d0, float d1, float& lo, float& hi) {
    const float a0 = edges[e][axis], a1 = edges[e + 1][axis];
    if (std::abs(a0) < 1e-6f || std::abs(a1) < 1e-6f) {
      lo = -std::numeric_limits<float>::max();
      hi = std::numeric_limits<float>::max();
      return;
    }
    lo = std::min(across_at(edges[e], a0, d0), across_at(edges[e], a0, d1));
    hi = std::max(across_at(edges[e + 1], a1, d0), across_at(edges[e + 1], a1, d1));
    if (lo > hi) std::swap(lo, hi);
  };

  for (std::uint32_t li = 0; li < lights.size(); ++li) {
    const ExtractedLight& l = lights[li];
    const Vec3 c = Vec3(view_from_world * Vec4(l.position, 1.0f));
    const float r = l.range;
    if (c.z - r > -near) continue;  // wholly behind the near plane
    const auto [tx0, tx_end] = span(out.column_edges, c, r);
    const auto [ty0, ty_end] = span(out.row_edges, c, r);
    const std::uint32_t slice0 = out.slices.of((-c.z - r) * (1.0f - kSliceMargin));
    const std::uint32_t slice_last = out.slices.of((-c.z + r) * (1.0f + kSliceMargin));
    // Puts the light in list place `k` (1 on) of `tile`, in the slices of `slices` only.
    auto place = [&](std::uint32_t* tile, std::uint32_t k, std::uint32_t slices) {
      tile[k] = li;
      const std::uint32_t bit = 1u << (k - 1);
      for (std::uint32_t s = 0; s < kDepthSlices; ++s) {
        std::uint32_t& mask = tile[kTileListWords + s];
        mask = slices & (1u << s) ? mask | bit : mask & ~bit;
      }
    };
    for (std::uint32_t ty = ty0; ty < ty_end; ++ty)
      for (std::uint32_t tx = tx0; tx < tx_end; ++tx) {
        // The slices whose part of this tile the sphere reaches.
        std::uint32_t slices = 0;
        for (std::uint32_t sl = slice0; sl <= slice_last; ++sl) {
          const float d0 = slice_depth[sl] * (1.0f - kSliceMargin), d1 = slice_depth[sl + 1] * (1.0f + kSliceMargin);
          float x0, x1, y0, y1;
          side(out.column_edges, 0, tx, d0, d1, x0, x1);
          side(out.row_edges, 1, ty, d0, d1, y0, y1);
          const Vec3 nearest(std::clamp(c.x, x0, x1), std::clamp(c.y, y0, y1), std::clamp(c.z, -d1, -d0));
          if (glm::dot(nearest - c, nearest - c) <= r * r) slices |= 1u << sl;
        }
        if (!slices) continue;
        std::uint32_t* tile = &out.words[(std::size_t{ty} * out.tiles_x + tx) * kTileStride];
        if (tile[0] + 1 >= kTileListWords) {
          // Full: the dimmest light listed gives way to a brighter one.
          ++out.dropped;
          std::uint32_t dimmest = 1;
          for (std::uint32_t k = 2; k < kTileListWords; ++k)
            if (out.brightness[tile[k]] < out.brightness[tile[dimmest]]) dimmest = k;
          if (out.brightness[li] > out.brightness[tile[dimmest]]) place(tile, dimmest, slices);
          continue;
        }
        place(tile, 1 + tile[0]++, slices);
      }
  }
}

}  // namespace engine::render::gl
