// The render half: whether the GPU holds exactly the three clones the review bound.
#include <fmt/format.h>

#include "client/dev/terrain/t_floor53_mip_review/review.hpp"

namespace brindlemar::client::t_floor53_mip_review {

using namespace engine;
namespace json = core::json;

// Carries the armed clone handles into the render half and writes one verdict on whether the GPU
// images match them. extract_probe must run before probe_gpu in a frame, or the probe looks at the
// previous copy. The verdict slot is a shared pointer, so what probe_gpu writes through its copy
// is seen through the main world's Probe as well.
void extract_probe(ecs::Res<Probe> probe, ecs::ResMut<RenderProbe> copy) {
  const Probe& p = *probe;
  RenderProbe& c = copy.get_mut();
  c.probe.images = p.images;
  c.probe.result = p.result;
  c.probe.expected_levels = p.expected_levels;
}

void probe_gpu(std::optional<ecs::Res<RenderProbe>> render_probe, ecs::Res<render::GpuImages> gpu) {
  if (!render_probe) return;
  const Probe& probe = (*render_probe)->probe;
  if (!probe.images) return;
  // Held for the whole inspection, so a verdict is written whole or not at all.
  std::lock_guard lock(probe.result->mutex);
  // A verdict stands until the slot is emptied, so later frames do no further work.
  if (!std::holds_alternative<std::monostate>(probe.result->result.value)) return;
  json::Array entries;
  for (std::size_t r = 0; r < 3; ++r) {
    const auto& handle = (*probe.images)[r];
    const auto info = gpu->get(handle.id());
    // A clone not yet on the GPU means wait, not fail: the local entries are dropped and the next
    // run starts again at role 0.
    if (!info) return;
    const auto format = r == 0 ? render::TextureFormat::Rgba8UnormSrgb : render::TextureFormat::Rgba8Unorm;
    if (info->width != kSide || info->height != kSide || info->layers != 1 ||
        info->mip_levels != probe.expected_levels || info->texture_levels != probe.expected_levels ||
        !info->created_with_data || info->format != format) {
      // The first mismatch settles the verdict, even if later roles are not uploaded yet.
      probe.result->result.value = fmt::format("GPU descriptor mismatch for {}", kRoles[r]);
      return;
    }
    entries.push_back(json::Object{{"format", r == 0 ? "Rgba8UnormSrgb" : "Rgba8Unorm"},
                                   {"gpu_image_levels", info->mip_levels},
                                   {"gpu_sampler_id", fmt::format("GlSampler({})", info->sampler_id)},
                                   {"gpu_texture_levels", info->texture_levels},
                                   {"had_uploaded_data", info->created_with_data},
                                   {"handle", handle.id().to_string()},
                                   {"height", info->height},
                                   {"role", kRoles[r]},
                                   {"width", info->width}});
  }
  probe.result->result.value = std::move(entries);
}

}  // namespace brindlemar::client::t_floor53_mip_review
