#include "engine/render/gl/readback.hpp"

#include <algorithm>
#include <cstring>

namespace engine::render::gl {
namespace {

constexpr std::size_t kPboRing = 6;

}  // namespace

ScreenshotReadback::ScreenshotReadback() : ring_(kPboRing) {
  for (auto& p : ring_) glCreateBuffers(1, &p.pbo);
}

ScreenshotReadback::~ScreenshotReadback() {
  for (auto& p : ring_) {
    if (p.fence) glDeleteSync(p.fence);
    glDeleteBuffers(1, &p.pbo);
  }
}

std::vector<CapturedScreenshot> ScreenshotReadback::collect() {
  std::vector<CapturedScreenshot> out;
  out.swap(overflow_);
  // Oldest request first, whatever slot it landed in.
  std::vector<Pending*> order;
  for (auto& p : ring_)
    if (p.fence) order.push_back(&p);
  std::sort(order.begin(), order.end(), [](const Pending* a, const Pending* b) { return a->sequence < b->sequence; });
  for (Pending* slot : order) {
    Pending& p = *slot;
    const GLenum r = glClientWaitSync(p.fence, 0, 0);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) break;  // keep request order
    finish(p, out);
  }
  return out;
}

void ScreenshotReadback::start(UVec2 size, const std::vector<ecs::Entity>& entities) {
  Pending* slot = nullptr;
  for (auto& p : ring_)
    if (!p.fence) {
      slot = &p;
      break;
    }
  if (!slot) {
    // Every slot is in flight: wait for the oldest rather than drop a request.
    slot = &*std::min_element(ring_.begin(), ring_.end(),
                              [](const Pending& a, const Pending& b) { return a.sequence < b.sequence; });
    glClientWaitSync(slot->fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
    finish(*slot, overflow_);
  }
  const std::size_t bytes = std::size_t{size.x} * size.y * 4;
  glNamedBufferData(slot->pbo, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, slot->pbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  slot->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  slot->width = size.x;
  slot->height = size.y;
  slot->entities = entities;
  slot->sequence = ++sequence_;
}

void ScreenshotReadback::finish(Pending& p, std::vector<CapturedScreenshot>& out) {
  const std::size_t row = std::size_t{p.width} * 4;
  std::vector<std::uint8_t> pixels(row * p.height);
  const auto* src = static_cast<const std::uint8_t*>(
      glMapNamedBufferRange(p.pbo, 0, static_cast<GLsizeiptr>(pixels.size()), GL_MAP_READ_BIT));
  if (src) {
    // GL rows run bottom-up; images run top-down.
    for (std::uint32_t y = 0; y < p.height; ++y)
      std::memcpy(pixels.data() + row * y, src + row * (p.height - 1 - y), row);
    glUnmapNamedBuffer(p.pbo);
  }
  for (ecs::Entity e : p.entities) {
    CapturedScreenshot s;
    s.entity = e;
    s.image.width = p.width;
    s.image.height = p.height;
    s.image.format = TextureFormat::Rgba8UnormSrgb;
    s.image.data = pixels;
    out.push_back(std::move(s));
  }
  glDeleteSync(p.fence);
  p.fence = nullptr;
  p.entities.clear();
}

}  // namespace engine::render::gl
