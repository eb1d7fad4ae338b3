#pragma once
// The start-up routine: everything that happens once before the app exists (the duel cover gate,
// the developer tree, the shipped-model check, the engine's window, asset and log settings), then
// the assembled app's frame loop.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/base/env.hpp"
#include "client/app/model_pins.hpp"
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

// Review runs take screenshots of exactly 1280 by 720 pixels.
bool is_review_window(const Args& args, const Env& env);

// Title, size, scale and smallest size of the game's one window; vertical sync unless
// BRINDLEMAR_VSYNC is exactly "0".
engine::window::Window primary_window(const Args& args, const Env& env);

// FNV-1a-64 of every byte of the file, or the system's reason it could not be read.
engine::Result<std::uint64_t, std::string> model_fingerprint(const std::filesystem::path& path);

// Each pinned model under the asset root, in order; the first that cannot be read or differs stops
// start-up with a message naming the tool that rebuilds it. A duel cover review run lays out the duel
// arena its own way and leaves that model out.
Startup<> check_model_pins(const std::filesystem::path& asset_root, std::span<const ModelPin> pins,
                           bool duel_cover_run);

// Everything before the frame loop: the duel cover gate, the developer tree, the pinned models, the
// engine's window, asset and log settings, and the assembled app.
Startup<std::unique_ptr<engine::app::App>> start_app(Args args, const Env& env, const ProcessPaths& paths);

// From the parsed options to the end of the frame loop: the app's exit, or why it could not start.
Startup<engine::app::AppExit> run(Args args, const Env& env, const ProcessPaths& paths);

}  // namespace brindlemar::client
