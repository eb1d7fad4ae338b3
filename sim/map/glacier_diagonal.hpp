#pragma once
// Diagonal glacier walls: a 2 by 2 tile split along its diagonal, solid over 5 units of height.
#include <cstdint>
#include <optional>

#include "sim/map/terrain_surface.hpp"

namespace brindlemar::sim {

struct GlacierDiagonal {
  Vec3 origin{0.0f};

  // In the shape's own axes, unturned: the solid fills u + v < 0 of its tile, origin.y to +5.
  // Non-finite input or a negative size answers true (blocked).
  bool overlaps_box(Vec3 centre, float radius, float half_height) const;

  friend bool operator==(const GlacierDiagonal&, const GlacierDiagonal&) = default;
};

struct PlacedGlacierDiagonal {
  GlacierDiagonal shape;
  std::uint8_t quarter_turns = 0;

  // Heights occupied over the footprint; (-inf, +inf) for input outside the contract.
  std::optional<SolidInterval> solid_interval(Vec3 centre, float radius) const;
  // The box test with the centre turned into the solid's axes.
  bool overlaps_box(Vec3 centre, float radius, float half_height) const;
  // First touch of a box swept from `from` to `to`; t = 0 with a zero normal when it starts
  // inside, and also for input outside the contract (blocked).
  std::optional<Contact> segment_contact(Vec3 from, Vec3 to, float radius, float half_height) const;

  friend bool operator==(const PlacedGlacierDiagonal&, const PlacedGlacierDiagonal&) = default;
};

}  // namespace brindlemar::sim
