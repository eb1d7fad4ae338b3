#pragma once
// Ground-following projectiles: while grounded they move in short sub-steps that end just past each
// line of the 0.25-unit lattice of the grid, and each sub-step finds the floor ahead, stepping up or
// down by at most the projectile's step, or running off an edge.
#include <cstdint>
#include <optional>

#include "sim/combat_messages.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim::combat {

inline constexpr float kLattice = 0.25f;
// A sub-step ends this far (in distance) past the lattice line it crosses.
inline constexpr float kLatticeOvershoot = 0.00001f;
// Within this of its floor a projectile counts as on it.
inline constexpr float kOnFloor = 0.002f;
// A grounded projectile glides this far above its floor.
inline constexpr float kGlide = 0.001f;
inline constexpr float kMaxGroundStep = 4.0f;
// A projectile that needs more sub-steps than this in one step is removed.
inline constexpr std::uint32_t kMaxGroundSubsteps = 4096;

// Ground mode applies for a step that is positive, finite and at most 4.
bool ground_mode(const ProjectileGroundStep* ground);

enum class GroundState : std::uint8_t { Unchanged, Grounded, Airborne };

// Seconds of one grounded sub-step at velocity v with `remaining` seconds left: at most 0.25 units of
// horizontal travel and, on a grid, just past the next lattice line on each moving axis.
float grounded_substep(const TileGrid* grid, Vec3 p0, Vec3 v, float remaining);

struct FloorFollow {
  GroundState state = GroundState::Unchanged;
  Vec3 p1{0.0f};  // the sub-step's end, lifted onto the floor ahead when grounded
};

// The floor ahead of a grounded sub-step from p0 to p1, for a projectile that may climb `step`.
FloorFollow follow_floor(const TileGrid* grid, Vec3 p0, Vec3 p1, float step);

}  // namespace brindlemar::sim::combat
