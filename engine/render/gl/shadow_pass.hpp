#pragma once
// The sun's shadow map: one cascade of the main view's texel size, depth only. It is fitted around
// the near part of the main view, or around every caster when nothing moves and they all fit, or,
// when casters move, around the still ones: then the still casters are drawn into a map of their own
// once (again only when they change), and each frame only the moving casters are drawn over the
// sampled map, after the texels they covered last frame are copied back from it: an arena's hundreds
// of walls and props are drawn once, its avatars every frame. Otherwise the map is drawn again only
// when what it would draw differs from what it holds.
#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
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

// A caster is still once it has drawn the same for this many frames (and is neither skinned nor
// morphed); a new caster counts as still from its first frame.
inline constexpr std::uint32_t kStillFrames = 30;
// The still casters' map is at most this many texels a side (64 MiB of depth).
inline constexpr std::uint32_t kMaxStillMap = 4096;

class ShadowPass {
 public:
  ShadowPass();
  ~ShadowPass();
  ShadowPass(const ShadowPass&) = delete;
  ShadowPass& operator=(const ShadowPass&) = delete;

  // Draws every shadow caster the sun's box around the near part of `fit` reaches (or, fitted
  // around the still casters, the moving ones over the cached still ones), unless the map already
  // holds just that.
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
  // A caster's draw on the frame it was last seen, and for how many frames before it drew the same.
  struct History {
    CasterDraw last;
    std::uint32_t still = 0;
    std::uint64_t seen = 0;
  };
  // Texels [lo, hi) of a map.
  struct Rect {
    glm::ivec2 lo, hi;
  };

 public:
  struct Target {
    GLuint texture = 0, fbo = 0;
  };

 private:
  // Clears the first `size` texels of `target` unless `keep`, then draws `entries` into them;
  // returns how many draws waited for their programs.
  std::uint32_t draw_into(const Target& target, UVec2 size, bool keep, const std::vector<DrawEntry>& entries,
                          const FrameData& f, const Mat4& light_clip_from_world, GpuFrame& frame,
                          ProgramCache& programs, const TextureCache& textures, DrawCounters& counters);
  // Makes the still and live maps hold at least `size` texels.
  void ensure_still(UVec2 size);
  // The draws of `entries`, as the map would hold them.
  void describe(const std::vector<DrawEntry>& entries, const FrameData& f, const GpuFrame& frame,
                std::vector<CasterDraw>& out) const;

  // The map fitted to the view or to every caster; the still casters alone and the map sampled when
  // fitted around them (both made when first needed).
  Target map_, still_, live_;
  UVec2 still_capacity_{0};
  std::vector<std::uint32_t> draw_ids_;
  std::unordered_map<ecs::Entity, History> history_;
  std::uint64_t frame_ = 0;
  // What `still_` holds; valid once a draw had every program it needed.
  Mat4 still_clip_from_world_{0.0f};
  std::vector<CasterDraw> still_held_;
  bool still_valid_ = false;
  // What the sampled map holds: every caster drawn whole (`map_`), or (`held_from_still_`, `live_`)
  // the still map with these over it, covering `held_rects_`.
  Mat4 held_clip_from_world_{0.0f};
  std::vector<CasterDraw> held_, drawing_;
  std::vector<Rect> held_rects_;
  bool held_from_still_ = false;
  bool held_valid_ = false;
};

}  // namespace engine::render::gl
