#pragma once
// The 2-D overlay the interface layer hands to the renderer each frame: boxes, images and glyphs in
// window pixels, drawn after the 3-D views in (z, order) order.
#include <cstdint>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/image.hpp"

namespace engine::render {

// A 2-D affine transform: p' = m * p + t, in physical window pixels.
struct Affine2 {
  Mat3 m{1.0f};  // only the upper-left 2x2 is used
  Vec2 t{0.0f};
  Vec2 apply(Vec2 p) const { return Vec2(m[0][0] * p.x + m[1][0] * p.y, m[0][1] * p.x + m[1][1] * p.y) + t; }
};

struct Draw2dItem {
  enum class Kind : std::uint8_t {
    Box,    // background, borders, rounded corners, outline
    Image,  // an image stretched over the box, multiplied by tint
    Glyph,  // a coverage mask from a glyph atlas, coloured by tint
  };
  Kind kind = Kind::Box;
  // The box in its own space (before transform), top-left origin, physical pixels.
  Vec2 min{0.0f};
  Vec2 size{0.0f};
  Affine2 transform;
  // Axis-aligned clip rectangle in window pixels (min.xy, max.xy); everything outside is discarded.
  Vec4 clip{-1e9f, -1e9f, 1e9f, 1e9f};
  // Colours are linear RGBA.
  Vec4 color{1.0f};             // background (Box) or tint (Image, Glyph)
  Vec4 border_widths{0.0f};     // left, top, right, bottom
  Vec4 border_color[4] = {};    // left, top, right, bottom
  Vec4 corner_radii{0.0f};      // top-left, top-right, bottom-right, bottom-left
  float outline_width = 0.0f;
  float outline_offset = 0.0f;
  Vec4 outline_color{0.0f};
  asset::Handle<Image> image;   // Image and Glyph
  Vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};  // min u, min v, max u, max v
  bool flip_x = false, flip_y = false;
  std::int32_t z = 0;           // global stacking order; ties keep `order`
  std::uint32_t order = 0;
};

// Resource rebuilt by the interface layer each frame.
struct Draw2dList {
  std::vector<Draw2dItem> items;
};

}  // namespace engine::render
