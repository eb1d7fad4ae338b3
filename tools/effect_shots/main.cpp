// Spawns one morph cue of an effect file in a small lit scene and saves a screenshot at each given
// cue age, headless; the exit status says whether the pictures differ from one age to the next, and a
// picture that could not be saved fails the run. With --sheet, renders a contact sheet of every effect
// the library loads instead.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "client/camera.hpp"
#include "client/nif_effect/source_morph.hpp"
#include "client/nif_morph/lifecycle.hpp"
#include "client/nif_morph/plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/base/fatal.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/primitives.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"
#include "tools/effect_shots/sheet.hpp"

using namespace engine;
namespace format = brindlemar::client::nif_effect::format;
namespace nif_effect = brindlemar::client::nif_effect;
namespace nif_morph = brindlemar::client::nif_morph;

namespace {

constexpr double kFrame = 1.0 / 60.0;

struct Shot {
  std::optional<render::Image> image;
};

// The stage: a floor, a post for scale, sun and sky light, and the player's camera.
void build_scene(ecs::World& w, Vec3 eye, Vec3 target, float aspect) {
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
  w.spawn(brindlemar::client::PlayerCamera{}, render::Camera3d{}, render::Projection{lens},
          scene::Transform::from_translation(eye).looking_at(target));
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

}  // namespace

int main(int argc, char** argv) {
  install_terminate_handler();
  CLI::App cli{"Renders a morph cue at given ages and saves the frames"};
  std::filesystem::path assets = "assets", out = ".";
  std::string effect = "candidates/wndring.json";
  std::vector<double> ages = {0.0, 0.25, 0.5, 1.0, 1.5};
  std::uint32_t width = 640, height = 480;
  cli.add_option("--assets", assets, "asset root");
  cli.add_option("--effect", effect, "effect file under the asset root's effects/ folder");
  cli.add_option("--ages", ages, "cue ages in seconds, ascending")->delimiter(',');
  cli.add_option("--out", out, "folder for the PNGs");
  cli.add_option("--width", width, "window width");
  cli.add_option("--height", height, "window height");
  std::filesystem::path sheet;
  std::uint32_t columns = 8;
  cli.add_option("--sheet", sheet, "write a contact sheet of every library effect to this PNG");
  cli.add_option("--columns", columns, "tiles per row of the contact sheet")->check(CLI::Range(1u, 64u));
  std::string filter;
  cli.add_option("--filter", filter, "only the sheet's effects whose label contains one of these comma-separated texts");
  CLI11_PARSE(cli, argc, argv);
  if (!sheet.empty()) return brindlemar::tools::effect_shots::run_sheet(assets, sheet, width, height, columns, filter);
  std::sort(ages.begin(), ages.end());

  const std::filesystem::path path = assets / "effects" / effect;
  auto file = format::read_effect(path, format::EffectRole::Death);
  if (!file) {
    spdlog::error("effect shots: {}: {}", path.string(), file.error().text);
    return 1;
  }
  if (!std::holds_alternative<std::vector<format::MeshDef>>(file->meshes) ||
      std::get<std::vector<format::MeshDef>>(file->meshes).empty()) {
    spdlog::error("effect shots: {} has no source morph meshes", path.string());
    return 1;
  }
  const double lifetime = nif_effect::child_lifetime(*file);
  auto cue = nif_effect::prepare_source_morph(*file, format::EffectRole::Death, path, effect, "nothing");
  if (!cue) {
    if (!cue.error().warned) spdlog::warn("{}", nif_effect::load_warning(path, cue.error().text, effect, "nothing"));
    return 1;
  }

  app::App app;
  window::Window win;
  win.resolution = window::WindowResolution(width, height);
  win.min_size = UVec2(1);
  app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Sdl}, scene::TransformPlugin{},
                  render::RenderPlugin{}, brindlemar::client::NifMorphPlugin{});
  auto& w = app.world();
  if (w.resource<render::RenderDiagnostics>().backend != "OpenGL") {
    spdlog::error("effect shots: no OpenGL context");
    return 2;
  }
  w.resource<app::Time<app::Virtual>>().max_delta_ns = 10'000'000'000;
  build_scene(w, Vec3(0.0f, 1.5f, 3.2f), Vec3(0.0f, 0.6f, 0.0f),
              static_cast<float>(width) / static_cast<float>(height));
  auto step = [&](double seconds) {
    app.insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(std::llround(seconds * 1e9))));
    app.update();
  };
  for (int i = 0; i < 3; ++i) step(kFrame);  // the window and the pipelines settle

  const auto root = nif_morph::spawn(w, *cue, Vec3(0.0f, 0.05f, 0.0f), Vec3(0.0f, 0.0f, -1.0f), lifetime);
  if (!root) {
    spdlog::error("effect shots: {}", root.error());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    spdlog::error("effect shots: cannot make the folder {}: {}", out.string(), ec.message());
    return 1;
  }
  const std::string stem = std::filesystem::path(effect).stem().string();
  double elapsed = 0.0;
  std::vector<render::Image> frames;
  for (double age : ages) {
    if (age >= lifetime) {
      spdlog::warn("effect shots: age {} s is past the cue's lifetime of {} s", age, lifetime);
      break;
    }
    while (elapsed + kFrame < age) {
      step(kFrame);
      elapsed += kFrame;
    }
    auto shot = std::make_shared<Shot>();
    const ecs::Entity request = w.spawn(render::Screenshot::primary_window());
    const auto file_name = out / fmt::format("{}_{:.3f}s.png", stem, age);
    ecs::observe(w, request, render::save_to_disk(file_name));
    ecs::observe(w, request, [shot](ecs::Trigger<render::ScreenshotCaptured> c) { shot->image = c->image; });
    step(age - elapsed);
    elapsed = age;
    for (int i = 0; i < 10 && !shot->image; ++i) step(0.0);
    if (!shot->image) {
      spdlog::error("effect shots: the screenshot at {} s never arrived", age);
      return 1;
    }
    spdlog::info("effect shots: {}", file_name.string());
    frames.push_back(std::move(*shot->image));
  }
  const auto& writer = w.resource<render::ScreenshotWriter>();
  writer.wait_idle();
  if (const auto failures = writer.take_failures(); !failures.empty()) {
    for (const auto& f : failures) spdlog::error("effect shots: {}", f);
    return 1;
  }
  bool animated = frames.size() > 1;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const double changed = changed_fraction(frames[i - 1], frames[i]);
    spdlog::info("effect shots: {:.2f}% of the pixels changed from age {} s to {} s", changed * 100.0, ages[i - 1],
                 ages[i]);
    animated = animated && changed > 0.001;
  }
  return animated ? 0 : 1;
}
