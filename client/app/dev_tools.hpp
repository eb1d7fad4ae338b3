#pragma once
// Where the developer tools join start-up and the app's assembly. The game asks them at fixed places
// of its own order and names none of them: what a tool checks, adds or replaces is its own business.
// The program hands in the tools it was built with (`developer_tools`, defined by the client's
// developer library); handed the plain `DevTools`, start-up assembles the game alone.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

// Assembly's checks, in the order it reaches them; each refusal ends start-up before anything is built.
enum class DevCheck : std::uint8_t {
  First,        // before the diagnostics' knobs
  Diagnostics,  // after them
  Screenshots,  // where the screenshot schedule stands in the diagnostics' order (read when the plugin builds)
  Choices,      // after the start choices
  Connection,   // after the connection request, when the arena chosen so far is known
};

// The places in assembly's plugin order where the tools add theirs.
enum class DevStep : std::uint8_t {
  Effects,      // after the visual effects
  Diagnostics,  // after the diagnostics
  Menu,         // before the main menu builds
  Visuals,      // after the avatars
  Matches,      // after the inactivity time-out
  Modes,        // after the start choices are in place
  Reviews,      // last of all
};

struct DevCheckInput {
  const Args& args;
  const Env& env;
  const std::optional<std::filesystem::path>& dev_root;
  std::optional<sim::MapId> chosen_map;  // from the Connection check on
};

class DevTools {
 public:
  virtual ~DevTools() = default;

  // Start-up, before the shipped models are checked.
  virtual Startup<> start(const Args&, const Env&, const std::filesystem::path& /*asset_root*/) { return {}; }
  // Why this run leaves the shipped model at `path` unchecked (start-up logs it), if it does.
  virtual std::optional<std::string> unchecked_model(std::string_view /*path*/) const { return std::nullopt; }
  // Whether the run's window is the one review captures are made in: exactly 1280 by 720 at scale 1.
  virtual bool review_window(const Args&, const Env&) const { return false; }
  // The arena the run stands for where the options choose none.
  virtual std::optional<sim::MapId> arena() const { return std::nullopt; }

  virtual Startup<> check(DevCheck, const DevCheckInput&) { return {}; }
  // In match set-up's place: whether a tool set the match up itself, so the game's set-up stays out.
  virtual bool set_up_match(engine::app::App&) { return false; }
  virtual Startup<> install(DevStep, engine::app::App&) { return {}; }
};

// The developer tools of this program, fresh for one start-up.
std::unique_ptr<DevTools> developer_tools();

}  // namespace brindlemar::client
