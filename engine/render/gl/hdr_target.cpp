/*
 * Converts a view's viewport to GL window coordinates and keeps one framebuffer, with a half-float
 * colour and a 32-bit float depth texture, that is rebuilt only when the size changes.
 */
#include "engine/render/gl/hdr_target.hpp"

#include "engine/render/gl/texture_cache.hpp"

namespace engine::render::gl {

Vec4 ViewRect::uv_rect(UVec2 size) const {
  return Vec4(static_cast<float>(x) / static_cast<float>(size.x), static_cast<float>(y) / static_cast<float>(size.y),
              static_cast<float>(w) / static_cast<float>(size.x), static_cast<float>(h) / static_cast<float>(size.y));
}

ViewRect view_rect(const ExtractedView& v, UVec2 target) {
  const Viewport& vp = v.camera.computed.viewport;
  // The viewport counts y from the top, GL from the bottom: in a 720-pixel target, a 360-pixel
  // view at y = 0 starts at GL y = 360.
  return {static_cast<GLint>(vp.physical_position.x),
          static_cast<GLint>(target.y - vp.physical_position.y - vp.physical_size.y),
          static_cast<GLsizei>(vp.physical_size.x), static_cast<GLsizei>(vp.physical_size.y)};
}

void HdrTarget::release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteTextures(1, &color_);
  if (depth_) glDeleteTextures(1, &depth_);
  fbo_ = color_ = depth_ = 0;
}

void HdrTarget::ensure(UVec2 size) {
  // A framebuffer of 0 means nothing is allocated yet, so the first call builds even if the sizes
  // match.
  if (size == size_ && fbo_) return;
  release();
  size_ = size;
  const auto w = static_cast<GLsizei>(size.x), h = static_cast<GLsizei>(size.y);
  glCreateTextures(GL_TEXTURE_2D, 1, &color_);
  glTextureStorage2D(color_, 1, GL_RGBA16F, w, h);
  set_linear_clamp(color_);
  glCreateTextures(GL_TEXTURE_2D, 1, &depth_);
  glTextureStorage2D(depth_, 1, GL_DEPTH_COMPONENT32F, w, h);
  glCreateFramebuffers(1, &fbo_);
  glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0, color_, 0);
  glNamedFramebufferTexture(fbo_, GL_DEPTH_ATTACHMENT, depth_, 0);
}

}  // namespace engine::render::gl
