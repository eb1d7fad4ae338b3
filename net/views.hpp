#pragma once
// The compact views the server replicates of the players a client does not predict: a quantised
// pose, what the player is capturing, its status effects with their expiry ticks, and the start of
// a cast.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/bias.hpp"
#include "sim/model/status_effect.hpp"
#include "sim/model/team.hpp"
#include "sim/status.hpp"

namespace brindlemar::net {

// Position in 1/1024 world units (24 bits of it travel, so -8192 to just below 8192 units),
// heading in 65536 steps a turn.
struct NetPose {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint16_t yaw = 0;
  std::int16_t pitch = 0;  // carried, not used by the client

  // The pose a fraction t of the way from start to end: positions and pitch in straight lines,
  // the yaw the short way round (half a turn exactly goes the negative way). Each step is rounded
  // to the nearest integer, halves away from zero; wrapping where the integer type wraps.
  static NetPose lerp(const NetPose& start, const NetPose& end, float t);

  friend bool operator==(const NetPose&, const NetPose&) = default;
};

struct BiasView {
  std::optional<sim::BiasTarget> target;
  std::optional<sim::Team> team;
  friend bool operator==(const BiasView&, const BiasView&) = default;
};

struct StatusViewEntry {
  sim::StatusEffect effect;
  std::optional<sim::EffectSource> source;
  std::optional<std::uint16_t> expires;  // low 16 bits of the tick it ends at; none: no end
  friend bool operator==(const StatusViewEntry&, const StatusViewEntry&) = default;
};

struct StatusView {
  std::vector<StatusViewEntry> entries;
  friend bool operator==(const StatusView&, const StatusView&) = default;
};

// Only its arrival matters to the client. The server fills it with the cast's slot, the spell and
// the low 16 bits of the tick the cast started at.
struct CastStart {
  std::uint8_t slot = 0;
  std::uint16_t spell = 0;
  std::uint16_t tick = 0;
  friend bool operator==(const CastStart&, const CastStart&) = default;
};

}  // namespace brindlemar::net
