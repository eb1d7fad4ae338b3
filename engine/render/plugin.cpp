#include "engine/render/plugin.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "engine/base/log.hpp"
#include "engine/render/frame.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace engine::render {

using ecs::Entity;
using scene::GlobalTransform;
using scene::InheritedVisibility;
using scene::ViewVisibility;

std::uint32_t vertex_layout_of(const Mesh& m) {
  const std::size_t n = m.positions.size();
  std::uint32_t bits = 0;
  if (!m.normals.empty() && m.normals.size() == n) bits |= vertex_attr::kNormal;
  if (!m.uv0.empty() && m.uv0.size() == n) bits |= vertex_attr::kUv0;
  if (!m.colors.empty() && m.colors.size() == n) bits |= vertex_attr::kColor;
  if (!m.tangents.empty() && m.tangents.size() == n) bits |= vertex_attr::kTangent;
  if (!m.joint_indices.empty() && m.joint_indices.size() == n && m.joint_weights.size() == n)
    bits |= vertex_attr::kJoints;
  return bits;
}

namespace {

// ---------------------------------------------------------------- state

struct RendererState {
  std::unique_ptr<RenderBackendImpl> impl;
  RendererState() = default;
  RendererState(RendererState&&) = default;
  RendererState& operator=(RendererState&&) = default;
};

// Local bounds of meshes, dropped when a mesh changes.
struct MeshBounds {
  std::unordered_map<asset::AssetId<Mesh>, std::optional<Aabb>> cache;
  ecs::MessageCursor cursor;
  std::optional<Aabb> get(const asset::Assets<Mesh>& store, asset::AssetId<Mesh> id) {
    auto it = cache.find(id);
    if (it != cache.end()) return it->second;
    const Mesh* m = store.get(id);
    if (!m) return std::nullopt;  // not loaded yet: do not cache
    auto b = m->compute_aabb();
    cache.emplace(id, b);
    return b;
  }
  void refresh(ecs::World& w) {
    auto* events = w.messages<asset::AssetEvent<Mesh>>();
    if (!events) return;
    for (const auto& e : events->read(cursor)) cache.erase(e.id);
  }
};

// ---------------------------------------------------------------- cameras

struct TargetInfo {
  UVec2 size{0, 0};
  float scale = 1.0f;
};

TargetInfo primary_target(ecs::World& w) {
  TargetInfo t;
  if (auto e = window::primary_window(w)) {
    const auto* win = w.get<window::Window>(*e);
    t.size = win->physical_size();
    t.scale = win->scale_factor();
  }
  return t;
}

void update_cameras(ecs::World& w) {
  const TargetInfo target = primary_target(w);
  for (auto [e, cam, proj] : ecs::query<Entity, Camera&, Projection&>(w)) {
    ComputedCamera c;
    c.target_size = target.size;
    c.target_scale_factor = target.scale;
    Viewport vp = cam.read().viewport.value_or(Viewport{UVec2(0), target.size, Vec2(0, 1)});
    // Clamp an explicit viewport into the target.
    vp.physical_position = glm::min(vp.physical_position, target.size);
    vp.physical_size = glm::min(vp.physical_size, target.size - vp.physical_position);
    c.viewport = vp;
    c.valid = target.size.x > 0 && target.size.y > 0 && vp.physical_size.x > 0 && vp.physical_size.y > 0;
    if (c.valid) {
      Projection updated = proj.read();
      updated.update(static_cast<float>(vp.physical_size.x), static_cast<float>(vp.physical_size.y));
      proj.set_if_neq(std::move(updated));
    }
    c.clip_from_view = proj.read().clip_from_view();
    const ComputedCamera& was = cam.read().computed;
    if (was.clip_from_view != c.clip_from_view || was.target_size != c.target_size || was.viewport != c.viewport ||
        was.target_scale_factor != c.target_scale_factor || was.valid != c.valid)
      cam->computed = c;
  }
}

// ---------------------------------------------------------------- visibility

void check_visibility(ecs::World& w) {
  auto& bounds = w.init_resource<MeshBounds>();
  bounds.refresh(w);
  const auto* store = w.resource_ptr<asset::Assets<Mesh>>();

  struct CameraCull {
    Entity entity;
    Frustum frustum;
    std::vector<Entity> meshes, lights;
  };
  std::vector<CameraCull> cams;
  for (auto [e, cam, proj, gt] : ecs::query<Entity, const Camera&, const Projection&, const GlobalTransform&>(w)) {
    if (!cam.is_active || !cam.computed.valid) continue;
    const Mat4 clip_from_world = cam.computed.clip_from_view * glm::inverse(gt.matrix);
    cams.push_back({e, Frustum::from_clip_from_world(clip_from_world, gt.translation(), gt.forward(), proj.far()), {}, {}});
  }

  for (auto [e, mesh, gt, inherited, no_cull, morphed, view] :
       ecs::query<Entity, const Mesh3d&, const GlobalTransform&, const InheritedVisibility*, ecs::Has<NoFrustumCulling>,
                  ecs::Has<scene::MeshMorphTargets>, ViewVisibility*>(w)) {
    bool seen = false;
    if (!inherited || inherited->visible) {
      // Morph targets may move vertices beyond the base mesh's bounds.
      const bool unbounded = no_cull || morphed;
      std::optional<Aabb> b;
      if (!unbounded && store) b = bounds.get(*store, mesh.handle.id());
      for (auto& c : cams) {
        // Meshes without bounds (not loaded, empty) are kept; the backend skips what it cannot draw.
        const bool in = unbounded || !b || c.frustum.intersects_obb(gt.matrix, b->center, b->half_extents);
        if (in) {
          c.meshes.push_back(e);
          seen = true;
        }
      }
    }
    if (view) view.set_if_neq(ViewVisibility{seen});
  }

  auto cull_light = [&](Entity e, const GlobalTransform& gt, const InheritedVisibility* inherited, float range,
                        ecs::Mut<ViewVisibility>& view) {
    bool seen = false;
    if (!inherited || inherited->visible) {
      for (auto& c : cams)
        if (c.frustum.contains_sphere(gt.translation(), range)) {
          c.lights.push_back(e);
          seen = true;
        }
    }
    if (view) view.set_if_neq(ViewVisibility{seen});
  };
  for (auto [e, light, gt, inherited, view] :
       ecs::query<Entity, const PointLight&, const GlobalTransform&, const InheritedVisibility*, ViewVisibility*>(w))
    cull_light(e, gt, inherited, light.range, view);
  for (auto [e, light, gt, inherited, view] :
       ecs::query<Entity, const SpotLight&, const GlobalTransform&, const InheritedVisibility*, ViewVisibility*>(w))
    cull_light(e, gt, inherited, light.range, view);

  for (auto& c : cams) {
    VisibleEntities v{std::move(c.meshes), std::move(c.lights)};
    if (auto ve = w.get_mut<VisibleEntities>(c.entity)) ve.set_if_neq(std::move(v));
    else w.insert(c.entity, std::move(v));
  }
  // Inactive cameras see nothing.
  for (auto [e, cam, ve] : ecs::query<Entity, const Camera&, VisibleEntities&>(w))
    if (!cam.is_active || !cam.computed.valid) ve.set_if_neq(VisibleEntities{});
}

// Publishes pending store events early so this frame's culling and upload see this frame's edits.
void publish_render_asset_events(ecs::World& w) {
  auto publish = [&]<typename T>(T*) {
    auto* store = w.resource_ptr<asset::Assets<T>>();
    auto* out = w.messages<asset::AssetEvent<T>>();
    if (!store || !out) return;
    for (auto& e : store->maintain()) out->write(e);
  };
  publish(static_cast<Mesh*>(nullptr));
  publish(static_cast<Image*>(nullptr));
}

// ---------------------------------------------------------------- extraction

Vec3 linear_rgb(const Color& c) { return Vec3(c.to_linear()); }

void extract(ecs::World& w, FrameData& f) {
  f.mesh_store = w.resource_ptr<asset::Assets<Mesh>>();
  f.image_store = w.resource_ptr<asset::Assets<Image>>();
  f.overlay = w.resource_ptr<Draw2dList>();
  f.window_size = primary_target(w).size;
  auto& bounds = w.init_resource<MeshBounds>();
  bounds.refresh(w);

  std::unordered_map<Entity, MaterialRef> materials;
  if (auto* ex = w.resource_ptr<MaterialExtractors>())
    for (auto& fn : ex->extractors) fn(w, materials);

  std::unordered_map<Entity, std::uint32_t> index_of;
  if (f.mesh_store) {
    for (auto [e, mesh, gt, inherited, no_cast, no_receive, skin] :
         ecs::query<Entity, const Mesh3d&, const GlobalTransform&, const InheritedVisibility*, ecs::Has<NotShadowCaster>,
                    ecs::Has<NotShadowReceiver>, const scene::JointPalette*>(w)) {
      if (inherited && !inherited->visible) continue;
      const Mesh* m = f.mesh_store->get(mesh.handle);
      auto mat = materials.find(e);
      if (!m || m->positions.empty() || mat == materials.end()) continue;
      auto b = bounds.get(*f.mesh_store, mesh.handle.id());
      ExtractedMesh x;
      x.entity = e;
      x.mesh_id = mesh.handle.id();
      x.mesh = m;
      x.material = mat->second;
      x.world = gt.matrix;
      x.bounds = b.value_or(Aabb{});
      x.casts_shadows = !no_cast && !x.material.base->alpha_mode.is_translucent();
      x.receives_shadows = !no_receive;
      x.skin = skin && !skin->matrices.empty() && (vertex_layout_of(*m) & vertex_attr::kJoints) ? skin : nullptr;
      index_of[e] = static_cast<std::uint32_t>(f.meshes.size());
      f.meshes.push_back(x);
    }
  }
  for (auto [e, targets, weights] :
       ecs::query<Entity, const scene::MeshMorphTargets&, const scene::MeshMorphWeights&>(w)) {
    auto it = index_of.find(e);
    if (it == index_of.end() || !targets.targets) continue;
    f.meshes[it->second].morph_targets = targets.targets.get();
    f.meshes[it->second].morph_weights = &weights.weights;
  }

  for (auto [e, l, gt, inherited] :
       ecs::query<Entity, const DirectionalLight&, const GlobalTransform&, const InheritedVisibility*>(w)) {
    if (inherited && !inherited->visible) continue;
    ExtractedLight x;
    x.kind = ExtractedLight::Kind::Directional;
    x.entity = e;
    x.direction = gt.forward();
    x.color = linear_rgb(l.color) * l.illuminance;
    x.shadows = l.shadows_enabled;
    x.depth_bias = l.shadow_depth_bias;
    x.normal_bias = l.shadow_normal_bias;
    f.lights.push_back(x);
  }
  constexpr float kFourPi = 12.566371f;
  for (auto [e, l, gt, inherited] :
       ecs::query<Entity, const PointLight&, const GlobalTransform&, const InheritedVisibility*>(w)) {
    if ((inherited && !inherited->visible) || !(l.range > 0.0f)) continue;
    ExtractedLight x;
    x.kind = ExtractedLight::Kind::Point;
    x.entity = e;
    x.position = gt.translation();
    x.color = linear_rgb(l.color) * (l.intensity / kFourPi);
    x.range = l.range;
    f.lights.push_back(x);
  }
  for (auto [e, l, gt, inherited] :
       ecs::query<Entity, const SpotLight&, const GlobalTransform&, const InheritedVisibility*>(w)) {
    if ((inherited && !inherited->visible) || !(l.range > 0.0f)) continue;
    ExtractedLight x;
    x.kind = ExtractedLight::Kind::Spot;
    x.entity = e;
    x.position = gt.translation();
    x.direction = gt.forward();
    x.color = linear_rgb(l.color) * (l.intensity / kFourPi);
    x.range = l.range;
    x.inner_angle = l.inner_angle;
    x.outer_angle = l.outer_angle;
    f.lights.push_back(x);
  }

  const Color default_clear = w.resource_ptr<ClearColor>() ? w.resource<ClearColor>().color : ClearColor{}.color;
  const AmbientLight default_ambient = w.resource_ptr<AmbientLight>() ? w.resource<AmbientLight>() : AmbientLight{};
  for (auto [e, cam, proj, gt, visible, fog, bloom, tone, exposure, ambient] :
       ecs::query<Entity, const Camera&, const Projection&, const GlobalTransform&, const VisibleEntities*,
                  const DistanceFog*, const Bloom*, const Tonemapping*, const Exposure*, const AmbientLight*>(w)) {
    if (!cam.is_active || !cam.computed.valid) continue;
    ExtractedView v;
    v.entity = e;
    v.camera = cam;
    v.world_from_view = gt.matrix;
    v.clip_from_view = cam.computed.clip_from_view;
    v.far = proj.far();
    v.projection = proj;
    if (visible)
      for (Entity m : visible->meshes) {
        auto it = index_of.find(m);
        if (it != index_of.end()) v.visible.push_back(it->second);
      }
    if (fog) v.fog = *fog;
    if (bloom && cam.hdr) v.bloom = *bloom;
    v.tonemapping = tone ? *tone : Tonemapping::AcesFitted;
    v.exposure = (exposure ? *exposure : Exposure{}).exposure();
    v.ambient = ambient ? *ambient : default_ambient;
    switch (cam.clear_color.kind) {
      case ClearColorConfig::Kind::Default: v.clear_color = default_clear.to_linear(); break;
      case ClearColorConfig::Kind::Custom: v.clear_color = cam.clear_color.color.to_linear(); break;
      case ClearColorConfig::Kind::None: v.clear = false; break;
    }
    f.views.push_back(std::move(v));
  }
  std::stable_sort(f.views.begin(), f.views.end(),
                   [](const ExtractedView& a, const ExtractedView& b) { return a.camera.order < b.camera.order; });

  for (auto e : ecs::query<Entity, ecs::With<Screenshot>, ecs::Without<ScreenshotPending>>(w))
    f.screenshot_requests.push_back(e);
  f.frame = w.resource<app::FrameCount>().value;
}

// ---------------------------------------------------------------- render schedule

void run_render_schedule(ecs::World& w) { app::run_schedule(w, app::to_schedule(Render)); }

void prepare_assets(ecs::World& w) {
  publish_render_asset_events(w);
  if (auto* r = w.resource_ptr<RendererState>(); r && r->impl) r->impl->prepare(w);
}

void draw_frame(ecs::World& w) {
  auto* r = w.resource_ptr<RendererState>();
  if (!r || !r->impl) return;
  FrameData frame;
  extract(w, frame);
  for (Entity e : frame.screenshot_requests) w.insert(e, ScreenshotPending{});
  r->impl->draw(w, frame);
}

void deliver_screenshots(ecs::World& w) {
  auto* r = w.resource_ptr<RendererState>();
  if (!r || !r->impl) return;
  for (auto& shot : r->impl->collect_screenshots()) {
    if (!w.exists(shot.entity)) continue;
    ScreenshotCaptured ev{shot.entity, std::move(shot.image), shot.frame};
    w.trigger_targets(ev, shot.entity);
    w.despawn(shot.entity);
  }
  ++w.resource<RenderDiagnostics>().frames;
}

// ---------------------------------------------------------------- null backend

class NullBackend final : public RenderBackendImpl {
 public:
  void prepare(ecs::World&) override {}
  void draw(ecs::World& w, FrameData& frame) override {
    auto& d = w.resource<RenderDiagnostics>();
    d.draw_calls = 0;
    d.shadow_draw_calls = 0;
    d.overlay_draw_calls = 0;
    d.tile_lights_dropped = 0;
    // Answered on the next frame's collection, as a GPU readback would be.
    for (auto& e : ready_) waiting_.push_back(std::move(e));
    ready_.clear();
    for (Entity e : frame.screenshot_requests) {
      CapturedScreenshot s;
      s.entity = e;
      s.frame = frame.frame;
      s.image = Image::solid(std::max(frame.window_size.x, 1u), std::max(frame.window_size.y, 1u), 64, 64, 64, 255);
      ready_.push_back(std::move(s));
    }
  }
  std::vector<CapturedScreenshot> collect_screenshots() override {
    std::vector<CapturedScreenshot> out;
    out.swap(waiting_);
    return out;
  }
  bool is_gpu() const override { return false; }

 private:
  std::vector<CapturedScreenshot> ready_, waiting_;
};

}  // namespace

std::unique_ptr<RenderBackendImpl> make_null_backend() { return std::make_unique<NullBackend>(); }

void RenderPlugin::build(app::App& app) const {
  asset::init_asset<Mesh>(app);
  asset::init_asset<Image>(app);
  app.add_plugins(MaterialPlugin<StandardMaterial>{}, MaterialPlugin<MorphDepthMaterial>{});
  auto& w = app.world();
  w.init_resource<ClearColor>();
  w.init_resource<AmbientLight>();
  w.init_resource<Draw2dList>();
  w.init_resource<RenderDiagnostics>();
  w.init_resource<PipelineCacheStats>();
  w.init_resource<PipelineWarmup>();
  w.init_resource<RenderProfile>();
  w.init_resource<GpuImages>();
  w.init_resource<DefaultImageSampler>();
  w.init_resource<GlobalClusterSettings>();
  w.insert_resource(ScreenshotWriter{});

  app.register_required_components<Mesh3d, scene::Transform>();
  app.register_required_components<Mesh3d, scene::Visibility>();
  app.register_required_components<Camera, scene::Transform>();
  app.register_required_components<Camera, scene::Visibility>();
  app.register_required_components<Camera, Projection>();
  app.register_required_components<Camera, VisibleEntities>();
  app.register_required_components<Camera3d, Camera>();
  for (auto reg : {+[](app::App& a) { a.register_required_components<PointLight, scene::Transform>(); },
                   +[](app::App& a) { a.register_required_components<PointLight, scene::Visibility>(); },
                   +[](app::App& a) { a.register_required_components<SpotLight, scene::Transform>(); },
                   +[](app::App& a) { a.register_required_components<SpotLight, scene::Visibility>(); },
                   +[](app::App& a) { a.register_required_components<DirectionalLight, scene::Transform>(); },
                   +[](app::App& a) { a.register_required_components<DirectionalLight, scene::Visibility>(); }})
    reg(app);

  app.add_systems(app::PostUpdate, app::system(update_cameras)
                                       .in_set(RenderSystems::CameraUpdate)
                                       .after(scene::TransformSystems::Propagate)
                                       .before(scene::VisibilitySystems::CheckVisibility));
  app.add_systems(app::PostUpdate, app::system(publish_render_asset_events)
                                       .in_set(asset::AssetSystems::Events)
                                       .after(scene::TransformSystems::Propagate)
                                       .before(scene::VisibilitySystems::CheckVisibility));
  app.add_systems(app::PostUpdate, app::system(check_visibility).in_set(scene::VisibilitySystems::CheckVisibility));

  app.configure_sets(Render, app::sets(RenderSystems::PrepareAssets, RenderSystems::Queue, RenderSystems::Draw,
                                       RenderSystems::Cleanup)
                                 .chain());
  app.add_systems(Render, app::system(prepare_assets).in_set(RenderSystems::PrepareAssets));
  app.add_systems(Render, app::system(draw_frame).in_set(RenderSystems::Draw));
  app.add_systems(Render, app::system(deliver_screenshots).in_set(RenderSystems::Cleanup));
  app.add_systems(app::Last, app::system(run_render_schedule).after(window::WindowSystems::Apply));

  RendererState state;
  if (backend != RenderBackend::Null) {
    std::string error;
    state.impl = make_gl_backend(w, error);
    if (!state.impl) {
      if (backend == RenderBackend::OpenGl) ENGINE_ERROR("render: no OpenGL renderer: {}", error);
      else ENGINE_WARN("render: no OpenGL renderer ({}); drawing nothing", error);
    }
  }
  if (!state.impl) state.impl = make_null_backend();
  w.insert_resource(std::move(state));
}

}  // namespace engine::render
