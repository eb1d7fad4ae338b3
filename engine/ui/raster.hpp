#pragma once
// A software rasteriser for the 2-D draw list: boxes with borders, rounded corners and outlines,
// images and glyph masks, drawn in (z, order) order with clip rectangles, blended in linear light.
// It stands in for the renderer where there is no GPU (tools) and checks what the list describes
// (tests). Edges are antialiased over about one pixel.
#include <cstdint>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/draw2d.hpp"
#include "engine/render_records/image.hpp"

namespace engine::ui {

struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // sRGB-encoded RGBA, row-major, top row first

  // Linear RGBA of a pixel.
  Vec4 linear_at(std::uint32_t x, std::uint32_t y) const;
};

RgbaImage rasterize(const render::Draw2dList& list, const asset::Assets<render::Image>& images, UVec2 size,
                    Vec4 clear_linear = Vec4(0.0f, 0.0f, 0.0f, 1.0f));

}  // namespace engine::ui
