#pragma once
// The 2-D overlay over the whole window: boxes, images and glyphs by (z, order), one instanced draw
// per run of items that share a texture and the features (kinds, borders, outlines, rounded
// corners) its program variant handles.
#include <epoxy/gl.h>

#include <cstdint>
#include <map>

#include "engine/render/gl/draw_calls.hpp"
#include "engine/render/gl/texture_cache.hpp"

namespace engine::render::gl {

class OverlayPass {
 public:
  OverlayPass();
  ~OverlayPass();
  OverlayPass(const OverlayPass&) = delete;
  OverlayPass& operator=(const OverlayPass&) = delete;

  void draw(const Draw2dList& list, const TextureCache& textures, UVec2 size, DrawCounters& counters);

 private:
  // The program of a set of feature bits, made on first use.
  GLuint program(std::uint32_t features);

  std::map<std::uint32_t, GLuint> programs_;
  GLuint vao_ = 0, items_ = 0;
};

}  // namespace engine::render::gl
