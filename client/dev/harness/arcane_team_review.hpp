#pragma once
// The arcane team cue review (BRINDLEMAR_ARCANE_TEAM_SHOT_DIR=<fresh absolute dir>): watches the one
// cast of the local player and the effects it leaves, with the team that the cast, its projectile and
// its death cues carry. It records the cast, every death cue and spell end of the local player, every
// effect left fixed in the world, six screenshots timed from the cast and the first death cue, then
// writes summary.json and ends the process. It stages nothing: the run's other options bring the scene.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "client/base/env.hpp"
#include "client/base/startup_error.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/world.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::arcane_team_review {

inline constexpr double kDeadlineSeconds = 30.0;

enum class Anchor : std::uint8_t { Cast, FirstCue };
struct Shot {
  std::string_view name;
  Anchor anchor;
  double delay;
};
inline constexpr std::array<Shot, 6> kShots{{{"flight-a", Anchor::Cast, 0.12},
                                            {"flight-b", Anchor::Cast, 0.35},
                                            {"cue-0.03", Anchor::FirstCue, 0.03},
                                            {"cue-0.30", Anchor::FirstCue, 0.3},
                                            {"cue-0.60", Anchor::FirstCue, 0.6},
                                            {"cleanup", Anchor::FirstCue, 1.4}}};

// The review's whole state; observe takes it out of the world while it runs.
struct Review {
  std::optional<double> cast_at;    // review seconds of the latest local cast
  std::optional<double> first_cue_at;
  std::filesystem::path directory;
  core::json::Array cues;           // every "death-cue" object, in order
  std::optional<std::string> failure;  // the latest one
  double started = 0.0;             // real seconds since start-up at set-up
  engine::ecs::MessageCursor cast_cursor, cue_cursor, end_cursor;
  std::set<std::uint64_t> fixed_seen;  // fixed effect instances already reported
  unsigned captures = 0;               // requested; also the next index
  unsigned callbacks = 0;
  bool finished = false;

  // Appends one evidence line to events.jsonl; a failed append becomes the failure.
  void record(const core::json::Value& line);
};

// What start-up found in the environment: nothing, or the fresh evidence directory, made.
// Refusals: "absolute shot directory", "fresh arcane evidence folder" with the system's error.
Startup<std::optional<std::filesystem::path>> prepare(const Env& env);

// The condensed row of one instance object of the particle snapshot.
core::json::Value instance_row(const core::json::Value& instance);

// Debug texts of the evidence lines.
std::string team_text(std::optional<sim::Team> team);
std::string identity_text(const std::optional<sim::ProjectileCastIdentity>& identity);
std::string deadline_text(unsigned captures, std::optional<double> first_cue_at);

// The summary.json document (two-space indentation and a final newline).
std::string summary_text(const Review& review, std::optional<sim::Team> caster_team,
                         const core::json::Array& rows_at_end);

// The systems.
void setup(engine::ecs::World& world, std::filesystem::path directory);
void observe(engine::ecs::World& world);

// Adds the review when BRINDLEMAR_ARCANE_TEAM_SHOT_DIR is set; nothing otherwise.
Startup<> configure(engine::app::App& app, const Env& env);

}  // namespace brindlemar::client::arcane_team_review
