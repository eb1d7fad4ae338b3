// Renders an animated skinned model headless at two moments of one clip and saves both frames. Exit
// status: 0 when the pose visibly changed between them; 1 when it did not, the model did not load
// (the reason is logged) or the shots could not be made or saved; 2 without an OpenGL context (the
// test then counts as skipped).
#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "engine/asset/server.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"
#include "tools/common/command_line.hpp"

using namespace engine;

namespace {

struct Shot {
  std::optional<render::Image> image;
};

// Fraction of pixels whose colour differs noticeably.
double changed_fraction(const render::Image& a, const render::Image& b) {
  if (a.width != b.width || a.height != b.height || a.data.size() != b.data.size()) return 1.0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i + 3 < a.data.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(int(a.data[i + c]) - int(b.data[i + c]));
    if (d > 24) ++changed;
  }
  return static_cast<double>(changed) / static_cast<double>(a.width * a.height);
}

}  // namespace

int main(int argc, char** argv) {
  install_terminate_handler();
  CLI::App cli{"Renders a skinned model at two moments of a clip"};
  std::filesystem::path assets = "assets", out = ".";
  std::string model = "models/classes/wizard.glb";
  unsigned clip = 1;
  double first = 0.25, second = 0.75;
  cli.add_option("--assets", assets, "asset root");
  cli.add_option("--model", model, "model path under the asset root");
  cli.add_option("--clip", clip, "animation index in the file");
  cli.add_option("--at", first, "first moment, seconds into the clip");
  cli.add_option("--then", second, "second moment, seconds into the clip");
  cli.add_option("--out", out, "folder for the two PNGs");
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    ENGINE_ERROR("anim shots: cannot make the folder {}: {}", out.string(), ec.message());
    return 1;
  }

  app::App app;
  window::Window win;
  win.resolution = window::WindowResolution(640, 480);
  win.min_size = UVec2(1);
  app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Sdl}, asset::AssetPlugin{assets},
                  scene::ScenePlugin{}, scene::GltfPlugin{}, render::RenderPlugin{});
  app.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  auto& w = app.world();
  if (w.resource<render::RenderDiagnostics>().backend != "OpenGL") {
    ENGINE_ERROR("anim shots: no OpenGL context; nothing to compare");
    return 2;
  }
  auto& server = w.resource<asset::AssetServer>();
  const auto scene = server.load<scene::Scene>(model + "#Scene0");
  const auto clip_handle = server.load<scene::AnimationClip>(model + "#Animation" + std::to_string(clip));
  auto [graph, nodes] = scene::AnimationGraph::from_clips({clip_handle});
  const auto graph_handle = w.resource<asset::Assets<scene::AnimationGraph>>().add(std::move(graph));
  const auto node = nodes[0];

  const ecs::Entity root = w.spawn(scene::SceneRoot{scene}, scene::Transform::from_xyz(0, -1.0f, 0));
  // Once the instance is there, the player under the root starts the clip paused at 0.
  ecs::observe(w, root, [graph_handle, node](ecs::Trigger<scene::SceneInstanceReady> t, ecs::World& world) {
    for (ecs::Entity e : world.descendants_breadth_first(t.entity())) {
      if (auto player = world.get_mut<scene::AnimationPlayer>(e)) {
        player->play(node).repeat().pause();
        world.insert(e, scene::AnimationGraphHandle{graph_handle});
        return;
      }
    }
  });
  w.spawn(render::Camera3d{}, scene::Transform::from_xyz(0, 0.2f, 3.2f).looking_at(Vec3(0, -0.1f, 0)));
  w.spawn(render::DirectionalLight{.illuminance = 8000.0f},
          scene::Transform::from_xyz(1, 2, 2).looking_at(Vec3(0)));

  // Load and instance; a model that does not load ends the run with the reason.
  for (int i = 0; i < 600 && !server.is_loaded_with_dependencies(scene); ++i) {
    app.update();
    if (const auto state = server.recursive_dependency_load_state(scene); state && state->is_failed()) {
      ENGINE_ERROR("anim shots: {} did not load: {}", model, state->error);
      return 1;
    }
  }
  if (!server.is_loaded_with_dependencies(scene)) {
    ENGINE_ERROR("anim shots: {} is still loading after 600 frames", model);
    return 1;
  }
  for (int i = 0; i < 3; ++i) app.update();

  auto capture_at = [&](double t, const std::filesystem::path& path) {
    for (auto player : ecs::query<scene::AnimationPlayer&>(w)) {
      if (auto* anim = player->animation_mut(node)) anim->seek_to(static_cast<float>(t));
    }
    auto shot = std::make_shared<Shot>();
    const ecs::Entity request = w.spawn(render::Screenshot::primary_window());
    ecs::observe(w, request, render::save_to_disk(path.string()));
    ecs::observe(w, request, [shot](ecs::Trigger<render::ScreenshotCaptured> c) { shot->image = c->image; });
    for (int i = 0; i < 10 && !shot->image; ++i) app.update();
    return shot->image;
  };
  const auto a = capture_at(first, out / "anim_shot_a.png");
  const auto b = capture_at(second, out / "anim_shot_b.png");
  const auto& writer = w.resource<render::ScreenshotWriter>();
  writer.wait_idle();
  if (!a || !b) {
    ENGINE_ERROR("anim shots: a screenshot never arrived");
    return 1;
  }
  if (const auto failures = writer.take_failures(); !failures.empty()) {
    for (const auto& f : failures) ENGINE_ERROR("anim shots: {}", f);
    return 1;
  }
  const double changed = changed_fraction(*a, *b);
  spdlog::info("anim shots: {:.2f}% of the pixels changed between {} s and {} s", changed * 100.0, first, second);
  return changed > 0.002 ? 0 : 1;
}
