#pragma once
// The support-spell check (BRINDLEMAR_SUPPORT_CHECK): once a match runs, the scene is cut down to
// the local player, a wounded Eldritch teammate and an enemy (and a Red healer bot in bot mode).
// In player mode the local player casts each support spell of its class at the teammate in turn;
// in bot mode the healer bot acts alone and a screenshot follows each of its casts. Every event
// becomes a line of events.jsonl beside the screenshots. No verdict; the timed exit ends the run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/base/startup_error.hpp"
#include "core/json.hpp"
#include "data/content.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::support_check {

enum class StepPhase : std::uint8_t { Unprepared = 0, Prepared = 1, CastRequested = 2 };

struct Step {
  std::size_t slot = 0;
  std::string id;
  friend bool operator==(const Step&, const Step&) = default;
};

struct PendingShot {
  double due = 0.0;  // seconds after arrangement
  std::string label;
};

struct Arranged {
  engine::ecs::Entity teammate;
  engine::ecs::Entity enemy;
  std::optional<engine::ecs::Entity> healer_bot;
};

struct Check {
  std::filesystem::path dir;
  bool bot = false;
  std::vector<Step> steps;
  std::vector<PendingShot> pending_shots{{1.5, "baseline"}};
  std::optional<Arranged> arranged;
  double arranged_at = 0.0;
  std::size_t step = 0;
  StepPhase phase = StepPhase::Unprepared;
  std::optional<double> cast_seen_at;
  float teammate_hp_before = 0.0f;
  std::uint64_t shots_taken = 0;

  // Appends one line to events.jsonl; a line that cannot be written is lost without a word.
  static void record(const std::filesystem::path& dir, const core::json::Value& line);
};

inline constexpr double kStepLead = 4.0, kStepEvery = 4.5, kCastAfter = 2.4, kStepTimeout = 4.0;
inline constexpr std::uint64_t kBotShotLimit = 8;

// The settings: none when the check is off; an error ends start-up.
Startup<std::optional<Check>> read_check(const char* mode, const char* dir);

// The support steps of a class: available spells up to level 25 that buff or transfer, or "heal_i".
std::vector<Step> support_steps(const data::ClassDef* class_def);

// The cast of step `step` is due at `r` seconds after the four-second lead.
inline bool cast_due(double r, std::size_t step) { return r - kStepEvery * static_cast<double>(step) >= kCastAfter; }
// A requested step is judged half a second after its cast was seen, or at its time-out.
bool step_judged(std::optional<double> cast_seen_at, double t, std::size_t step);
// "00-heal_i.png", "bot-01-<label>.png".
std::string step_shot_name(std::size_t step, const std::string& id);
std::string bot_shot_name(std::uint64_t taken, const std::string& label);

// Reads the environment, creates the evidence directory and adds the systems; nothing when off.
Startup<> configure(engine::app::App& app);

// The systems.
void arrange(engine::ecs::World& world);
void drive(engine::ecs::World& world);
void observe(engine::ecs::World& world);

}  // namespace brindlemar::client::support_check
