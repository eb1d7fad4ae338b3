/*
 * Prepares a run and drives it to its exit: the developer tools get their start, pinned models are
 * hashed against their recorded fingerprints, and the engine's default plugins are given this
 * run's assets, window and log layer. Each step that can refuse returns a Startup, and its error
 * is handed up through start_app and run, so nothing after a refusal is reached. The options stay
 * whole until build_app takes them.
 */
#include "client/app/startup.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/app/assembly.hpp"
#include "client/base/content.hpp"
#include "client/base/dev_assets.hpp"
#include "core/file.hpp"
#include "core/hash.hpp"
#include "core/text_num.hpp"
#include "engine/app/log.hpp"
#include "engine/asset/server.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "telemetry/telemetry.hpp"

namespace brindlemar::client {

namespace fs = std::filesystem;

namespace {

// Serves both as the fallback for unusable size text and as the fixed review size, so a change
// here moves the review captures too.
constexpr engine::UVec2 kDefaultWindowSize{1280, 720};

// The message that names the tool rebuilding a pinned model; the Keep rows always say
// "assets/models/", whatever the root is.
std::string pin_mismatch(std::string_view path) {
  constexpr std::string_view models = "models/";
  if (path.starts_with("models/maps/grid00/"))
    return fmt::format(
        "Keep model assets/models/{} differs from the validated build; run tools/sync_menu_map_assets --sync and "
        "rebuild",
        path.substr(models.size()));
  if (path.starts_with("models/props/"))
    return fmt::format("Keep fixture model {} differs from the validated build; run tools/generate_keep_lab and rebuild",
                       path);
  if (path.starts_with("models/maps/grid03/"))
    return fmt::format(
        "Glacier model {} differs from compiled collision; run tools/sync_menu_map_assets --sync and rebuild", path);
  // Reached by every path that no prefix above matched, so a pin outside those folders is reported
  // as a Duel Arena model.
  return fmt::format(
      "Duel Arena model {} differs from the promoted build; run tools/sync_duel_map_asset --sync and rebuild", path);
}

}  // namespace

engine::UVec2 window_size_from_text(std::optional<std::string_view> text) {
  const auto whole = text ? core::trim_white_space(*text) : std::nullopt;
  if (!whole) return kDefaultWindowSize;
  // Splits at the first x only: "1920x1080" gives 1920 and 1080, while "800x600x2" leaves "600x2"
  // as the height, which is no number, so the default is used.
  const auto x = whole->find_first_of("xX");
  if (x == std::string_view::npos) return kDefaultWindowSize;
  auto side = [](std::string_view s) -> std::optional<std::uint32_t> {
    const auto trimmed = core::trim_white_space(s);
    const auto v = trimmed ? core::parse_uint<std::uint32_t>(*trimmed) : std::nullopt;
    if (!v || *v < 1 || *v > 16384) return std::nullopt;
    return v;
  };
  const auto w = side(whole->substr(0, x)), h = side(whole->substr(x + 1));
  // One bad side drops both: "1920x0" gives 1280 by 720, not 1920 by 720.
  if (!w || !h) return kDefaultWindowSize;
  return {*w, *h};
}

engine::window::Window primary_window(const Env& env, bool review_window) {
  engine::window::Window win;
  win.title = "Brindlemar";
  // The size knob is not read in this branch, so captures keep their size whatever the environment
  // says.
  if (review_window) {
    win.resolution = engine::window::WindowResolution(kDefaultWindowSize.x, kDefaultWindowSize.y);
    win.resolution.scale_factor_override = 1.0f;
    win.min_size = engine::UVec2(180, 120);
  } else {
    const auto size = window_size_from_text(env.text(core::Knob::WindowSize));
    win.resolution = engine::window::WindowResolution(size.x, size.y);
    win.min_size = engine::UVec2(640, 480);
  }
  win.present_mode = env.switch_on(core::Knob::Vsync) ? engine::window::PresentMode::AutoVsync
                                                       : engine::window::PresentMode::AutoNoVsync;
  return win;
}

engine::Result<std::uint64_t, std::string> model_fingerprint(const fs::path& path) {
  std::string error;
  const auto bytes = core::read_file(path, error);
  if (!bytes) return engine::fail(error);
  return core::fnv1a_64(std::string_view(*bytes));
}

Startup<> check_model_pins(const fs::path& asset_root, std::span<const ModelPin> pins,
                           const UncheckedModel& unchecked) {
  for (const ModelPin& pin : pins) {
    // An empty function is accepted and means that each pin is checked; calling it without this
    // test would throw.
    if (const auto why = unchecked ? unchecked(pin.path) : std::nullopt) {
      spdlog::info("start-up: {}", *why);
      continue;
    }
    const fs::path full = asset_root / pin.path;
    const auto fingerprint = model_fingerprint(full);
    if (!fingerprint) return StartupError(fmt::format("reading map model {}: {}", full.string(), fingerprint.error()));
    if (*fingerprint != pin.fnv1a64) return StartupError(pin_mismatch(pin.path));
  }
  return {};
}

Startup<std::unique_ptr<engine::app::App>> start_app(Args args, const Env& env, const ProcessPaths& paths,
                                                     DevTools& dev) {
  const fs::path asset_root = resolve_asset_root(paths);
  if (auto started = dev.start(args, env, asset_root); !started) return started.error();

  const auto dev_root = find_dev_assets(paths);
  spdlog::info("start-up: assets from {}; developer assets {}", asset_root.string(),
               dev_root ? dev_root->string() : std::string("none"));
  // Holds dev by reference, so it must not be kept beyond this call.
  const UncheckedModel unchecked = [&dev](std::string_view path) { return dev.unchecked_model(path); };
  if (auto pins = check_model_pins(asset_root, kModelPins, unchecked); !pins) return pins.error();

  auto defaults = engine::app::members(engine::DefaultPlugins{});
  defaults.set(engine::asset::AssetPlugin{asset_root});
  // review_window reads args, so this has to come before the move into build_app below.
  defaults.set(engine::window::WindowPlugin{primary_window(env, dev.review_window(args, env))});
  defaults.set(engine::app::LogPlugin{.layers = {telemetry::log_layer()}});
  return build_app(std::move(args), std::move(defaults), dev_root, env, dev);
}

Startup<engine::app::AppExit> run(Args args, const Env& env, const ProcessPaths& paths, DevTools& dev) {
  auto app = start_app(std::move(args), env, paths, dev);
  if (!app) return app.error();
  // The exit value is taken before telemetry shuts down, while the app still exists; a run that
  // failed to start has returned above without reaching the shutdown.
  const engine::app::AppExit exit = (*app)->run();
  telemetry::shutdown();
  return exit;
}

}  // namespace brindlemar::client
