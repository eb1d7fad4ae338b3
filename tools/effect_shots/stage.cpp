#include "tools/effect_shots/stage.hpp"

#include <cstdlib>
#include <memory>

#include "client/camera/camera.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::tools::effect_shots {

using namespace engine;

void build_stage(ecs::World& w, Vec3 eye, Vec3 target, float aspect) {
  auto& meshes = w.resource<asset::Assets<render::Mesh>>();
  auto& materials = w.resource<asset::Assets<render::StandardMaterial>>();
  render::StandardMaterial stone;
  stone.base_color = render::Color::srgb(0.32f, 0.34f, 0.38f);
  stone.perceptual_roughness = 0.9f;
  w.spawn(render::Mesh3d{meshes.add(render::plane(Vec2(6.0f)))}, render::MeshMaterial3d<>{materials.add(stone)},
          scene::Transform{});
  render::StandardMaterial post = stone;
  post.base_color = render::Color::srgb(0.55f, 0.42f, 0.3f);
  w.spawn(render::Mesh3d{meshes.add(render::cylinder(0.08f, 0.9f))}, render::MeshMaterial3d<>{materials.add(post)},
          scene::Transform::from_xyz(-1.2f, 0.9f, -0.8f));
  w.spawn(render::DirectionalLight{.illuminance = 6000.0f}, scene::Transform::from_xyz(2, 4, 3).looking_at(Vec3(0)));
  w.insert_resource(render::AmbientLight{render::Color::srgb(0.7f, 0.75f, 0.9f), 400.0f});
  w.insert_resource(render::ClearColor{render::Color::srgb(0.05f, 0.06f, 0.09f)});
  render::PerspectiveProjection lens;
  lens.aspect_ratio = aspect;
  w.spawn(client::PlayerCamera{}, render::Camera3d{}, render::Projection{lens},
          scene::Transform::from_translation(eye).looking_at(target));
}

std::optional<render::Image> shoot(ecs::World& w, const std::filesystem::path& file,
                                   const std::function<void(double)>& step, double seconds) {
  auto shot = std::make_shared<std::optional<render::Image>>();
  const ecs::Entity request = w.spawn(render::Screenshot::primary_window());
  ecs::observe(w, request, render::save_to_disk(file));
  ecs::observe(w, request, [shot](ecs::Trigger<render::ScreenshotCaptured> c) { *shot = c->image; });
  step(seconds);
  for (int i = 0; i < 10 && !*shot; ++i) step(0.0);
  return *shot;
}

double changed_fraction(const render::Image& a, const render::Image& b) {
  if (a.data.size() != b.data.size() || a.data.empty()) return 1.0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i + 3 < a.data.size(); i += 4) {
    int d = 0;
    for (std::size_t c = 0; c < 3; ++c) d += std::abs(int(a.data[i + c]) - int(b.data[i + c]));
    if (d > 24) ++changed;
  }
  return static_cast<double>(changed) / static_cast<double>(a.data.size() / 4);
}

}  // namespace brindlemar::tools::effect_shots
