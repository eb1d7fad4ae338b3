#pragma once
// Screenshots: the window's pixels copied into a ring of pixel buffers and read once the GPU is done,
// so a capture never stalls the frame that asked for it.
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "engine/render/frame.hpp"

namespace engine::render::gl {

class ScreenshotReadback {
 public:
  ScreenshotReadback();
  ~ScreenshotReadback();
  ScreenshotReadback(const ScreenshotReadback&) = delete;
  ScreenshotReadback& operator=(const ScreenshotReadback&) = delete;

  // Starts copying the window's `size` pixels for these screenshot entities.
  void start(UVec2 size, const std::vector<ecs::Entity>& entities);
  // Captures whose pixels have arrived, oldest request first.
  std::vector<CapturedScreenshot> collect();

 private:
  struct Pending {
    GLuint pbo = 0;
    GLsync fence = nullptr;
    std::uint32_t width = 0, height = 0;
    std::uint64_t sequence = 0;
    std::vector<ecs::Entity> entities;
  };
  void finish(Pending& p, std::vector<CapturedScreenshot>& out);

  std::vector<Pending> ring_;
  std::vector<CapturedScreenshot> overflow_;  // finished early to free a slot
  std::uint64_t sequence_ = 0;
};

}  // namespace engine::render::gl
