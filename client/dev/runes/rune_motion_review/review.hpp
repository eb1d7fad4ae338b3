#pragma once
// The rune motion review's state: the mode, the fixture, the records of casts, contacts and hits,
// the frame and callback records of the captures, and what it tracks for the clean-up proof.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/material.hpp"

namespace brindlemar::client::rune_motion_review {

struct Review {
  std::optional<double> fixture_started_at;
  std::optional<double> trigger_started_at;
  std::optional<double> last_request_at;
  std::filesystem::path output_dir;
  std::string mode;      // "single" or "overlap"
  std::string envelope;  // "legacy" or "soft-fade"
  std::vector<core::json::Value> placed;
  std::vector<core::json::Value> casts;
  std::vector<core::json::Value> triggers;
  std::vector<core::json::Value> hits;
  std::vector<core::json::Value> frames;
  std::vector<core::json::Value> callbacks;
  std::vector<engine::ecs::Entity> tracked_entities;
  std::vector<engine::ecs::Entity> tracked_source_entities;
  std::vector<engine::ecs::Entity> tracked_trigger_entities;
  std::vector<engine::asset::Handle<engine::render::StandardMaterial>> tracked_trigger_materials;
  std::optional<std::string> failure;
  std::optional<float> health_after_contacts;
  std::uint64_t rune_count = 1;
  std::optional<engine::ecs::Entity> player;
  std::optional<engine::ecs::Entity> target;
  std::uint64_t casts_fired = 0;
  double last_cast_at = 0.0;
  float initial_health = 0.0f;
  float final_health = 0.0f;
  bool health_seen = false;  // initial_health holds the first observation
  bool glyphs_verified = false;
  bool actor_cleared_after_contact = false;
  bool finished = false;
};

// The review's two readings of time in a frame. `real`: the real clock's seconds since the app started,
// for the deadline, the fixture's timings and every field named real. `trigger`: what the times from the
// trigger are read on (its start, the capture cadence, the end of capture, the orbit): the game clock
// while the capture clock is engaged, so they follow what the frames show; the real clock otherwise.
struct Now {
  double real = 0.0;
  double trigger = 0.0;
  static Now real_only(double seconds) { return {seconds, seconds}; }
};

inline constexpr std::uint16_t kReferenceSpell = 278;
inline constexpr std::uint8_t kSlot = 6;
inline constexpr double kDeadlineSeconds = 35.0;

}  // namespace brindlemar::client::rune_motion_review
