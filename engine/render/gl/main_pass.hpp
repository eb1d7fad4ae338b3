#pragma once
// One view's meshes into its rectangle of the HDR target: opaque batches nearest first, then
// translucent ones back to front, lit by the sun (with its shadow map) and the tiled point and spot
// lights.
#include <cstdint>
#include <vector>

#include "engine/render/gl/draw_calls.hpp"
#include "engine/render/gl/hdr_target.hpp"
#include "engine/render/gl/light_tiles.hpp"
#include "engine/render/gl/pass_clock.hpp"
#include "engine/render/gl/shadow_pass.hpp"

namespace engine::render::gl {

class MainPass {
 public:
  // `shadow` is null when no shadow map was drawn this frame.
  void draw(const FrameData& f, const ExtractedView& v, const ViewRect& rect, const SunShadow* shadow,
            const HdrTarget& hdr, GpuFrame& frame, ProgramCache& programs, const TextureCache& textures,
            DrawCounters& counters, PassClock& clock);

 private:
  std::vector<std::uint32_t> draw_ids_;
  LightTiles tiles_;
};

}  // namespace engine::render::gl
