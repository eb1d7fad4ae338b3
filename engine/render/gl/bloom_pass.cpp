#include "engine/render/gl/bloom_pass.hpp"

#include <algorithm>

#include "engine/render/gl/programs.hpp"
#include "engine/render/gl/shaders.hpp"
#include "engine/render/gl/texture_cache.hpp"

namespace engine::render::gl {

BloomPass::BloomPass() {
  down_ = build_program(kFullscreenVertex, kBloomDownFragment);
  up_ = build_program(kFullscreenVertex, kBloomUpFragment);
  glCreateVertexArrays(1, &vao_);
}

BloomPass::~BloomPass() {
  release_mips();
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgram(down_);
  glDeleteProgram(up_);
}

void BloomPass::release_mips() {
  for (auto& m : mips_) {
    glDeleteFramebuffers(1, &m.fbo);
    glDeleteTextures(1, &m.tex);
  }
  mips_.clear();
}

void BloomPass::ensure_mips(UVec2 size, std::uint32_t max_dim) {
  const float s = static_cast<float>(max_dim) / static_cast<float>(std::max(size.x, size.y));
  const UVec2 top = glm::max(UVec2(glm::round(Vec2(size) * std::min(s, 1.0f))), UVec2(1));
  if (!mips_.empty() && mips_[0].size == top) return;
  release_mips();
  UVec2 cur = top;
  while (cur.x >= 4 && cur.y >= 4 && mips_.size() < 10) {
    Mip m;
    m.size = cur;
    glCreateTextures(GL_TEXTURE_2D, 1, &m.tex);
    glTextureStorage2D(m.tex, 1, GL_R11F_G11F_B10F, static_cast<GLsizei>(cur.x), static_cast<GLsizei>(cur.y));
    set_linear_clamp(m.tex);
    glCreateFramebuffers(1, &m.fbo);
    glNamedFramebufferTexture(m.fbo, GL_COLOR_ATTACHMENT0, m.tex, 0);
    mips_.push_back(m);
    cur /= 2u;
  }
}

BloomResult BloomPass::draw(const Bloom& b, const HdrTarget& hdr, const ViewRect& rect, DrawCounters& counters) {
  ensure_mips(UVec2(static_cast<std::uint32_t>(rect.w), static_cast<std::uint32_t>(rect.h)), b.max_mip_dimension);
  if (mips_.empty()) return {};
  const UVec2 target = hdr.size();
  glBindVertexArray(vao_);
  glDisable(GL_BLEND);
  glUseProgram(down_);
  glUniform4f(3, b.prefilter.threshold, b.prefilter.threshold_softness, 0, 0);
  for (std::size_t i = 0; i < mips_.size(); ++i) {
    const Mip& dst = mips_[i];
    glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
    glViewport(0, 0, static_cast<GLsizei>(dst.size.x), static_cast<GLsizei>(dst.size.y));
    if (i == 0) {
      glBindTextureUnit(0, hdr.color());
      const Vec4 src = rect.uv_rect(target);
      glUniform4f(0, src.x, src.y, src.z, src.w);
      glUniform2f(1, 1.0f / static_cast<float>(target.x), 1.0f / static_cast<float>(target.y));
      glUniform1i(2, 1);
    } else {
      const Mip& src = mips_[i - 1];
      glBindTextureUnit(0, src.tex);
      glUniform4f(0, 0, 0, 1, 1);
      glUniform2f(1, 1.0f / static_cast<float>(src.size.x), 1.0f / static_cast<float>(src.size.y));
      glUniform1i(2, 0);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++counters.draw_calls;
  }
  glUseProgram(up_);
  glEnable(GL_BLEND);
  const float max_mip = static_cast<float>(mips_.size() - 1);
  const bool energy = b.composite_mode == BloomCompositeMode::EnergyConserving;
  for (std::size_t i = mips_.size() - 1; i > 0; --i) {
    const Mip& src = mips_[i];
    const Mip& dst = mips_[i - 1];
    const float k = b.mip_blend_factor(static_cast<float>(i - 1), max_mip);
    glBlendColor(k, k, k, k);
    glBlendFunc(GL_CONSTANT_COLOR, energy ? GL_ONE_MINUS_CONSTANT_COLOR : GL_ONE);
    glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
    glViewport(0, 0, static_cast<GLsizei>(dst.size.x), static_cast<GLsizei>(dst.size.y));
    glBindTextureUnit(0, src.tex);
    glUniform2f(1, 1.0f / static_cast<float>(src.size.x), 1.0f / static_cast<float>(src.size.y));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++counters.draw_calls;
  }
  glDisable(GL_BLEND);
  // The largest mip is composited by the tonemapping pass, which reads the view anyway.
  return {mips_[0].tex, b.mip_blend_factor(0.0f, max_mip), energy};
}

}  // namespace engine::render::gl
