/*
 * Finds where caster and target can stand in the review room and proves that the target can move
 * sideways there. Each position passes the same footprint test, and the first failure ends the
 * check with its text. The grid overload only wraps the grid's two queries, so the checks can also
 * run against other ground.
 */
#include "client/dev/spell_lab/temple_room.hpp"

#include <cmath>
#include <optional>

namespace brindlemar::client::spell_lab {

namespace {

constexpr float kProbeRadius = 0.45f;
constexpr float kHeadroom = 2.0f;

// Exactly one of the two is set: a position, or the reason there is none.
struct Footing {
  std::optional<engine::Vec3> at;  // standing position, 1 above the floor
  const char* refusal = nullptr;
};

Footing footing(const RoomGround& ground, float x, float z) {
  const auto surface = ground.clearance(engine::Vec3(x, 0.0f, z), kProbeRadius);
  if (!surface) return {std::nullopt, "Healer sight actor lacks a supported footprint"};
  // Written as a negated comparison so that a NaN ceiling is refused too. Headroom of exactly 2.0
  // passes.
  if (!std::isfinite(surface->floor) || !(surface->top - surface->floor >= kHeadroom))
    return {std::nullopt, "Healer sight actor lacks full headroom"};
  return {engine::Vec3(x, surface->floor + 1.0f, z), nullptr};
}

}  // namespace

std::variant<TempleRoom, std::string> temple_room(const sim::TileGrid& grid) {
  return temple_room(RoomGround{[&](engine::Vec3 p, float r) { return grid.clearance_at(p, r); },
                                [&](engine::Vec3 a, engine::Vec3 b) { return grid.walk_edge(a, b); }});
}

std::variant<TempleRoom, std::string> temple_room(const RoomGround& ground) {
  const Footing caster = footing(ground, kRoomCasterX, kRoomZ);
  if (!caster.at) return caster.refusal;
  const Footing target = footing(ground, kRoomTargetX, kRoomZ);
  if (!target.at) return target.refusal;
  for (int i = 0; i < kCorridorSamples; ++i) {
    // Steps of 0.08125 run from 85.35 at sample 0 to 86.65 at sample 16, which is 0.65 to either
    // side of kRoomZ.
    const float z = 85.35f + static_cast<float>(i) * 1.3f * 0.0625f;
    const Footing sample = footing(ground, kRoomTargetX, z);
    if (!sample.at) return sample.refusal;
    // The floor must be level with the target's within 0.001, and the walk is checked in both
    // directions because the target has to go out and come back.
    if (!(std::abs(sample.at->y - target.at->y) <= 0.001f) || !ground.walk(*target.at, *sample.at) ||
        !ground.walk(*sample.at, *target.at))
      return "Healer sight target motion corridor is unsupported";
  }
  return TempleRoom{*caster.at, *target.at};
}

}  // namespace brindlemar::client::spell_lab
