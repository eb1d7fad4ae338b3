#pragma once
// The window-sized HDR colour and depth target the views draw into before tonemapping.
#include <epoxy/gl.h>

#include "engine/render/frame.hpp"

namespace engine::render::gl {

// A view's rectangle in window-sized targets, GL's lower-left origin.
struct ViewRect {
  GLint x = 0, y = 0;
  GLsizei w = 0, h = 0;
  // The rectangle as a fraction of a target of `size` pixels: origin xy, size zw.
  Vec4 uv_rect(UVec2 size) const;
};
ViewRect view_rect(const ExtractedView& v, UVec2 target);

class HdrTarget {
 public:
  HdrTarget() = default;
  ~HdrTarget() { release(); }
  HdrTarget(const HdrTarget&) = delete;
  HdrTarget& operator=(const HdrTarget&) = delete;

  // Makes the target `size` pixels; kept while the size stays.
  void ensure(UVec2 size);
  UVec2 size() const { return size_; }
  GLuint framebuffer() const { return fbo_; }
  GLuint color() const { return color_; }

 private:
  void release();
  UVec2 size_{0};
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
};

}  // namespace engine::render::gl
