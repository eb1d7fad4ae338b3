#pragma once
// What one frame hands to a backend: extracted meshes, lights, views, the overlay and screenshot
// requests. Pointers stay valid for the Draw system that built them.
#include <memory>
#include <optional>
#include <vector>

#include "engine/render/plugin.hpp"
#include "engine/scene/scene.hpp"

namespace engine::render {

struct ExtractedMesh {
  ecs::Entity entity;
  asset::AssetId<Mesh> mesh_id;
  const Mesh* mesh = nullptr;
  MaterialRef material;
  Mat4 world{1.0f};
  Aabb bounds;  // local space
  bool casts_shadows = true;
  bool receives_shadows = true;
  const scene::JointPalette* skin = nullptr;
  // Morph targets and their weights, when the mesh entity has them.
  const std::vector<scene::MorphTarget>* morph_targets = nullptr;
  const std::vector<float>* morph_weights = nullptr;
};

struct ExtractedLight {
  enum class Kind : std::uint8_t { Directional, Point, Spot };
  Kind kind = Kind::Point;
  ecs::Entity entity;
  Vec3 position{0.0f};
  Vec3 direction{0.0f, 0.0f, -1.0f};  // where the light travels
  Vec3 color{1.0f};                   // linear colour times intensity (lux, or candela for point/spot)
  float range = 0.0f;
  float inner_angle = 0.0f, outer_angle = 0.0f;
  bool shadows = false;
  float depth_bias = 0.0f, normal_bias = 0.0f;
};

struct ExtractedView {
  ecs::Entity entity;
  Camera camera;
  Mat4 world_from_view{1.0f};
  Mat4 clip_from_view{1.0f};
  float far = 1000.0f;
  Projection projection;
  std::vector<std::uint32_t> visible;  // indices into FrameData::meshes
  std::optional<DistanceFog> fog;
  std::optional<Bloom> bloom;
  Tonemapping tonemapping = Tonemapping::AcesFitted;
  float exposure = 1.0f;
  AmbientLight ambient;
  Vec4 clear_color{0.0f};  // linear
  bool clear = true;
};

struct FrameData {
  std::vector<ExtractedMesh> meshes;
  std::vector<ExtractedLight> lights;
  std::vector<ExtractedView> views;  // in draw order
  const Draw2dList* overlay = nullptr;
  const asset::Assets<Mesh>* mesh_store = nullptr;
  const asset::Assets<Image>* image_store = nullptr;
  UVec2 window_size{0, 0};
  std::vector<ecs::Entity> screenshot_requests;
  std::uint64_t frame = 0;  // app::FrameCount of the frame being drawn
};

struct CapturedScreenshot {
  ecs::Entity entity;
  std::uint64_t frame = 0;  // the frame whose picture it is (app::FrameCount when it was drawn)
  Image image;
};

// A renderer implementation. The null one keeps counters and answers screenshots synthetically.
class RenderBackendImpl {
 public:
  virtual ~RenderBackendImpl() = default;
  // Uploads what changed; runs in RenderSystems::PrepareAssets.
  virtual void prepare(ecs::World& world) = 0;
  // Draws and presents; takes this frame's screenshot requests.
  virtual void draw(ecs::World& world, FrameData& frame) = 0;
  // Screenshots whose pixels have arrived since the last call.
  virtual std::vector<CapturedScreenshot> collect_screenshots() = 0;
  virtual bool is_gpu() const = 0;
};

std::unique_ptr<RenderBackendImpl> make_null_backend();
// Nothing when no GL 4.5 context can be made on the primary window; `error` says why.
std::unique_ptr<RenderBackendImpl> make_gl_backend(ecs::World& world, std::string& error);

}  // namespace engine::render
