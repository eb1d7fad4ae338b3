#include "engine/render/gl/tonemap_pass.hpp"

#include "engine/render/gl/programs.hpp"
#include "engine/render/gl/shaders.hpp"

namespace engine::render::gl {

TonemapPass::TonemapPass() {
  program_ = build_program(kFullscreenVertex, kTonemapFragment);
  glCreateVertexArrays(1, &vao_);
}

TonemapPass::~TonemapPass() {
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgram(program_);
}

void TonemapPass::draw(Tonemapping curve, const HdrTarget& hdr, const ViewRect& rect, const BloomResult& bloom,
                       DrawCounters& counters) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(rect.x, rect.y, rect.w, rect.h);
  glUseProgram(program_);
  glBindTextureUnit(0, hdr.color());
  glBindSampler(0, 0);
  const Vec4 src = rect.uv_rect(hdr.size());
  glUniform4f(0, src.x, src.y, src.z, src.w);
  glUniform1i(1, static_cast<int>(curve));
  glUniform3f(2, bloom.weight, bloom.energy_conserving ? 1.0f : 0.0f, bloom.coarse ? 1.0f : 0.0f);
  glUniform1f(3, bloom.fine_weight);
  if (bloom.weight > 0.0f) {
    glBindTextureUnit(1, bloom.fine);
    glBindTextureUnit(2, bloom.coarse ? bloom.coarse : bloom.fine);
  }
  glBindSampler(1, 0);
  glBindSampler(2, 0);
  glBindVertexArray(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++counters.draw_calls;
  ++counters.passes;
}

}  // namespace engine::render::gl
