#pragma once
#include <cstdint>
#include <functional>

#include "tools/gen_arenas/canvas.hpp"

namespace gen {

// Turns surplus '.' tiles into lone pillars, or carves missing ones as wall niches, until the
// canvas holds `target` of them. Frozen tiles are never touched. Returns the change made.
int balance_floor(Canvas& c, int target, const std::function<bool(int, int)>& frozen, std::uint64_t seed);

}  // namespace gen
