#pragma once
// The play script run: BRINDLEMAR_PLAY_SCRIPT, a script of steps (script.hpp) that the program takes
// as a player would, through the buttons shown, the keys and what the screen says; screenshots go to
// BRINDLEMAR_PLAY_SCRIPT_DIR (a fresh folder). Each step is logged as it starts; a step that waits
// longer than a minute ends the run with exit 1, the last step with exit 0.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "client/base/env.hpp"
#include "client/dev/harness/play_script/script.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client::play_script {

// Resource: the script and where it stands.
struct PlayScript {
  std::filesystem::path dir;
  std::vector<Step> steps;
  std::size_t at = 0;
  std::uint32_t frames = 0;  // in the current step
  double started = 0.0;      // real seconds, when the current step began
  unsigned shots = 0;
  bool failed = false;
  bool finished = false;
};

inline constexpr double kStepLimitSecs = 60.0;

// Installs the run when BRINDLEMAR_PLAY_SCRIPT is set; a script that does not parse, or a folder that
// exists or whose parent does not, ends start-up.
Startup<> configure(engine::app::App& app, const Env& env);

}  // namespace brindlemar::client::play_script
