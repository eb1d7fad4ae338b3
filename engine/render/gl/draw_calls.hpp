#pragma once
// Batching of sorted mesh entries into instanced draw calls, and issuing them with their state.
#include <epoxy/gl.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/render/gl/gpu_frame.hpp"
#include "engine/render/gl/programs.hpp"

namespace engine::render::gl {

// What the last frame drew, for RenderDiagnostics.
struct DrawCounters {
  std::uint32_t draw_calls = 0, shadow_calls = 0, overlay_calls = 0;
  std::uint32_t passes = 0;  // render targets drawn into, one after another
  std::uint64_t triangles = 0;
  std::uint32_t tile_lights_dropped = 0;
};

// One mesh to draw in a pass, in the pass's order.
struct DrawEntry {
  ProgramKey key;
  std::uint32_t mesh_index;  // into FrameData::meshes
  float sort;                // view depth
};

// A draw in one pass: `count` instances from draw_ids[first].
struct DrawCall {
  ProgramKey key;
  std::uint32_t material_slot = 0;
  GpuMesh* mesh = nullptr;
  std::uint32_t first = 0, count = 0;
  std::uint32_t joint_base = 0;
  float depth_bias = 0.0f;
  std::optional<Face> cull;
  float sort_depth = 0.0f;  // view depth of the first instance
};

// Groups consecutive compatible entries into instanced calls (one call per entry without
// `instancing`) and appends the mesh index of every drawn copy to `draw_ids`.
void batch(const std::vector<DrawEntry>& entries, const FrameData& f, const GpuFrame& frame, bool instancing,
           std::vector<DrawCall>& calls, std::vector<std::uint32_t>& draw_ids);

// Draws the calls whose programs are ready; the rest wait for a later frame. `tiles` is the light-tile
// grid of the view (tiles across, tile size, view origin). The shadow pass keeps its own depth offset
// and draws no colour. Returns how many calls waited.
std::uint32_t issue(const std::vector<DrawCall>& calls, bool shadow_pass, glm::uvec4 tiles, ProgramCache& programs,
                    const GpuFrame& frame, const TextureCache& textures, DrawCounters& counters);

}  // namespace engine::render::gl
