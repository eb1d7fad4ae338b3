#pragma once
// The start-up routine: everything that happens once before the app exists (the developer tools'
// start, the developer tree, the shipped-model check, the engine's window, asset and log settings),
// then the assembled app's frame loop.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/base/dev_tools.hpp"
#include "client/app/model_pins.hpp"
#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "client/base/process_paths.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"
#include "engine/base/math.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client {

// BRINDLEMAR_WINDOW_SIZE: "<width>x<height>" (or "X"), spaces allowed around the whole and around
// each side, each side 1 to 16384 with an optional "+". Anything else gives 1280 by 720.
engine::UVec2 window_size_from_text(std::optional<std::string_view> text);

// Title, size, scale and smallest size of the game's one window; vertical sync unless
// BRINDLEMAR_VSYNC is exactly "0". A review window is exactly 1280 by 720 at scale 1.
engine::window::Window primary_window(const Env& env, bool review_window);

// FNV-1a-64 of every byte of the file, or the system's reason it could not be read.
engine::Result<std::uint64_t, std::string> model_fingerprint(const std::filesystem::path& path);

// Why a run leaves a pinned model unchecked, if it does.
using UncheckedModel = std::function<std::optional<std::string>(std::string_view path)>;

// Each pinned model under the asset root, in order; the first that cannot be read or differs stops
// start-up with a message naming the tool that rebuilds it. A model the run leaves unchecked (a run
// that lays out that arena its own way) is logged with the reason and not read.
Startup<> check_model_pins(const std::filesystem::path& asset_root, std::span<const ModelPin> pins,
                           const UncheckedModel& unchecked);

// Everything before the frame loop: the developer tools' start, the developer tree, the pinned models,
// the engine's window, asset and log settings, and the assembled app.
Startup<std::unique_ptr<engine::app::App>> start_app(Args args, const Env& env, const ProcessPaths& paths,
                                                     DevTools& dev);

// From the parsed options to the end of the frame loop: the app's exit, or why it could not start.
Startup<engine::app::AppExit> run(Args args, const Env& env, const ProcessPaths& paths, DevTools& dev);

}  // namespace brindlemar::client
