#include "engine/render_records/components.hpp"

#include <algorithm>
#include <cmath>

namespace engine::render {

float Bloom::mip_blend_factor(float mip, float max_mip) const {
  // Low frequencies (small mips) get an extra boost shaped by the curvature; mips past the
  // high-pass frequency fade out.
  const float t = max_mip > 0.0f ? mip / max_mip : 0.0f;
  float boost = (1.0f - std::pow(1.0f - t, 1.0f / std::max(1.0f - low_frequency_boost_curvature, 1e-4f))) *
                low_frequency_boost;
  if (composite_mode == BloomCompositeMode::EnergyConserving) boost *= 1.0f - intensity;
  const float high_pass =
      1.0f - std::clamp((t - high_pass_frequency) / std::max(high_pass_frequency, 1e-4f), 0.0f, 1.0f);
  return (intensity + boost) * high_pass;
}

}  // namespace engine::render
