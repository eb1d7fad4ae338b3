#pragma once
// Screenshots: the window's pixels read on the frame that asked, once its last pass has been drawn,
// and delivered at that frame's end. On a software rasteriser nothing reads a picture back without
// waiting for it (a pixel buffer is filled at once, a copy of the window is made at once, and a
// texture the frame drew into is finished before anything reads it), so a ring of copies read on
// a later frame would only move the wait and deliver a frame late; the read goes straight into the
// image, top row first where the driver can invert it.
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "engine/render/frame.hpp"

namespace engine::render::gl {

class ScreenshotReadback {
 public:
  ScreenshotReadback();

  // Reads the window's `size` pixels, which show frame `frame`, for these entities.
  void capture(UVec2 size, const std::vector<ecs::Entity>& entities, std::uint64_t frame);
  // The captures read since the last call, in request order.
  std::vector<CapturedScreenshot> collect();

 private:
  std::vector<CapturedScreenshot> ready_;
  bool invert_ = false;  // the driver writes rows top-down (GL_MESA_pack_invert)
};

}  // namespace engine::render::gl
