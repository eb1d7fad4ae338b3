#pragma once
// Point and spot lights listed per 32 × 32 pixel tile of a view, and per depth slice of each tile
// which of them reach it, so each fragment loops over the lights that can reach its part of the view
// only.
#include <cstdint>
#include <vector>

#include "engine/render/frame.hpp"

namespace engine::render::gl {

inline constexpr std::uint32_t kTileSize = 32;
inline constexpr std::uint32_t kTileListWords = 32;  // a count and up to 31 lights
inline constexpr std::uint32_t kDepthSlices = 32;
// Words per tile: the list, then per depth slice a mask of the list places whose light reaches it.
inline constexpr std::uint32_t kTileStride = kTileListWords + kDepthSlices;

// Depth slices grow geometrically from `near` (every depth up to it is slice 0): slice of depth d is
// floor(log2(d / near) * scale), at most the last.
struct DepthSlices {
  float near = 1.0f, scale = 0.0f;
  DepthSlices(float near_plane, float far_plane);
  std::uint32_t of(float depth) const;
};

struct LightTiles {
  std::uint32_t tiles_x = 0, tiles_y = 0;
  // kTileStride words per tile, row by row from the view's lower-left tile: a count, then the
  // indices of the lights in `lights` that can reach it; at kTileListWords, per depth slice, bit k
  // set when the light in list place k can reach the slice.
  std::vector<std::uint32_t> words;
  DepthSlices slices{1.0f, 1.0f};
  std::uint32_t dropped = 0;  // (light, tile) pairs left out because the tile was full of brighter ones
  std::vector<float> brightness;  // per light, while binning
  std::vector<Vec4> column_edges, row_edges;  // view-space planes of the tile edges, while binning
};

// Which lights to keep when more than `limit` are lit: the brightest (luminous intensity), earlier
// ones first among equals, as indices in list order.
std::vector<std::uint32_t> brightest_lights(const std::vector<ExtractedLight>& lights, std::size_t limit);

// Which lights can reach each cluster (a tile's part of one depth slice) of a view of `size` pixels:
// those whose sphere meets the box that the tile's four side planes (whatever the projection) and the
// slice's two depths bound. A tile lists the lights that reach any of its clusters; a full tile keeps
// its brightest (by luminous intensity), lights of equal brightness in list order. Testing the
// clusters rather than the tile's side planes and the sphere's depth span leaves out, beside a tile,
// the slices where the sphere's rim does not cross into it (in the glacier half the lights the
// pixels loop over, in the keep a sixth). `out` is refilled (its storage is kept from view to view).
void bin_lights(const std::vector<ExtractedLight>& lights, const Mat4& view_from_world, const Mat4& clip_from_view,
                float near, float far, UVec2 size, LightTiles& out);

}  // namespace engine::render::gl
