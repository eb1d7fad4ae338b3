#pragma once
// The renderer as a plugin. Game code talks to it only through components, resources and messages:
//
//   app.add_plugins(WindowPlugin{}, TransformPlugin{}, RenderPlugin{});
//   world.spawn(Mesh3d{mesh}, MeshMaterial3d<>{material}, Transform{...});
//   world.spawn(Camera3d{}, Camera{}, Projection{PerspectiveProjection{}}, Transform{...});
//
// Frame layout: PostUpdate updates cameras (RenderSystems::CameraUpdate) and culls
// (VisibilitySystems::CheckVisibility). Last runs the Render schedule (sets PrepareAssets, Queue,
// Draw, Cleanup) after WindowSystems::Apply. Systems added to the Render schedule see the
// frame after its uploads (PrepareAssets) or after it was presented (Cleanup).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/camera.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/skinning.hpp"
#include "engine/render_records/draw2d.hpp"
#include "engine/render_records/image.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "engine/render/program_key.hpp"
#include "engine/render/screenshot.hpp"

namespace engine::render {

enum class RenderBackend : std::uint8_t {
  Auto,    // OpenGL on the primary window; the null renderer when that cannot be had
  OpenGl,  // OpenGL or nothing: a failure leaves the null renderer and logs an error
  Null,    // no GPU: culling, screenshots (synthetic) and counters still work
};

struct RenderSchedule {};
inline constexpr RenderSchedule Render{};

enum class RenderSystems : std::uint8_t { CameraUpdate, PrepareAssets, Queue, Draw, Cleanup };

// Per-frame figures of the last rendered frame, plus what the adapter is.
struct RenderDiagnostics {
  std::string backend = "null";   // "OpenGL" or "null"
  std::string adapter_name;        // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string vendor;              // GL_VENDOR
  std::string api_version;         // GL_VERSION
  std::uint64_t frames = 0;
  std::uint32_t draw_calls = 0;        // every draw of the last frame, shadows and overlay included
  std::uint32_t shadow_draw_calls = 0;
  std::uint32_t overlay_draw_calls = 0;
  std::uint64_t triangles = 0;
  // (light, screen tile) pairs left out of the last frame: a tile lists its 31 brightest lights.
  std::uint32_t tile_lights_dropped = 0;
  std::uint64_t mesh_uploads = 0;      // total since start
  std::uint64_t image_uploads = 0;     // total since start
  bool anisotropy_supported = false;
  float max_anisotropy = 1.0f;
};

// Program variants: how many exist and how many are still compiling. Written after each rendered
// frame with relaxed stores; readable from anywhere.
struct PipelineCacheCounters {
  std::atomic<std::size_t> total{0};
  std::atomic<std::size_t> waiting{0};
};
struct PipelineCacheStats {
  std::shared_ptr<PipelineCacheCounters> counters = std::make_shared<PipelineCacheCounters>();
  std::size_t total() const { return counters->total.load(std::memory_order_relaxed); }
  std::size_t waiting() const { return counters->waiting.load(std::memory_order_relaxed); }
};

// Opt-in cost of each pass over the frames drawn while `enabled`, for benchmarks: CPU time of every
// thread of the process (a software rasteriser's workers included) and wall time, summed. The
// renderer then finishes each pass before issuing the next, so profiled frames run slower than plain
// ones; nothing in the game turns it on.
struct RenderProfile {
  enum class Pass : std::uint8_t { Prepare, Shadow, MainOpaque, MainTranslucent, Bloom, Tonemap, Overlay, Capture, Present };
  static constexpr std::size_t kPasses = 9;
  static constexpr std::array<std::string_view, kPasses> kNames{
      "prepare", "shadow", "main opaque", "main translucent", "bloom", "tonemap", "overlay", "capture", "present"};
  bool enabled = false;
  std::uint64_t frames = 0;
  std::array<double, kPasses> cpu_ms{}, wall_ms{};

  // With `count_statistics` too: what the opaque surfaces of each view cost per pixel, summed over
  // the profiled frames (per-pixel figures are means over the pixels something opaque covers). The
  // counting reads the depth buffer back, so these frames are slower still.
  struct Statistics {
    std::uint64_t frames = 0;
    std::uint64_t pixels = 0;            // of the views' rectangles
    std::uint64_t covered = 0;           // of those, the ones something opaque covers
    std::uint64_t passed_fragments = 0;  // opaque fragments that passed the depth test (and were shaded)
    double lights_listed = 0.0;          // point and spot lights in the pixel's tile list
    double lights_looped = 0.0;          // of those, the ones its depth slice loops over
    double lights_reaching = 0.0;        // of those, the ones whose range reaches the surface
  };
  bool count_statistics = false;
  Statistics statistics;
};

// Program variants to compile before they are first drawn; drained by the renderer.
struct PipelineWarmup {
  std::vector<ProgramKey> keys;
};

// GPU image registry, for probes that check what was uploaded. Shared under a mutex.
struct GpuImageInfo {
  std::uint32_t width = 0, height = 0, layers = 1;
  std::uint32_t mip_levels = 1;         // levels recorded for the image
  std::uint32_t texture_levels = 1;     // levels of the created texture object
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  std::uint32_t texture_id = 0;
  std::uint32_t sampler_id = 0;
  bool created_with_data = false;
};
struct GpuImages {
  struct Shared {
    std::mutex mutex;
    std::unordered_map<asset::AssetId<Image>, GpuImageInfo> images;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::optional<GpuImageInfo> get(asset::AssetId<Image> id) const {
    std::lock_guard lock(shared->mutex);
    auto it = shared->images.find(id);
    if (it == shared->images.end()) return std::nullopt;
    return it->second;
  }
};

// The sampler of images that do not bring their own.
struct DefaultImageSampler {
  SamplerDescriptor descriptor;  // linear, clamp to edge
};

// Where lights are sorted into screen clusters. This renderer always lists them per screen tile and
// depth slice on the CPU, so GPU clustering is off and switching it off changes nothing.
struct GlobalClusterSettings {
  bool gpu_clustering = false;
};

struct RenderPlugin {
  RenderBackend backend = RenderBackend::Auto;
  void build(app::App& app) const;
};

// Registers a material type for drawing: its store and its extraction. RenderPlugin registers
// StandardMaterial and MorphDepthMaterial itself.
template <typename M>
struct MaterialPlugin {
  void build(app::App& app) const;
  std::string name() const { return std::string("MaterialPlugin<") + std::string(type_name<M>()) + ">"; }
};

// ---- internals shared by the plugin, the material plugins and the backends ----

// A material as the backend sees it: the standard part plus what an extension changed.
struct MaterialRef {
  const StandardMaterial* base = nullptr;
  MaterialSpecialization specialization;
  std::uint64_t key = 0;  // unique per (material type, asset id)
};

// Material lookups by entity, filled each frame by every registered material type.
struct MaterialExtractors {
  std::vector<std::function<void(ecs::World&, std::unordered_map<ecs::Entity, MaterialRef>&)>> extractors;
};

template <typename M>
MaterialRef material_ref_of(const M& m, std::uint64_t key) {
  MaterialRef r;
  r.key = key;
  if constexpr (std::is_same_v<M, StandardMaterial>) {
    r.base = &m;
  } else {
    r.base = &m.base;
    m.extension.specialize(r.specialization);
  }
  return r;
}

template <typename M>
void MaterialPlugin<M>::build(app::App& app) const {
  asset::init_asset<M>(app);
  app.world().init_resource<MaterialExtractors>().extractors.push_back(
      [](ecs::World& w, std::unordered_map<ecs::Entity, MaterialRef>& out) {
        const auto* store = w.resource_ptr<asset::Assets<M>>();
        if (!store) return;
        const std::uint64_t type_bits = std::uint64_t{type_id<M>()} << 48;
        for (auto [e, mat] : ecs::query<ecs::Entity, const MeshMaterial3d<M>&>(w)) {
          const M* m = store->get(mat.handle);
          if (!m) continue;
          const auto id = mat.handle.id().raw;
          out[e] = material_ref_of(*m, type_bits | (std::uint64_t{id.generation} << 32) | id.index);
        }
      });
}

}  // namespace engine::render
