#pragma once
// The floor mip review (BRINDLEMAR_T_FLOOR53_MIPS=png|mips|mips-aniso8) on the Temple candidate at
// material-07: the floor53 material's three textures are proven to be the reviewed originals and
// replaced on the floor by clones (single-level copies, CPU mip chains, or chains with 8x
// anisotropy); the renderer is then asked whether it holds exactly those clones, and the camera pose
// is logged. Evidence is log lines only; the first failure ends the process with exit code 1.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/startup_error.hpp"
#include "core/json.hpp"
#include "core/knobs.hpp"
#include "engine/app/app.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render_records/image.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::t_floor53_mip_review {

inline constexpr core::Knob kVariable = core::Knob::TFloor53Mips;
inline constexpr std::string_view kScene = "dev://maps/grid01/t-temple-material-07.glb#Scene0";
inline constexpr std::string_view kFloorMaterial = "MAT_T_temple_material-05_Role_floor53";
inline constexpr std::uint32_t kSide = 512;
inline constexpr std::size_t kLevelZeroBytes = 1'048'576;
inline constexpr std::size_t kChainBytes = 1'398'100;
inline constexpr std::uint32_t kChainLevels = 10;
inline constexpr float kStartupTimeoutSeconds = 20.0f;
inline constexpr double kPosePeriod = 0.05;

enum class MipReviewMode : std::uint8_t { Png, Mips, MipsAniso8 };
std::string_view mode_name(MipReviewMode mode);

inline constexpr std::array<std::string_view, 3> kRoles{"base", "mr", "normal"};

// The prepared selection; its strong handles keep the assets it names alive.
struct Active {
  engine::asset::Handle<engine::render::StandardMaterial> original_material;
  engine::asset::Handle<engine::render::StandardMaterial> clone_material;
  std::array<engine::asset::Handle<engine::render::Image>, 3> clone_images;
  engine::ecs::Entity scene;
  engine::ecs::Entity primitive;
};

struct Review {
  std::chrono::steady_clock::time_point started;  // when the current wait began
  std::optional<Active> active;
  double next_pose_at = 0.0;  // real seconds
  bool gpu_ready = false;
  bool failed = false;
  MipReviewMode mode = MipReviewMode::Png;
  // The level-zero digests the sources must have, in role order.
  std::array<std::string, 3> pins;
};

// The render half's verdict, shared with the main world behind one lock.
struct ProbeResult {
  std::variant<std::monostate, core::json::Array, std::string> value;  // empty, ready, failed
};
struct ProbeSlot {
  std::mutex mutex;
  ProbeResult result;
};

struct Probe {
  std::optional<std::array<engine::asset::Handle<engine::render::Image>, 3>> images;  // role order
  std::shared_ptr<ProbeSlot> result = std::make_shared<ProbeSlot>();
  std::uint32_t expected_levels = 0;
};
// The copy the render schedule reads, refreshed from Probe before each frame's uploads.
struct RenderProbe {
  Probe probe;
};

// ---- set-up and records ----

// Switches the review on from BRINDLEMAR_T_FLOOR53_MIPS, or refuses.
Startup<> configure(engine::app::App& app, bool quickstart);

// Logs "T floor53 mip review: {record}".
void emit(const core::json::Value& record);
// The first failure: one error line, `failed` set, the exit with code 1. Later ones are dropped.
void fail(Review& review, engine::ecs::MessageWriter<engine::app::AppExit>& exit, std::string_view reason);

// The base, metallic-roughness and normal textures of a material, or the reason it has not got them.
std::variant<std::array<engine::asset::Handle<engine::render::Image>, 3>, std::string> image_slots(
    const engine::render::StandardMaterial& material);
// The bounds of an RGBA8 normal field, or why it may cancel or leave the +Z hemisphere.
std::variant<core::json::Value, std::string> normal_bounds(std::span<const std::uint8_t> bytes);

// What prepare_scene builds from the floor's material: the clones and the CPU_READY facts.
struct Clones {
  std::array<engine::asset::Handle<engine::render::Image>, 3> sources;
  std::array<engine::render::Image, 3> images;
  core::json::Array source_images;  // without the handles' text, which the caller adds
  core::json::Value normal_bounds;
};
// Checks the three sources against their pins and builds the clones of the mode.
std::variant<Clones, std::string> build_clones(MipReviewMode mode, const engine::render::StandardMaterial& material,
                                               const engine::asset::Assets<engine::render::Image>& images,
                                               const std::array<std::string, 3>& pins);

// ---- systems ----

struct RootScene {
  using Fields = engine::ecs::Fields<const engine::scene::SceneRoot&>;
  const engine::scene::SceneRoot& root;
};
struct FloorPrimitive {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::scene::GltfMaterialName&,
                                     const engine::scene::MeshMaterial3d&>;
  engine::ecs::Entity entity;
  const engine::scene::GltfMaterialName& name;
  const engine::scene::MeshMaterial3d& material;
};
struct SceneData {
  using Fields = engine::ecs::Fields<
      engine::ecs::Res<engine::asset::AssetServer>,
      engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>>,
      engine::ecs::ResMut<engine::asset::Assets<engine::render::Image>>, engine::ecs::Query<RootScene>,
      engine::ecs::Query<FloorPrimitive>, engine::ecs::Query<const engine::ecs::Children&>>;
  engine::ecs::Res<engine::asset::AssetServer> server;
  engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials;
  engine::ecs::ResMut<engine::asset::Assets<engine::render::Image>> images;
  engine::ecs::Query<RootScene> roots;
  engine::ecs::Query<FloorPrimitive> primitives;
  engine::ecs::Query<const engine::ecs::Children&> children;
};

void prepare_scene(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready, SceneData scene,
                   engine::ecs::ResMut<Review> review, engine::ecs::ResMut<Probe> probe, engine::ecs::Commands commands,
                   engine::ecs::MessageWriter<engine::app::AppExit> exit);

struct MaterialBinding {
  using Fields = engine::ecs::Fields<const engine::scene::MeshMaterial3d*>;
  const engine::scene::MeshMaterial3d* material;  // null without a standard material
};
void check_ready(engine::ecs::ResMut<Review> review, engine::ecs::Res<Probe> probe,
                 engine::ecs::Query<MaterialBinding> bindings, engine::ecs::Res<sim::MapDef> map,
                 engine::ecs::Res<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                 engine::ecs::MessageWriter<engine::app::AppExit> exit);

struct PoseWindow {
  using Fields = engine::ecs::Fields<const engine::window::Window&>;
  const engine::window::Window& window;
};
struct PosePlayer {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&>;
  const engine::scene::Transform& transform;
};
struct PoseCamera {
  using Fields = engine::ecs::Fields<const engine::scene::GlobalTransform&>;
  const engine::scene::GlobalTransform& transform;
};
struct PoseData {
  using Fields = engine::ecs::Fields<
      engine::ecs::Query<PoseWindow, engine::ecs::With<engine::window::PrimaryWindow>>,
      engine::ecs::Query<PosePlayer, engine::ecs::With<LocalPlayer>>,
      engine::ecs::Query<PoseCamera, engine::ecs::With<PlayerCamera>>, engine::ecs::Res<LookState>>;
  engine::ecs::Query<PoseWindow, engine::ecs::With<engine::window::PrimaryWindow>> window;
  engine::ecs::Query<PosePlayer, engine::ecs::With<LocalPlayer>> player;
  engine::ecs::Query<PoseCamera, engine::ecs::With<PlayerCamera>> camera;
  engine::ecs::Res<LookState> look;
};
void sample_pose(engine::ecs::ResMut<Review> review, engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                 engine::ecs::Res<engine::app::State<AppState>> state, PoseData pose);

struct MaterialSlot {
  using Fields = engine::ecs::Fields<engine::scene::MeshMaterial3d*>;
  engine::ecs::Mut<engine::scene::MeshMaterial3d> material;
};
void clear_scene(engine::ecs::ResMut<Review> review, engine::ecs::ResMut<Probe> probe,
                 engine::ecs::Query<MaterialSlot> bindings,
                 engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                 engine::ecs::ResMut<engine::asset::Assets<engine::render::Image>> images);

// Render schedule: the copy before the uploads, the probe after them.
void extract_probe(engine::ecs::Res<Probe> probe, engine::ecs::ResMut<RenderProbe> copy);
void probe_gpu(std::optional<engine::ecs::Res<RenderProbe>> probe, engine::ecs::Res<engine::render::GpuImages> gpu);

}  // namespace brindlemar::client::t_floor53_mip_review
