#pragma once
// For benchmarks only: what a view's opaque surfaces cost per pixel. A query around the opaque draws
// counts the fragments that pass the depth test, which a software rasteriser shades (overdraw); the
// depth buffer read back afterwards gives the pixels covered and, per covered pixel, the lights its
// tile lists, the ones its cluster loops over and the ones whose range reaches the surface (how
// tight the light lists are). It stalls the frame, so it runs only when RenderProfile asks for it.
#include <epoxy/gl.h>

#include <vector>

#include "engine/render/gl/hdr_target.hpp"
#include "engine/render/gl/light_tiles.hpp"
#include "engine/render/plugin.hpp"

namespace engine::render::gl {

class OpaqueStatistics {
 public:
  // Starts counting; `out` null counts nothing.
  explicit OpaqueStatistics(RenderProfile::Statistics* out);
  ~OpaqueStatistics();
  OpaqueStatistics(const OpaqueStatistics&) = delete;
  OpaqueStatistics& operator=(const OpaqueStatistics&) = delete;

  // After the opaque draws of the view in `rect` of `hdr`, lit from `tiles` over `lights`.
  void finish(const ExtractedView& v, const ViewRect& rect, const HdrTarget& hdr, const LightTiles& tiles,
              const std::vector<ExtractedLight>& lights);

 private:
  RenderProfile::Statistics* out_;
  GLuint passed_ = 0;
};

}  // namespace engine::render::gl
