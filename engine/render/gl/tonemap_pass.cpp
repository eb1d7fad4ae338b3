#include "engine/render/gl/tonemap_pass.hpp"

#include <string>

#include "engine/render/gl/programs.hpp"
#include "engine/render/gl/shaders.hpp"

namespace engine::render::gl {

TonemapPass::TonemapPass() { glCreateVertexArrays(1, &vao_); }

TonemapPass::~TonemapPass() {
  glDeleteVertexArrays(1, &vao_);
  for (const auto& curve : programs_)
    for (GLuint p : curve)
      if (p) glDeleteProgram(p);
}

void TonemapPass::draw(Tonemapping curve, const HdrTarget& hdr, const ViewRect& rect, const BloomResult& bloom,
                       DrawCounters& counters) {
  const auto c = static_cast<std::size_t>(curve);
  const bool with_bloom = bloom.weight > 0.0f;
  GLuint& program = programs_[c < kCurves ? c : 0][with_bloom ? 1 : 0];
  if (!program)
    program = build_program(kFullscreenVertex, kTonemapFragment,
                            "#define CURVE " + std::to_string(c) + "\n" + (with_bloom ? "#define BLOOM\n" : ""));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(rect.x, rect.y, rect.w, rect.h);
  glUseProgram(program);
  glBindTextureUnit(0, hdr.color());
  glBindSampler(0, 0);
  glUniform4f(0, static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.w),
              static_cast<float>(rect.h));
  if (with_bloom) {
    glUniform2f(2, bloom.scene_keeps, bloom.weight);
    glBindTextureUnit(1, bloom.texture);
    glBindSampler(1, 0);
  }
  glBindVertexArray(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++counters.draw_calls;
  ++counters.passes;
}

}  // namespace engine::render::gl
