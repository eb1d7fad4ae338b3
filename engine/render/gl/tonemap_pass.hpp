#pragma once
// Resolves a view's rectangle of the HDR target into the window: bloom composite, tonemapping curve
// and sRGB encoding.
#include <epoxy/gl.h>

#include <array>
#include <cstddef>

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
  // One program per curve, with and without bloom: a software rasteriser pays for the texture reads
  // and the curves of a uniform branch not taken.
  static constexpr std::size_t kCurves = 5;
  std::array<std::array<GLuint, 2>, kCurves> programs_{};
  GLuint vao_ = 0;
};

}  // namespace engine::render::gl
