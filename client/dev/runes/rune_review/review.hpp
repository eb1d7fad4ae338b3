#pragma once
// The live rune review's state: what the options chose, where the driver is, what the fixed step
// saw and what the captures proved. The world owns it; the driver takes it out for its step.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/material.hpp"
#include "sim/model/spell.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::rune_review {

struct Review {
  std::filesystem::path output_dir;
  std::string spell;
  std::string candidate;
  std::uint16_t reference_spell = 0;
  std::uint8_t slot = 0;
  std::optional<sim::RuneEffect> effect;
  std::optional<sim::DamageDice> damage_dice;
  std::string trigger_sound;
  bool trigger_review = false;
  bool pip_review = false;
  bool pip_layout = false;     // separated
  bool pip_candidate = false;  // rune-pips-02
  std::optional<sim::Team> pip_team;

  std::uint8_t phase = 0;
  double phase_started = 0.0;
  std::optional<engine::ecs::Entity> caster;
  std::optional<engine::ecs::Entity> target;
  float target_start_hp = 0.0f;
  float target_hp_at_trigger = 0.0f;
  float target_fatigue_at_trigger = 0.0f;
  core::json::Value target_effects_at_trigger = core::json::Array{};
  std::uint64_t cast = 0;
  std::uint64_t heading_turns = 0;
  std::vector<core::json::Value> triggers;
  std::vector<core::json::Value> shots;
  std::vector<std::string> saved;
  std::vector<engine::ecs::Entity> tracked_entities;
  std::vector<engine::ecs::Entity> tracked_trigger_entities;
  std::vector<engine::asset::Handle<engine::render::StandardMaterial>> retained_pip_materials;
  std::optional<std::string> failure;
  bool cast_requested = false;
  bool capture_pending = false;
  bool trigger_ready = false;
  bool trigger_actor_cleared = false;

  sim::Team team() const { return pip_team.value_or(sim::Team::Red); }
};

// On each checker floor tile.
struct CheckerMaterial {
  bool alternate = false;
};

// The review's phases.
inline constexpr std::uint8_t kSeeding = 0, kAwaitGlyph = 1, kPlacedDarkNear = 2, kPlacedBrightNear = 3,
                              kPlacedBrightDistance = 4, kWalking = 5, kAfterTrigger = 6, kFinish = 7, kDone = 8;

inline constexpr double kDeadlineSeconds = 35.0;

}  // namespace brindlemar::client::rune_review
