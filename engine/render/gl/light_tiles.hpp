#pragma once
// Point and spot lights listed per 32 × 32 pixel tile of a view, so each fragment loops over the
// lights that can reach its tile only.
#include <cstdint>
#include <vector>

#include "engine/render/frame.hpp"

namespace engine::render::gl {

inline constexpr std::uint32_t kTileSize = 32;
inline constexpr std::uint32_t kTileStride = 32;  // words per tile: a count and up to 31 lights

struct LightTiles {
  std::uint32_t tiles_x = 0, tiles_y = 0;
  // kTileStride words per tile, row by row from the view's lower-left tile: a count, then the
  // indices of the lights in `lights` that can reach it.
  std::vector<std::uint32_t> words;
  std::uint32_t dropped = 0;  // (light, tile) pairs left out because the tile was full of brighter ones
  std::vector<float> brightness;  // per light, while binning
};

// Which lights can reach each tile of a view of `size` pixels: the screen rectangle of each light's
// sphere, conservatively. A full tile keeps its brightest lights (by luminous intensity); lights of
// equal brightness keep list order. `out` is refilled (its storage is kept from view to view).
void bin_lights(const std::vector<ExtractedLight>& lights, const Mat4& view_from_world, const Mat4& clip_from_view,
                float near, UVec2 size, LightTiles& out);

}  // namespace engine::render::gl
