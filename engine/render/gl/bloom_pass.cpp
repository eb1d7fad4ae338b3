#include "engine/render/gl/bloom_pass.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/render/gl/programs.hpp"
#include "engine/render/gl/shaders.hpp"
#include "engine/render/gl/texture_cache.hpp"

namespace engine::render::gl {
namespace {

// Variances per axis, in texels of the level the filter reads: the old chain's 13-tap down filter; the
// tent and bilinear magnification of one step up it; cubic B-spline and bilinear reconstruction.
constexpr double kDownVariance = 1.75, kUpStepVariance = 2.0 / 3.0, kBsplineVariance = 1.0 / 3.0,
                 kBilinearVariance = 1.0 / 6.0;
constexpr int kMaxLevels = 10;
// The largest level's larger side is not shrunk below this (bloom_top_level).
constexpr std::uint32_t kSmallestShrunkTop = 320;

// Half floats: a software rasteriser filters them several times faster than packed 11-11-10 floats.
BloomTarget make_target(UVec2 size) {
  BloomTarget t;
  t.size = size;
  glCreateTextures(GL_TEXTURE_2D, 1, &t.tex);
  glTextureStorage2D(t.tex, 1, GL_RGBA16F, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
  set_linear_clamp(t.tex);
  glCreateFramebuffers(1, &t.fbo);
  glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.tex, 0);
  return t;
}

void bind_target(const BloomTarget& t) {
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glViewport(0, 0, static_cast<GLsizei>(t.size.x), static_cast<GLsizei>(t.size.y));
}

Vec4 region_uv(UVec2 offset, UVec2 size, UVec2 atlas) {
  return Vec4(Vec2(offset) / Vec2(atlas), Vec2(size) / Vec2(atlas));
}

}  // namespace

std::vector<float> bloom_level_weights(const Bloom& b, std::size_t levels) {
  std::vector<float> w(levels, 0.0f);
  if (levels == 0) return w;
  const float max_mip = static_cast<float>(levels - 1);
  const bool energy = b.composite_mode == BloomCompositeMode::EnergyConserving;
  // Level j arrives through the blends of every larger level: each keeps k of what comes up and,
  // when energy conserving, (1 - k) of its own.
  float through = 1.0f;
  for (std::size_t j = 0; j < levels; ++j) {
    const bool last = j + 1 == levels;
    const float k = last ? 0.0f : b.mip_blend_factor(static_cast<float>(j), max_mip);
    w[j] = through * (energy && !last ? 1.0f - k : 1.0f);
    through *= k;
  }
  return w;
}

float bloom_level_sigma(std::size_t level) {
  // In texels of level 0, per axis: what the old chain spread level j by on its way down from
  // level 1 and back up to level 0, less what gathering it (B-spline at its own size, then
  // bilinear from level 1's size to the screen instead of from level 0's) spreads it by.
  double down = 0.0, up = 0.0;
  for (std::size_t i = 2; i <= level; ++i) down += kDownVariance * std::pow(4.0, static_cast<double>(i - 1));
  for (std::size_t i = 1; i <= level; ++i) up += kUpStepVariance * std::pow(4.0, static_cast<double>(i));
  const double gathered = kBsplineVariance * std::pow(4.0, static_cast<double>(level)) + kBilinearVariance * (4.0 - 1.0);
  return static_cast<float>(std::sqrt(std::max(down + up - gathered, 0.0) / 4.0));
}

BloomPass::BloomPass() {
  first_down_ = build_program(kFullscreenVertex, kBloomDownFragment, "#define FIRST\n");
  first_down_threshold_ = build_program(kFullscreenVertex, kBloomDownFragment, "#define FIRST\n#define THRESHOLD\n");
  down_ = build_program(kFullscreenVertex, kBloomDownFragment);
  blur_x_ = build_program(kFullscreenVertex, kBloomBlurFragment);
  blur_y_ = build_program(kFullscreenVertex, kBloomBlurFragment, "#define VERTICAL\n");
  sum_ = build_program(kFullscreenVertex, kBloomSumFragment);
  glCreateVertexArrays(1, &vao_);
}

BloomPass::~BloomPass() {
  release_targets();
  glDeleteVertexArrays(1, &vao_);
  for (GLuint p : {first_down_, first_down_threshold_, down_, blur_x_, blur_y_, sum_}) glDeleteProgram(p);
  for (const auto& [levels, p] : gathers_) glDeleteProgram(p);
}

GLuint BloomPass::gather_program(std::size_t levels) {
  auto [it, fresh] = gathers_.emplace(levels, 0);
  if (fresh)
    it->second = build_program(kFullscreenVertex, kBloomGatherFragment, "#define LEVELS " + std::to_string(levels) + "\n");
  return it->second;
}

void BloomPass::release_targets() {
  for (BloomTarget* t : {&level0_, &level1_, &rows_, &atlas_, &coarse_, &summed_}) {
    if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
    if (t->tex) glDeleteTextures(1, &t->tex);
    *t = BloomTarget{};
  }
  levels_.clear();
  atlas_offsets_.clear();
  rows_offsets_.clear();
}

UVec2 bloom_top_level(UVec2 view, std::uint32_t max_dim) {
  const std::uint32_t side = std::max(view.x, view.y);
  const std::uint32_t top_side = std::min({max_dim, side, std::max(side / 4, kSmallestShrunkTop)});
  const float s = static_cast<float>(top_side) / static_cast<float>(std::max(side, 1u));
  return glm::max(UVec2(glm::round(Vec2(view) * s)), UVec2(1));
}

void BloomPass::ensure_targets(UVec2 size, std::uint32_t max_dim) {
  const UVec2 top = bloom_top_level(size, max_dim);
  if (!levels_.empty() && levels_[0] == top) return;
  release_targets();
  for (UVec2 cur = top; cur.x >= 4 && cur.y >= 4 && levels_.size() < kMaxLevels; cur /= 2u) levels_.push_back(cur);
  if (levels_.empty()) return;
  level0_ = make_target(levels_[0]);
  if (levels_.size() < 2) return;
  level1_ = make_target(levels_[1]);
  coarse_ = make_target(levels_[1]);
  summed_ = make_target(levels_[0]);
  if (levels_.size() < 3) return;
  // Levels from the third on: their horizontal halves side by side at the second level's height, and
  // the levels themselves stacked in one target.
  UVec2 rows(0, levels_[1].y), atlas(levels_[2].x, 0);
  for (std::size_t j = 2; j < levels_.size(); ++j) {
    rows_offsets_.push_back(UVec2(rows.x, 0));
    rows.x += levels_[j].x;
    atlas_offsets_.push_back(UVec2(0, atlas.y));
    atlas.y += levels_[j].y;
  }
  rows_ = make_target(rows);
  atlas_ = make_target(atlas);
}

BloomResult BloomPass::draw(const Bloom& b, const HdrTarget& hdr, const ViewRect& rect, DrawCounters& counters) {
  ensure_targets(UVec2(static_cast<std::uint32_t>(rect.w), static_cast<std::uint32_t>(rect.h)), b.max_mip_dimension);
  if (levels_.empty()) return {};
  const std::vector<float> weights = bloom_level_weights(b, levels_.size());
  const UVec2 target = hdr.size();
  glBindVertexArray(vao_);
  glDisable(GL_BLEND);
  auto fullscreen = [&] {
    glDrawArrays(GL_TRIANGLES, 0, 3);
    counters.draw_calls += 1;
  };

  // 1 and 2: the view into level 0 (thresholded, fireflies averaged away), level 0 into level 1.
  glUseProgram(b.prefilter.threshold > 0.0f ? first_down_threshold_ : first_down_);
  glUniform4f(3, b.prefilter.threshold, b.prefilter.threshold_softness, 0, 0);
  bind_target(level0_);
  glBindTextureUnit(0, hdr.color());
  glBindSampler(0, 0);
  const Vec4 src = rect.uv_rect(target);
  glUniform4f(0, src.x, src.y, src.z, src.w);
  glUniform2f(1, 1.0f / static_cast<float>(target.x), 1.0f / static_cast<float>(target.y));
  fullscreen();
  counters.passes += 1;
  const float energy = b.composite_mode == BloomCompositeMode::EnergyConserving ? 1.0f : 0.0f;
  const float weight = b.mip_blend_factor(0.0f, static_cast<float>(levels_.size() - 1));
  BloomResult out{level0_.tex, 1.0f - energy * weight, weight};
  if (levels_.size() < 2) {
    out.weight *= weights[0];
    return out;
  }
  glUseProgram(down_);
  bind_target(level1_);
  glBindTextureUnit(0, level0_.tex);
  glUniform4f(0, 0, 0, 1, 1);
  glUniform2f(1, 1.0f / static_cast<float>(levels_[0].x), 1.0f / static_cast<float>(levels_[0].y));
  fullscreen();
  counters.passes += 1;

  // 3 and 4: every smaller level blurred straight from level 1, along its rows and then along its
  // columns.
  const Vec2 size1(levels_[1]);
  if (levels_.size() > 2) {
    struct Blur {
      float sigma, step;
      int taps;
    };
    std::vector<Blur> blurs;
    for (std::size_t j = 2; j < levels_.size(); ++j) {
      const float sigma = bloom_level_sigma(j);
      // Bilinear taps two texels apart; wider apart for wide blurs, which the earlier passes
      // have already smoothed.
      const float step = std::clamp(sigma / 2.0f, 2.0f, 3.0f);
      blurs.push_back({sigma, step, static_cast<int>(std::ceil(6.0f * sigma / step)) | 1});
    }
    glUseProgram(blur_x_);
    bind_target(rows_);
    glBindTextureUnit(0, level1_.tex);
    glUniform2f(0, size1.x, size1.y);
    glUniform4f(2, 0, 0, 1, 1);
    for (std::size_t j = 2; j < levels_.size(); ++j) {
      const UVec2 at = rows_offsets_[j - 2];
      glViewport(static_cast<GLint>(at.x), 0, static_cast<GLsizei>(levels_[j].x), static_cast<GLsizei>(levels_[1].y));
      const Blur& bl = blurs[j - 2];
      glUniform3f(1, bl.sigma, bl.step, static_cast<float>(bl.taps));
      fullscreen();
    }
    counters.passes += 1;
    glUseProgram(blur_y_);
    bind_target(atlas_);
    glBindTextureUnit(0, rows_.tex);
    glUniform2f(0, size1.x, size1.y);
    for (std::size_t j = 2; j < levels_.size(); ++j) {
      const UVec2 at = atlas_offsets_[j - 2];
      glViewport(static_cast<GLint>(at.x), static_cast<GLint>(at.y), static_cast<GLsizei>(levels_[j].x),
                 static_cast<GLsizei>(levels_[j].y));
      const Vec4 region = region_uv(rows_offsets_[j - 2], UVec2(levels_[j].x, levels_[1].y), rows_.size);
      glUniform4f(2, region.x, region.y, region.z, region.w);
      const Blur& bl = blurs[j - 2];
      glUniform3f(1, bl.sigma, bl.step, static_cast<float>(bl.taps));
      fullscreen();
    }
    counters.passes += 1;
  }

  // 5: level 1 and the smaller levels, weighted, at level 1's size.
  glUseProgram(gather_program(levels_.size()));
  bind_target(coarse_);
  glBindTextureUnit(0, level1_.tex);
  glBindTextureUnit(1, atlas_.tex ? atlas_.tex : level1_.tex);
  glBindSampler(1, 0);
  std::vector<Vec4> regions(kMaxLevels, Vec4(0.0f));
  std::vector<Vec2> sizes(kMaxLevels, Vec2(1.0f));
  std::vector<float> level_weights(kMaxLevels, 0.0f);
  for (std::size_t j = 2; j < levels_.size(); ++j) {
    regions[j] = region_uv(atlas_offsets_[j - 2], levels_[j], atlas_.size);
    sizes[j] = Vec2(levels_[j]);
    level_weights[j] = weights[j];
  }
  glUniform1f(0, weights[1]);
  glUniform4fv(2, kMaxLevels, &regions[0].x);
  glUniform2fv(2 + kMaxLevels, kMaxLevels, &sizes[0].x);
  glUniform1fv(2 + 2 * kMaxLevels, kMaxLevels, level_weights.data());
  fullscreen();
  counters.passes += 1;

  // 6: level 0, weighted, and the coarse image, at level 0's size.
  glUseProgram(sum_);
  bind_target(summed_);
  glBindTextureUnit(0, level0_.tex);
  glBindTextureUnit(1, coarse_.tex);
  glUniform1f(0, weights[0]);
  fullscreen();
  counters.passes += 1;
  out.texture = summed_.tex;
  return out;
}

}  // namespace engine::render::gl
