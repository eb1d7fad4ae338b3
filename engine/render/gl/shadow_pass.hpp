#pragma once
// The sun's shadow map: one cascade fitted around the near part of the main view, depth only, or
// around every caster when they all fit in it. The map is drawn again only when what it would draw
// differs from what it holds.
#include <epoxy/gl.h>

#include <array>
#include <cstddef>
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

  // Draws every shadow caster the sun's box around the near part of `fit` reaches, unless the map
  // already holds just that.
  SunShadow draw(const FrameData& f, const ExtractedView& fit, const ExtractedLight& sun, GpuFrame& frame,
                 ProgramCache& programs, const TextureCache& textures, DrawCounters& counters);

 private:
  // What one caster put into the map.
  struct CasterDraw {
    Mat4 world{1.0f};
    ProgramKey program;
    const GpuMesh* mesh = nullptr;
    std::uint64_t mesh_version = 0;
    std::vector<Mat4> joints;
    // Cut-outs only: the material block and base texture that shape them.
    std::array<std::byte, sizeof(MaterialGpu)> cutout{};
    GLuint cutout_texture = 0;
    bool operator==(const CasterDraw&) const = default;
  };

  GLuint texture_ = 0, fbo_ = 0;
  std::vector<std::uint32_t> draw_ids_;
  // What the map holds; `held_valid_` is false until a draw had every program it needed.
  Mat4 held_clip_from_world_{0.0f};
  std::vector<CasterDraw> held_, drawing_;
  bool held_valid_ = false;
};

}  // namespace engine::render::gl
