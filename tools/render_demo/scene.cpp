#include "tools/render_demo/scene.hpp"

#include <cmath>

#include "engine/base/fatal.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/primitives.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::tools {

using namespace engine;
using namespace engine::render;
using engine::scene::Transform;

namespace {

struct DemoCamera {
  float angle = 0.0f;
};

// Deterministic scatter without a global random generator.
struct Lcg {
  std::uint32_t s;
  float next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
};

}  // namespace

void build_demo_app(app::App& app, const DemoOptions& o) {
  window::Window win;
  win.title = "Brindlemar render demo";
  win.resolution = window::WindowResolution(o.width, o.height);
  win.resolution.scale_factor_override = 1.0f;
  win.resizable = false;
  win.visible = o.visible;
  win.present_mode = o.vsync ? window::PresentMode::AutoVsync : window::PresentMode::AutoNoVsync;
  app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Sdl}, scene::TransformPlugin{}, RenderPlugin{});
  auto& w = app.world();
  auto& meshes = w.resource<asset::Assets<Mesh>>();
  auto& materials = w.resource<asset::Assets<StandardMaterial>>();

  // Ground: 60 x 60 with its top at 0, like the demo arena, plus its four walls.
  StandardMaterial ground_mat;
  ground_mat.base_color = Color::srgb(0.3f, 0.32f, 0.35f);
  ground_mat.perceptual_roughness = 0.95f;
  w.spawn(Mesh3d{meshes.add(cuboid(Vec3(30, 0.1f, 30)))}, MeshMaterial3d<>{materials.add(ground_mat)},
          Transform::from_xyz(0, -0.1f, 0));
  StandardMaterial wall_mat;
  wall_mat.base_color = Color::srgb(0.45f, 0.42f, 0.5f);
  wall_mat.perceptual_roughness = 0.9f;
  const auto wall_mesh = meshes.add(cuboid(Vec3(30, 3, 0.5f)));
  const auto wall_handle = materials.add(wall_mat);
  const float quarter = 1.5707964f;
  for (auto [x, z, turn] : {std::tuple{0.0f, -30.0f, 0.0f}, {0.0f, 30.0f, 0.0f}, {-30.0f, 0.0f, quarter}, {30.0f, 0.0f, quarter}}) {
    Transform t = Transform::from_xyz(x, 3, z);
    t.rotation = glm::angleAxis(turn, Vec3(0, 1, 0));
    w.spawn(Mesh3d{wall_mesh}, MeshMaterial3d<>{wall_handle}, t);
  }

  // Five prop shapes of a few hundred triangles each, twenty materials (some metallic, some
  // glowing, two translucent).
  std::string error;
  auto sphere = icosphere(0.5f, 2, &error);
  ENGINE_CHECK(sphere.has_value(), "valid icosphere");
  const asset::Handle<Mesh> shapes[] = {
      meshes.add(cuboid(Vec3(0.5f))), meshes.add(std::move(*sphere)), meshes.add(cylinder(0.4f, 0.6f)),
      meshes.add(capsule(0.3f, 0.6f, 16, 8)), meshes.add(cuboid(Vec3(0.3f, 1.2f, 0.3f)))};
  std::vector<asset::Handle<StandardMaterial>> mats;
  for (int i = 0; i < 20; ++i) {
    StandardMaterial m;
    const float h = static_cast<float>(i) / 20.0f * 6.2831853f;
    m.base_color = Color::srgb(0.5f + 0.45f * std::cos(h), 0.5f + 0.45f * std::cos(h + 2.094f),
                               0.5f + 0.45f * std::cos(h + 4.188f));
    m.perceptual_roughness = 0.25f + 0.035f * static_cast<float>(i);
    m.metallic = i % 5 == 0 ? 1.0f : 0.0f;
    if (i % 7 == 3) m.emissive = Color::linear_rgba(4.0f * m.base_color.to_linear().r, 4.0f * m.base_color.to_linear().g,
                                                   4.0f * m.base_color.to_linear().b);
    if (i == 11) {
      m.alpha_mode = AlphaMode::blend();
      m.base_color.a = 0.5f;
    }
    if (i == 17) {
      m.alpha_mode = AlphaMode::add();
      m.unlit = true;
      m.emissive = Color::linear_rgba(0, 0, 0);
      m.base_color = Color::linear_rgba(1.5f, 0.6f, 0.2f, 1.0f);
    }
    mats.push_back(materials.add(m));
  }
  Lcg rng{12345};
  for (int i = 0; i < 500; ++i) {
    const float x = -27.0f + 54.0f * rng.next();
    const float z = -27.0f + 54.0f * rng.next();
    const float s = 0.6f + 0.9f * rng.next();
    Transform t = Transform::from_xyz(x, 0.6f * s, z);
    t.scale = Vec3(s);
    t.rotation = glm::angleAxis(6.2831853f * rng.next(), Vec3(0, 1, 0));
    w.spawn(Mesh3d{shapes[i % 5]}, MeshMaterial3d<>{mats[static_cast<std::size_t>(i * 7 % 20)]}, t);
  }

  // Sixteen torch-like point lights on a ring, 30,000 to 1,300,000 lm.
  for (int i = 0; i < 16; ++i) {
    const float a = static_cast<float>(i) / 16.0f * 6.2831853f;
    PointLight p;
    p.intensity = 30'000.0f + 1'270'000.0f * static_cast<float>(i) / 15.0f;
    p.range = 5.0f + static_cast<float>(i % 4) * 5.0f;
    p.color = i % 2 ? Color::srgb(1.0f, 0.6f, 0.3f) : Color::srgb(0.5f, 0.7f, 1.0f);
    w.spawn(p, Transform::from_xyz(18.0f * std::cos(a), 2.5f, 18.0f * std::sin(a)));
  }

  DirectionalLight sun;
  sun.illuminance = 9000.0f;
  sun.shadows_enabled = o.shadows;
  w.spawn(sun, Transform::from_xyz(8, 16, 8).looking_at(Vec3(0), Vec3(0, 1, 0)));

  Camera cam;
  cam.clear_color = ClearColorConfig::custom(Color::srgb(0.35f, 0.45f, 0.6f));
  PerspectiveProjection proj;
  proj.fov = 1.0f;
  const ecs::Entity camera = w.spawn(Camera3d{}, cam, Projection{proj},
                                     Transform::from_xyz(0, 14, 40).looking_at(Vec3(0, 0, 0), Vec3(0, 1, 0)),
                                     AmbientLight{Color::white(), 220.0f, true}, DemoCamera{});
  if (o.bloom) w.insert(camera, Bloom::natural());
  if (o.fog) {
    DistanceFog fog;
    fog.color = Color::srgb(0.35f, 0.45f, 0.6f);
    fog.directional_light_color = Color::srgba(1.0f, 0.9f, 0.7f, 0.5f);
    fog.falloff = FogFalloff::linear(25.0f, 90.0f);
    w.insert(camera, fog);
  }

  if (o.overlay) {
    // A small panel, as the interface layer would draw it.
    Draw2dItem panel;
    panel.min = Vec2(16, 16);
    panel.size = Vec2(260, 64);
    panel.color = Vec4(0.02f, 0.02f, 0.03f, 0.75f);
    panel.corner_radii = Vec4(10.0f);
    panel.border_widths = Vec4(2.0f);
    for (auto& c : panel.border_color) c = Vec4(0.9f, 0.7f, 0.3f, 1.0f);
    panel.outline_width = 2.0f;
    panel.outline_offset = 3.0f;
    panel.outline_color = Vec4(1.0f, 1.0f, 1.0f, 0.5f);
    Draw2dItem bar;
    bar.min = Vec2(32, 56);
    bar.size = Vec2(180, 10);
    bar.color = Vec4(0.8f, 0.3f, 0.5f, 1.0f);
    bar.corner_radii = Vec4(5.0f);
    bar.order = 1;
    w.resource<Draw2dList>().items = {panel, bar};
  }
}

void orbit_camera(ecs::World& world) {
  const float dt = world.resource<app::Time<>>().delta_secs();
  for (auto [cam, t] : ecs::query<DemoCamera&, Transform&>(world)) {
    cam->angle += dt * 0.1f;
    const float a = cam.read().angle;
    *t = Transform::from_xyz(40.0f * std::sin(a), 14, 40.0f * std::cos(a)).looking_at(Vec3(0), Vec3(0, 1, 0));
  }
}

}  // namespace brindlemar::tools
