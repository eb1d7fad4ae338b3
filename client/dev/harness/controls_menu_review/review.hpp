#pragma once
// The controls menu review (BRINDLEMAR_CONTROLS_MENU_REVIEW_DIR): at four window sizes and interface
// scales it presses the real "Controls" and "Back" buttons, measures the main menu's Controls/Quit
// row and the Controls card, shoots both, proves the saved mouse sensitivity is never touched, writes
// review-result.json and ends the process with its verdict.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/dev/harness/controls_menu_review/shot_plan.hpp"
#include "client/base/env.hpp"
#include "client/camera/mouse_sensitivity.hpp"
#include "client/base/startup_error.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/base/result.hpp"

namespace brindlemar::client::controls_menu_review {

inline constexpr menu_review::ShotNames kShotNames{"main-entry", "controls"};
inline constexpr double kDeadlineSeconds = 60.0;

struct Review {
  std::optional<double> started_at;
  bool capture_requested = false;
  unsigned shot = 0;
  std::filesystem::path directory;
  std::optional<std::filesystem::path> home;  // HOME at start-up, where the saved sensitivity lives
  core::json::Array observations;
  std::array<bool, menu_review::kShots> saved{};
  core::json::Value settings_before;
  unsigned combination = 0;
  double phase_started_at = 0.0;
  unsigned back_checks = 0;
  std::optional<MouseSensitivity> sensitivity_before;
  bool finished = false;
  bool release_pending = false;
  std::uint8_t phase = 0;
};

// The saved sensitivity file as it is: {"home_present": false}, {"exists": false}, or its length and
// digest; any other read error as its text.
engine::Result<core::json::Value, std::string> settings_fingerprint(const std::optional<std::filesystem::path>& home);

// Presses the button whose only visible label is `label`, the way a click does.
std::optional<std::string> press(engine::ecs::World& world, std::string_view label);

void drive(engine::ecs::World& world);
void capture_after_layout(engine::ecs::World& world);
// Writes the result and sends the exit.
void finish(engine::ecs::World& world, Review& review, bool completed);

// Adds the review when its variable is set. Refuses start-up when the folder cannot be made fresh or
// the saved sensitivity cannot be read.
Startup<> configure(engine::app::App& app, const Env& env);

}  // namespace brindlemar::client::controls_menu_review
