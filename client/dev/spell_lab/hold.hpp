#pragma once
// Whether the offline match is still held by the render warm-up or the start countdown. The bounded
// reviews keep their lab clock still until it moves: their casts, captures and verdict are timed
// against a simulation that runs.
#include "client/match/countdown.hpp"
#include "client/match/warmup.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_lab {

inline bool match_held(const engine::ecs::World& world) {
  return world.contains_resource<Warmup>() || world.contains_resource<Countdown>();
}

}  // namespace brindlemar::client::spell_lab
