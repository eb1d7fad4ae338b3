#pragma once
// Bloom: the view's HDR pixels are thresholded and filtered down a mip chain, then blended back up;
// the tonemap pass composites the largest mip.
#include <epoxy/gl.h>

#include <vector>

#include "engine/render/gl/draw_calls.hpp"
#include "engine/render/gl/hdr_target.hpp"

namespace engine::render::gl {

// What the tonemap pass mixes in: the largest mip with its weight (0: no bloom), and whether the
// scene keeps (1 - weight) of itself.
struct BloomResult {
  GLuint texture = 0;
  float weight = 0.0f;
  bool energy_conserving = true;
};

class BloomPass {
 public:
  BloomPass();
  ~BloomPass();
  BloomPass(const BloomPass&) = delete;
  BloomPass& operator=(const BloomPass&) = delete;

  BloomResult draw(const Bloom& b, const HdrTarget& hdr, const ViewRect& rect, DrawCounters& counters);

 private:
  struct Mip {
    GLuint tex = 0, fbo = 0;
    UVec2 size{0};
  };
  // Mips for a view of `size` pixels: the largest side of mip 0 is `max_dim`.
  void ensure_mips(UVec2 size, std::uint32_t max_dim);
  void release_mips();

  GLuint down_ = 0, up_ = 0, vao_ = 0;
  std::vector<Mip> mips_;
};

}  // namespace engine::render::gl
