#pragma once
// What makes a player a bot, and the difficulty the bots play at. The bot systems build on these.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/math.hpp"

namespace brindlemar::sim {

// Resource; Hard unless the app chose another.
struct Difficulty {
  enum Value : std::uint8_t { VeryEasy = 0, Easy = 1, Medium = 2, Hard = 3 };
  Value value = Hard;

  constexpr Difficulty() = default;
  constexpr Difficulty(Value v) : value(v) {}  // NOLINT: reads like the enumeration

  // ASCII letters fold to lower case; nothing is trimmed. "veryeasy", "very-easy", "very_easy",
  // "easy", "medium" and "hard"; anything else is none.
  static std::optional<Difficulty> from_name(std::string_view name);

  friend bool operator==(const Difficulty&, const Difficulty&) = default;
};

// Marker of a bot player; a home guard never takes an objective and holds its own node.
struct Bot {
  bool home_guard = false;
  friend bool operator==(const Bot&, const Bot&) = default;
};

// Seconds until the bot may fire again, never below 0.
struct BotTrigger {
  float remaining = 0.0f;
  friend bool operator==(const BotTrigger&, const BotTrigger&) = default;
};

// Pause before the bot may bias again, never below 0.
struct BotBiasPacing {
  float remaining = 0.0f;
  friend bool operator==(const BotBiasPacing&, const BotBiasPacing&) = default;
};

// A bot that writes empty intents every tick.
struct PassiveBot {
  friend bool operator==(const PassiveBot&, const PassiveBot&) = default;
};

// A bot's route state. All zero with an empty route counts as never planned.
struct BotNav {
  std::vector<engine::Vec3> route;
  std::size_t next = 0;  // waypoint being approached; the route's length once all are passed
  std::uint64_t wall_revision = 0;
  engine::Vec3 goal{0.0f};
  float replan_timer = 0.0f;
  friend bool operator==(const BotNav&, const BotNav&) = default;
};

}  // namespace brindlemar::sim
