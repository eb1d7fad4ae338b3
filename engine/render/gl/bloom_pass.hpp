#pragma once
// Bloom in four passes: the view's HDR pixels are thresholded and filtered down twice (the largest
// two levels), the smaller levels are blurred straight from the second, and one pass gathers those
// into a coarse image; the tonemap pass adds the largest level and the coarse image.
#include <epoxy/gl.h>

#include <vector>

#include "engine/render/gl/draw_calls.hpp"
#include "engine/render/gl/hdr_target.hpp"

namespace engine::render::gl {

// What the tonemap pass mixes in: weight * (fine * fine_weight + coarse), where `coarse` holds the
// smaller levels already weighted (0: none); weight 0 means no bloom. The scene keeps (1 - weight)
// of itself when energy conserving.
struct BloomResult {
  GLuint fine = 0, coarse = 0;
  float fine_weight = 1.0f;
  float weight = 0.0f;
  bool energy_conserving = true;
};

// How much each level of the chain adds to the bloom (the largest first), so that the pass gives
// the same sum as blending each level up onto the next.
std::vector<float> bloom_level_weights(const Bloom& b, std::size_t levels);

// Per level from the third on: the blur, in texels of the second level, that gives the level the
// spread the old level-by-level chain gave it (down and up again).
float bloom_level_sigma(std::size_t level);

// A texture of the chain and the framebuffer that draws into it.
struct BloomTarget {
  GLuint tex = 0, fbo = 0;
  UVec2 size{0};
};

class BloomPass {
 public:
  BloomPass();
  ~BloomPass();
  BloomPass(const BloomPass&) = delete;
  BloomPass& operator=(const BloomPass&) = delete;

  BloomResult draw(const Bloom& b, const HdrTarget& hdr, const ViewRect& rect, DrawCounters& counters);

 private:
  // Level sizes for a view of `size` pixels (the largest side of level 0 is `max_dim`), halved
  // while both sides stay at least 4; the targets that hold them.
  void ensure_targets(UVec2 size, std::uint32_t max_dim);
  void release_targets();

  GLuint down_ = 0, gauss_ = 0, gather_ = 0, vao_ = 0;
  std::vector<UVec2> levels_;
  std::vector<UVec2> atlas_offsets_;  // per level from 2 on: where it sits in the atlas
  BloomTarget level0_, level1_, atlas_, coarse_;
};

}  // namespace engine::render::gl
