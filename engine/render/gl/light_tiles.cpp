#include "engine/render/gl/light_tiles.hpp"

#include <algorithm>

namespace engine::render::gl {

void bin_lights(const std::vector<ExtractedLight>& lights, const Mat4& view_from_world, const Mat4& clip_from_view,
                float near, UVec2 size, LightTiles& out) {
  out.dropped = 0;
  out.tiles_x = (size.x + kTileSize - 1) / kTileSize;
  out.tiles_y = (size.y + kTileSize - 1) / kTileSize;
  out.words.assign(std::size_t{out.tiles_x} * out.tiles_y * kTileStride, 0u);
  const auto w = static_cast<float>(size.x), h = static_cast<float>(size.y);
  out.brightness.resize(lights.size());
  for (std::size_t i = 0; i < lights.size(); ++i)
    out.brightness[i] = glm::dot(lights[i].color, Vec3(0.2126f, 0.7152f, 0.0722f));
  for (std::uint32_t li = 0; li < lights.size(); ++li) {
    const ExtractedLight& l = lights[li];
    const Vec3 c = Vec3(view_from_world * Vec4(l.position, 1.0f));
    const float r = l.range;
    if (c.z - r > -near) continue;  // wholly behind the near plane
    Vec2 lo(-1.0f), hi(1.0f);
    if (c.z + r < -near) {
      lo = Vec2(1e9f);
      hi = Vec2(-1e9f);
      for (int k = 0; k < 8; ++k) {
        const Vec3 corner = c + Vec3(k & 1 ? r : -r, k & 2 ? r : -r, k & 4 ? r : -r);
        const Vec4 clip = clip_from_view * Vec4(corner, 1.0f);
        const Vec2 ndc = Vec2(clip) / clip.w;
        lo = glm::min(lo, ndc);
        hi = glm::max(hi, ndc);
      }
      lo = glm::max(lo, Vec2(-1.0f));
      hi = glm::min(hi, Vec2(1.0f));
      if (lo.x > hi.x || lo.y > hi.y) continue;
    }
    const auto tx0 = static_cast<std::uint32_t>((lo.x * 0.5f + 0.5f) * w) / kTileSize;
    const auto ty0 = static_cast<std::uint32_t>((lo.y * 0.5f + 0.5f) * h) / kTileSize;
    const auto tx1 = std::min(out.tiles_x - 1, static_cast<std::uint32_t>((hi.x * 0.5f + 0.5f) * w) / kTileSize);
    const auto ty1 = std::min(out.tiles_y - 1, static_cast<std::uint32_t>((hi.y * 0.5f + 0.5f) * h) / kTileSize);
    for (std::uint32_t ty = ty0; ty <= ty1; ++ty)
      for (std::uint32_t tx = tx0; tx <= tx1; ++tx) {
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
