#pragma once
// Glacier buttresses: a tapering ice rib whose underside rises along its local v axis.
#include <cstdint>
#include <optional>

#include "sim/map/terrain_surface.hpp"

namespace brindlemar::sim {

struct GlacierButtress {
  Vec3 origin{0.0f};

  // Heights the unturned buttress occupies over the square footprint of half-size radius, or
  // nothing. (-inf, +inf) for input outside the contract (non-finite, negative radius).
  std::optional<SolidInterval> solid_interval(Vec3 centre, float radius) const;

  friend bool operator==(const GlacierButtress&, const GlacierButtress&) = default;
};

struct PlacedGlacierButtress {
  GlacierButtress shape;
  std::uint8_t quarter_turns = 0;

  // The shape's interval at the turned local coordinates of the centre.
  std::optional<SolidInterval> solid_interval(Vec3 centre, float radius) const;
  // True for input outside the contract (blocked).
  bool overlaps_box(Vec3 centre, float radius, float half_height) const;

  friend bool operator==(const PlacedGlacierButtress&, const PlacedGlacierButtress&) = default;
};

// First touch of a box swept from `from` to `to`; t = 0 with a zero normal when it starts
// inside, and also for input outside the contract (blocked).
std::optional<Contact> profile_segment_contact(const PlacedGlacierButtress& buttress, Vec3 from,
                                               Vec3 to, float radius, float half_height);

}  // namespace brindlemar::sim
