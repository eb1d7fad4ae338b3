#pragma once
// Records the combat rules pass around: the components of a spell projectile, the markers of a dead
// and a freshly returned player, and every combat message with its fields in order.
#include <cstdint>

namespace brindlemar::sim {

// Seconds of life left; projectiles, conjured walls, placed runes and presentation models carry it.
struct Lifetime {
  float seconds = 0.0f;
  friend bool operator==(const Lifetime&, const Lifetime&) = default;
};

}  // namespace brindlemar::sim
