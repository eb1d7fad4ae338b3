/*
 * Turns environment text into diagnostics settings, with two readers that fail differently. A
 * spike threshold that does not parse comes back as a StartupError. The screenshot schedule has no
 * error result and is simply absent without usable marks.
 */
#include "client/diagnostics/knobs.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "client/diagnostics/number_errors.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::diagnostics {

namespace fs = std::filesystem;

Startup<DiagnosticsKnobs> read_diagnostics_knobs(const Env& env) {
  DiagnosticsKnobs knobs;
  if (const auto text = env.text(core::Knob::LogSpikes)) {
    auto threshold = parse_float_reason(*text);
    if (!threshold) return StartupError("BRINDLEMAR_LOG_SPIKES=<ms>", {threshold.error()});
    knobs.spike_threshold_ms = *threshold;
  }
  knobs.look = env.is_set(core::Knob::LogLook);
  knobs.projectile_motion = env.is_set(core::Knob::LogProjectileMotion);
  return knobs;
}

std::optional<ShotSchedule> read_shot_schedule(const Env& env) {
  const auto text = env.text(core::Knob::Shots);
  if (!text) return std::nullopt;
  std::vector<float> marks = parse_shot_marks(*text);
  // Returns before the directory is created, so text without marks leaves the disk untouched.
  if (marks.empty()) return std::nullopt;
  const std::string directory(env.text(core::Knob::ShotDir).value_or("/tmp"));
  std::error_code ec;
  fs::create_directories(directory, ec);
  // Only a warning: the schedule is still returned with this directory.
  if (ec) ENGINE_WARN("BRINDLEMAR_SHOT_DIR {}: {}", directory, ec.message());
  return ShotSchedule{std::move(marks), fs::path(directory), 0};
}

}  // namespace brindlemar::client::diagnostics
