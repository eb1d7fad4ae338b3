// Spawns one morph cue of an effect file in a small lit scene and saves a screenshot at each given
// cue age, headless; the exit status says whether the pictures differ from one age to the next, and a
// picture that could not be saved fails the run. With --play, plays one library effect through the
// effect runtime instead; with --sheet, renders a contact sheet of every effect the library loads.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "client/effects/nif_effect/source_morph.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"
#include "tools/common/cli_checks.hpp"
#include "tools/effect_shots/play.hpp"
#include "tools/effect_shots/sheet.hpp"
#include "tools/effect_shots/stage.hpp"
#include "tools/common/command_line.hpp"

using namespace engine;
namespace shots = brindlemar::tools::effect_shots;
namespace format = brindlemar::client::nif_effect::format;
namespace nif_effect = brindlemar::client::nif_effect;
namespace nif_morph = brindlemar::client::nif_morph;

namespace {

// Simulated seconds per update, so the cue plays in sixtieths of a second however long a frame
// really takes to render.
constexpr double kFrame = 1.0 / 60.0;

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
  std::string play;
  std::optional<double> still_from;
  cli.add_option("--play", play, "play the library effect of this contact sheet label through the effect runtime");
  float distance = 3.2f;
  cli.add_option("--distance", distance, "with --play: metres from the camera to the effect")
      ->check(brindlemar::tools::finite_number() & CLI::Range(0.5f, 100.0f));
  cli.add_option("--still-from", still_from, "with --play: fail when assets are uploaded between shots from this age")
      ->check(brindlemar::tools::finite_number());
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;
  // Both shot loops need ascending ages: they only step the clock forwards and stop at the first
  // age past the lifetime. run_play also takes the last element as the latest age.
  std::sort(ages.begin(), ages.end());
  // The sheet is tested first, so with both options given --play has no effect.
  if (!sheet.empty()) return shots::run_sheet(assets, sheet, width, height, columns, filter);
  if (!play.empty()) return shots::run_play({assets, out, play, ages, width, height, distance, still_from});

  const std::filesystem::path path = assets / "effects" / effect;
  auto file = format::read_effect(path, format::EffectRole::Death);
  if (!file) {
    ENGINE_ERROR("effect shots: {}: {}", path.string(), file.error().text);
    return 1;
  }
  // The variant is tested before std::get, which throws when another alternative is held. An empty
  // mesh list is refused too, as it leaves nothing to morph.
  if (!std::holds_alternative<std::vector<format::MeshDef>>(file->meshes) ||
      std::get<std::vector<format::MeshDef>>(file->meshes).empty()) {
    ENGINE_ERROR("effect shots: {} has no source morph meshes", path.string());
    return 1;
  }
  // Used twice: it is handed to the spawned cue, and it cuts off the ages that can still be
  // photographed.
  const double lifetime = nif_effect::child_lifetime(*file);
  auto cue = nif_effect::prepare_source_morph(*file, format::EffectRole::Death, path, effect, "nothing");
  if (!cue) {
    // The error says whether its warning was already logged, so the same failure is not reported
    // twice.
    if (!cue.error().warned) ENGINE_WARN("{}", nif_effect::load_warning(path, cue.error().text, effect, "nothing"));
    return 1;
  }

  app::App app;
  window::Window win;
  win.resolution = window::WindowResolution(width, height);
  win.min_size = UVec2(1);
  app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Sdl}, scene::TransformPlugin{},
                  render::RenderPlugin{}, brindlemar::client::NifMorphPlugin{});
  auto& w = app.world();
  // Status 2 sets a machine without OpenGL apart from a failed run, which gives 1.
  if (w.resource<render::RenderDiagnostics>().backend != "OpenGL") {
    ENGINE_ERROR("effect shots: no OpenGL context");
    return 2;
  }
  // The longest virtual-time step, 10 s in nanoseconds. The steps below ask for exact times, and a
  // shorter limit could cut them.
  w.resource<app::Time<app::Virtual>>().max_delta_ns = 10'000'000'000;
  shots::build_stage(w, Vec3(0.0f, 1.5f, 3.2f), Vec3(0.0f, 0.6f, 0.0f),
                     static_cast<float>(width) / static_cast<float>(height));
  // Runs one update with the clock moved by exactly this much instead of by real time. The step is
  // rounded to whole nanoseconds, so 1/60 s becomes 16,666,667 ns.
  auto step = [&](double seconds) {
    app.insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(std::llround(seconds * 1e9))));
    app.update();
  };
  // These frames come before the spawn so that they do not count towards the cue's age.
  for (int i = 0; i < 3; ++i) step(kFrame);  // the window and the pipelines settle

  const auto root = nif_morph::spawn(w, *cue, Vec3(0.0f, 0.05f, 0.0f), Vec3(0.0f, 0.0f, -1.0f), lifetime);
  if (!root) {
    ENGINE_ERROR("effect shots: {}", root.error());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    ENGINE_ERROR("effect shots: cannot make the folder {}: {}", out.string(), ec.message());
    return 1;
  }
  const std::string stem = std::filesystem::path(effect).stem().string();
  // The cue's age so far, in seconds; no step may run after the spawn without being counted here.
  double elapsed = 0.0;
  std::vector<render::Image> frames;
  for (double age : ages) {
    // The ages are sorted, so each later one is past the lifetime as well and the loop can end.
    // Since no age is skipped before that, frames[i] is always the picture taken at ages[i].
    if (age >= lifetime) {
      ENGINE_WARN("effect shots: age {} s is past the cue's lifetime of {} s", age, lifetime);
      break;
    }
    // Plays whole frames while they end before the wanted age and leaves the rest to shoot. From 0
    // to an age of 0.04 s that is two frames, to 0.0333 s, with 0.0067 s left over. An age of 0
    // takes no frame here.
    while (elapsed + kFrame < age) {
      step(kFrame);
      elapsed += kFrame;
    }
    const auto file_name = out / fmt::format("{}_{:.3f}s.png", stem, age);
    auto image = shots::shoot(w, file_name, step, age - elapsed);
    // Set to the age itself rather than added up, so rounding from the many small frames does not
    // carry over to the next shot.
    elapsed = age;
    if (!image) {
      ENGINE_ERROR("effect shots: the screenshot at {} s never arrived", age);
      return 1;
    }
    spdlog::info("effect shots: {}", file_name.string());
    frames.push_back(std::move(*image));
  }
  const auto& writer = w.resource<render::ScreenshotWriter>();
  // Pictures are still being written when the loop ends. Failures are complete only once the
  // writer is idle, so asking for them earlier could miss one.
  writer.wait_idle();
  if (const auto failures = writer.take_failures(); !failures.empty()) {
    for (const auto& f : failures) ENGINE_ERROR("effect shots: {}", f);
    return 1;
  }
  // Fewer than two pictures leave nothing to compare, so such a run ends with status 1.
  bool animated = frames.size() > 1;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const double changed = shots::changed_fraction(frames[i - 1], frames[i]);
    spdlog::info("effect shots: {:.2f}% of the pixels changed from age {} s to {} s", changed * 100.0, ages[i - 1],
                 ages[i]);
    // Each neighbouring pair must differ in more than 0.1% of its pixels, and one pair that does
    // not is enough to fail the run. At 640 x 480, which is 307,200 pixels, that means at least
    // 308 changed pixels.
    animated = animated && changed > 0.001;
  }
  return animated ? 0 : 1;
}
