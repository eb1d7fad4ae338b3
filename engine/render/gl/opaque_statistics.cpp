/*
 * Measures the opaque draws of one view and adds the results to a RenderProfile::Statistics. The
 * constructor opens a samples-passed query, the caller issues its opaque draws, and finish()
 * closes the query, reads the depth buffer back and walks it pixel by pixel. Each covered pixel is
 * turned back into a view and world position, which picks the same tile and depth slice the mesh
 * fragment shader would use. With a null output neither the constructor nor finish() touches GL,
 * and passed_ stays 0.
 */
#include "engine/render/gl/opaque_statistics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine::render::gl {
namespace {

}  // namespace

// The query stays open after this returns, so the draws to be counted must come between
// construction and finish(). GL allows one active query per target, so two of these objects must
// not count at the same time.
OpaqueStatistics::OpaqueStatistics(RenderProfile::Statistics* out) : out_(out) {
  if (!out_) return;
  glCreateQueries(GL_SAMPLES_PASSED, 1, &passed_);
  glBeginQuery(GL_SAMPLES_PASSED, passed_);
}

OpaqueStatistics::~OpaqueStatistics() {
  if (passed_) glDeleteQueries(1, &passed_);
}

void OpaqueStatistics::finish(const ExtractedView& v, const ViewRect& rect, const HdrTarget& hdr,
                              const LightTiles& tiles, const std::vector<ExtractedLight>& lights) {
  if (!out_) return;
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint64 passed = 0;
  // Asking for GL_QUERY_RESULT waits until the GPU has finished the counted draws.
  glGetQueryObjectui64v(passed_, GL_QUERY_RESULT, &passed);

  const auto w = static_cast<std::uint32_t>(rect.w), h = static_cast<std::uint32_t>(rect.h);
  std::vector<float> depth(std::size_t{w} * h);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, hdr.framebuffer());
  // Each depth value is a 4-byte float, so an alignment of 4 adds no padding and the rows land in
  // `depth` back to back.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(rect.x, rect.y, rect.w, rect.h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

  const Mat4 view_from_clip = glm::inverse(v.clip_from_view);
  std::uint64_t covered = 0;
  double listed = 0.0, looped = 0.0, reaching = 0.0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float d = depth[std::size_t{y} * w + x];
      if (!(d > 0.0f)) continue;  // cleared: nothing opaque here
      ++covered;
      // Samples the pixel centre: with w = 4, x = 0 gives 0.5 / 4 * 2 - 1 = -0.75. Row 0 is the
      // bottom row both in glReadPixels and in NDC, so y needs no flip.
      const Vec2 ndc((static_cast<float>(x) + 0.5f) / static_cast<float>(w) * 2.0f - 1.0f,
                     (static_cast<float>(y) + 0.5f) / static_cast<float>(h) * 2.0f - 1.0f);
      // The stored depth goes in as clip z unchanged, so the projection must produce z in the
      // depth buffer's own 0 to 1 range. Dividing by w then gives the view-space point.
      Vec4 p = view_from_clip * Vec4(ndc, d, 1.0f);
      p /= p.w;
      const Vec3 world = Vec3(v.world_from_view * p);
      // x and y count from the view's corner, not the window's, as the tile grid does.
      const std::uint32_t* tile =
          &tiles.words[(std::size_t{y / kTileSize} * tiles.tiles_x + x / kTileSize) * kTileStride];
      listed += tile[0];
      // The camera looks down -z, so -p.z is the positive view depth that selects the slice.
      const std::uint32_t mask = tile[kTileListWords + tiles.slices.of(-p.z)];
      looped += std::popcount(mask);
      // Visits the set bits from the lowest up, since m &= m - 1 clears the lowest one. A mask of
      // 0b101 reads list places 1 and 3, because word 0 of the tile holds the count.
      for (std::uint32_t m = mask; m != 0; m &= m - 1) {
        const ExtractedLight& l = lights[tile[1 + std::countr_zero(m)]];
        if (glm::length(world - l.position) < l.range) reaching += 1.0;
      }
    }
  out_->frames += 1;
  out_->pixels += std::uint64_t{w} * h;
  out_->covered += covered;
  out_->passed_fragments += passed;
  // These are per-view averages added up, to be divided by `frames` later, while the pixel and
  // fragment counters are plain totals. Two covered pixels listing 4 and 6 lights add 5. A view
  // with nothing covered still counts as a frame but adds no light averages, which also avoids
  // dividing by zero.
  if (covered) {
    out_->lights_listed += listed / static_cast<double>(covered);
    out_->lights_looped += looped / static_cast<double>(covered);
    out_->lights_reaching += reaching / static_cast<double>(covered);
  }
}

}  // namespace engine::render::gl
