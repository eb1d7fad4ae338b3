#pragma once
// The review's start-up decisions from the environment and the facts of the run, without touching
// the world: either the plan of the run, no review at all, or the message start-up stops with.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "client/base/env.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/effects/spell_motion/motion_mode.hpp"
#include "core/json.hpp"

namespace brindlemar::client::spell_motion_review {

enum class TerminalVariant { None, Legacy, SoftFade };

struct Plan {
  std::filesystem::path shot_dir;
  std::string spell;
  std::string mode;                                 // "production", "current", "proposed" or "half-speed"
  std::optional<spell_motion::MotionMode> motion;   // none for "production"
  core::json::Value candidate;                      // null for the baseline
  core::json::Value firestreak_gain;                // null, 1 or 2
  TerminalVariant terminal = TerminalVariant::None;
  std::optional<review::CaptureStep> capture;       // the capture clock the run asks for, if any
};

struct Off {};
struct Stop {
  std::string message;
};

// What the run around the review offers at start-up.
struct RunFacts {
  std::size_t primary_windows = 1;
  const SpellLabConfig* lab = nullptr;
  bool timed_exit = false;
  std::filesystem::path root;  // where model files are read from; the working directory when empty
};

// Whether any of the review's own variables is set; without one the review adds nothing.
bool switched_on(const Env& env);

// The start-up checks in their order; the first that fails gives its stop message.
std::variant<Plan, Off, Stop> plan(const Env& env, const RunFacts& facts);

}  // namespace brindlemar::client::spell_motion_review
