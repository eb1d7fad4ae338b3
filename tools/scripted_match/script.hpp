#pragma once
// Scripted intents for a match without bots: every player follows a plan drawn from the script's own
// generator (bias an enemy Nexus down, restore its own, or wander), walks there, holds the capture
// wish within reach, runs and jumps now and then, and aims at the nearest enemy with its fire request
// held. The same seed and roster give the same intents step by step.
#include <cstdint>
#include <vector>

#include "engine/base/math.hpp"
#include "engine/ecs/world.hpp"
#include "sim/rng.hpp"

namespace brindlemar::tools {

class IntentScript {
 public:
  IntentScript(std::uint64_t seed, std::vector<engine::ecs::Entity> players);

  void operator()(engine::ecs::World& world, std::uint64_t step);

 private:
  struct Plan {
    engine::Vec3 goal{0.0f};
    bool capture = false;
    bool run = false;
    std::uint64_t until = 0;  // the step from which the player plans again
  };
  void plan(engine::ecs::World& world, std::size_t i, std::uint64_t step);

  sim::SimRng rng_;
  std::vector<engine::ecs::Entity> players_;
  std::vector<Plan> plans_;
};

}  // namespace brindlemar::tools
