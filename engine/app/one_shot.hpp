#pragma once
// One-shot systems: registered once per function, run on demand (usually from a queued command).
#include <memory>
#include <vector>

#include "engine/ecs/system.hpp"
#include "engine/ecs/world.hpp"

namespace engine::app {

struct OneShotSystems {
  std::vector<std::unique_ptr<ecs::System>> systems;
};

using SystemId = std::size_t;

template <typename F>
SystemId register_system(ecs::World& world, F f) {
  auto& registry = world.init_resource<OneShotSystems>();
  const auto key = ecs::system_key(f);
  for (SystemId i = 0; i < registry.systems.size(); ++i)
    if (registry.systems[i]->key == key) return i;
  registry.systems.push_back(ecs::make_system(std::move(f)));
  return registry.systems.size() - 1;
}

// Runs a registered system and applies its commands; false when it was skipped or unknown.
bool run_system(ecs::World& world, SystemId id);

// Registers `f` on first use, then runs it.
template <typename F>
bool run_system_cached(ecs::World& world, F f) {
  return run_system(world, register_system(world, std::move(f)));
}

// A command that runs a one-shot system: `commands.queue(RunSystemCached{finish})`.
template <typename F>
struct RunSystemCached {
  F f;
  void operator()(ecs::World& world) { run_system_cached(world, f); }
};
template <typename F>
RunSystemCached(F) -> RunSystemCached<F>;

}  // namespace engine::app
