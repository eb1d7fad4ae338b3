#pragma once
// Resolves a view's rectangle of the HDR target into the window: bloom composite, tonemapping curve
// and sRGB encoding.
#include <epoxy/gl.h>

#include "engine/render/gl/bloom_pass.hpp"

namespace engine::render::gl {

class TonemapPass {
 public:
  TonemapPass();
  ~TonemapPass();
  TonemapPass(const TonemapPass&) = delete;
  TonemapPass& operator=(const TonemapPass&) = delete;

  void draw(Tonemapping curve, const HdrTarget& hdr, const ViewRect& rect, const BloomResult& bloom,
            DrawCounters& counters);

 private:
  GLuint program_ = 0, vao_ = 0;
};

}  // namespace engine::render::gl
