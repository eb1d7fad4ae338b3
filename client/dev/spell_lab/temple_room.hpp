#pragma once
// The healer sight review's room on the Temple grid: the caster and target footprints with full
// headroom, and the target's sideways motion corridor of 17 samples.
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "engine/base/math.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::client::spell_lab {

struct TempleRoom {
  engine::Vec3 caster{0.0f};
  engine::Vec3 target{0.0f};
};

inline constexpr float kRoomCasterX = 3.0f, kRoomTargetX = 7.8f, kRoomZ = 86.0f;
inline constexpr int kCorridorSamples = 17;

// What the room is checked against: the floor and ceiling under a footprint, and whether a walk
// between two standing points is allowed.
struct RoomGround {
  std::function<std::optional<sim::Surface>(engine::Vec3 point, float radius)> clearance;
  std::function<bool(engine::Vec3 from, engine::Vec3 to)> walk;
};

// The room, or the refusal text of the first check that fails.
std::variant<TempleRoom, std::string> temple_room(const RoomGround& ground);
std::variant<TempleRoom, std::string> temple_room(const sim::TileGrid& grid);

}  // namespace brindlemar::client::spell_lab
