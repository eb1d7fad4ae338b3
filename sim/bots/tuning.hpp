#pragma once
// The per-difficulty constants of the bot decisions, and the mover speeds a bot steers with.
#include <array>
#include <cmath>
#include <cstdint>

#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {

struct DifficultyTuning {
  float fire_delay_min = 0.0f;  // s
  float fire_delay_max = 0.0f;  // s
  float aim_spread = 0.0f;      // rad
  float engage_range = 0.0f;    // units, horizontal
  float bias_pace = 0.0f;       // factor; above 1 slows capturing down

  static const DifficultyTuning& of(Difficulty d);

  // Hundredths of a second the fire pause may add to its minimum.
  std::uint32_t fire_pause_steps() const {
    return static_cast<std::uint32_t>(std::lround(100.0f * (fire_delay_max - fire_delay_min)));
  }
};

inline constexpr std::array<DifficultyTuning, 4> kDifficultyTuning{{
    {2.6f, 4.0f, 0.18f, 9.0f, 2.2f},
    {1.7f, 2.7f, 0.11f, 12.0f, 1.6f},
    {1.0f, 1.8f, 0.05f, 15.0f, 1.25f},
    {0.5f, 1.1f, 0.0f, 18.0f, 1.0f},
}};

inline const DifficultyTuning& DifficultyTuning::of(Difficulty d) { return kDifficultyTuning[d.value & 3]; }

namespace bots {

inline constexpr float kGhostLiftSpeed = 5.46875f;
inline constexpr float kGhostGroundAcceleration = 7.8125f;

// What steering needs to predict a bot's own motion.
struct MoverSpeeds {
  float lift = kGhostLiftSpeed;
  float ground_acceleration = kGhostGroundAcceleration;
  float walk = 0.0f;
  float run = 0.0f;
  friend bool operator==(const MoverSpeeds&, const MoverSpeeds&) = default;
};

// Slows multiply (each clamped to [0, 1]), the largest speed bonus counts, a levitation raises the
// lift speed; only effects with time left count.
MoverSpeeds mover_speeds(const MoveConfig& config, const StatusEffects* effects);

// True while the actor has an active levitation with a finite positive speed.
bool levitating(const StatusEffects* effects);

}  // namespace bots
}  // namespace brindlemar::sim
