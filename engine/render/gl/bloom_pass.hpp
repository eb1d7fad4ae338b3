#pragma once
// Bloom in six passes: the view's HDR pixels are thresholded and filtered down twice (the largest two
// levels); the smaller levels are blurred straight from the second, one axis at a time; one pass
// gathers those into a coarse image, and a last one adds the largest level to it, so the tonemap
// pass reads the bloom once. (Folding that last pass into the tonemap costs more than it saves: a
// tap at the window's size costs more than a pass at the largest level's.)
#include <epoxy/gl.h>

#include <map>
#include <vector>

#include "engine/render/gl/draw_calls.hpp"
#include "engine/render/gl/hdr_target.hpp"

namespace engine::render::gl {

// What the tonemap pass mixes in: scene * scene_keeps + bloom * weight; weight 0 means no bloom.
struct BloomResult {
  GLuint texture = 0;
  float scene_keeps = 1.0f;
  float weight = 0.0f;
};

// How much each level of the chain adds to the bloom (the largest first), so that the pass gives
// the same sum as blending each level up onto the next.
std::vector<float> bloom_level_weights(const Bloom& b, std::size_t levels);

// Per level from the third on: the blur, in texels of the second level, that gives the level the
// spread the old level-by-level chain gave it (down and up again).
float bloom_level_sigma(std::size_t level);

// The largest level for a view of `view` pixels under a largest-mip setting of `max_dim`: the view
// shrunk until its larger side is at most `max_dim`, and further to a quarter of the view, though not
// below 320 on that side. A software rasteriser pays for the chain by its pixels, and the tonemap's
// bilinear read of the bloom keeps halos smooth up to four times over (at five times, steps show
// beside bright edges); below 320 the chain costs little.
UVec2 bloom_top_level(UVec2 view, std::uint32_t max_dim);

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
  // Level sizes for a view of `size` pixels (level 0 as bloom_top_level gives it), halved while both
  // sides stay at least 4; the targets that hold them.
  void ensure_targets(UVec2 size, std::uint32_t max_dim);
  void release_targets();
  // The gather program for a chain of `levels` levels.
  GLuint gather_program(std::size_t levels);

  GLuint first_down_ = 0, first_down_threshold_ = 0, down_ = 0, blur_x_ = 0, blur_y_ = 0, sum_ = 0, vao_ = 0;
  std::map<std::size_t, GLuint> gathers_;
  std::vector<UVec2> levels_;
  std::vector<UVec2> atlas_offsets_;  // per level from 2 on: where it sits in the atlas
  std::vector<UVec2> rows_offsets_;   // per level from 2 on: where its horizontal half sits
  BloomTarget level0_, level1_, rows_, atlas_, coarse_, summed_;
};

}  // namespace engine::render::gl
