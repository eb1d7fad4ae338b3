/*
 * Reads the window's pixels back and queues one image per requesting entity. capture() blocks
 * until the pixels are in memory, puts the top row first and appends to ready_, which collect()
 * hands over and empties.
 */
#include "engine/render/gl/readback.hpp"

#include <cstring>

namespace engine::render::gl {

ScreenshotReadback::ScreenshotReadback() : invert_(epoxy_has_gl_extension("GL_MESA_pack_invert")) {}

void ScreenshotReadback::capture(UVec2 size, const std::vector<ecs::Entity>& entities, std::uint64_t frame) {
  const std::size_t row = std::size_t{size.x} * 4;
  std::vector<std::uint8_t> pixels(row * size.y);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // With a pack buffer bound, GL would take the pointer given to glReadPixels as an offset into
  // that buffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (invert_) glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
  glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE,
               pixels.data());
  if (invert_) {
    glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
  } else {
    // GL rows run bottom-up; images run top-down.
    std::vector<std::uint8_t> swap(row);
    // Swaps rows from the outside in. With a height of 5 it swaps 0 with 4 and 1 with 3, and the
    // middle row stays.
    for (std::uint32_t y = 0; y < size.y / 2; ++y) {
      std::uint8_t* a = pixels.data() + row * y;
      std::uint8_t* b = pixels.data() + row * (size.y - 1 - y);
      std::memcpy(swap.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, swap.data(), row);
    }
  }
  for (std::size_t i = 0; i < entities.size(); ++i) {
    CapturedScreenshot s;
    s.entity = entities[i];
    s.frame = frame;
    s.image.width = size.x;
    s.image.height = size.y;
    s.image.format = TextureFormat::Rgba8UnormSrgb;
    // Each screenshot owns its pixels, so all but the last copy them. The move must come last
    // because it empties `pixels`.
    if (i + 1 == entities.size()) s.image.data = std::move(pixels);
    else s.image.data = pixels;
    ready_.push_back(std::move(s));
  }
}

std::vector<CapturedScreenshot> ScreenshotReadback::collect() {
  // Swapping with an empty vector leaves ready_ empty, so no capture is delivered twice.
  std::vector<CapturedScreenshot> out;
  out.swap(ready_);
  return out;
}

}  // namespace engine::render::gl
