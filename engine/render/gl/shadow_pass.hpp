#pragma once
// The sun's shadow map: one cascade fitted around the near part of the main view, depth only.
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "engine/render/gl/draw_calls.hpp"

namespace engine::render::gl {

// What the main pass needs to sample the map.
struct SunShadow {
  GLuint map = 0;
  Mat4 light_clip_from_world{1.0f};
  float texel = 0.0f;  // world size of one map texel
};

// The view the player looks through, which the shadow map is fitted to: the HDR view with the
// largest viewport (any view when none is HDR), the later-drawn one of equals. Null without views.
const ExtractedView* shadow_fit_view(const std::vector<ExtractedView>& views);

class ShadowPass {
 public:
  ShadowPass();
  ~ShadowPass();
  ShadowPass(const ShadowPass&) = delete;
  ShadowPass& operator=(const ShadowPass&) = delete;

  // Draws every shadow caster the sun's box around the near part of `fit` reaches.
  SunShadow draw(const FrameData& f, const ExtractedView& fit, const ExtractedLight& sun, GpuFrame& frame,
                 ProgramCache& programs, const TextureCache& textures, DrawCounters& counters);

 private:
  GLuint texture_ = 0, fbo_ = 0;
  std::vector<std::uint32_t> draw_ids_;
};

}  // namespace engine::render::gl
