#pragma once
// Draw sets of ended instances, kept per effect for the next instance of the same loaded effect.
#include <map>
#include <vector>

#include "client/effects/nif_effect/instance.hpp"

namespace brindlemar::client::nif_effect {

inline constexpr std::size_t kPooledSetsPerEffect = 32;

// Resource. Keyed by the shared definition's address; the entry holds the definition so the address
// stays its own while sets wait.
struct NifPool {
  struct Entry {
    EffectHandle effect;
    std::vector<InstanceSet> sets;
  };
  std::map<const EffectDef*, Entry> effects;

  // Whether `entity` is a draw entity parked here, released by its instance and waiting hidden.
  bool parks(engine::ecs::Entity entity) const;
};

// Every draw entity of a set; `batch` is true for particle batch meshes.
template <typename F>
void for_each_entity(const InstanceSet& set, F&& f) {
  for (const SystemState& s : set.systems)
    for (engine::ecs::Entity e : s.draw_entities) f(e, true);
  for (engine::ecs::Entity e : set.frame_quads) f(e, false);
  for (const SceneMeshEntity& m : set.mesh_entities) f(m.entity, false);
  for (const PlaneEntity& p : set.plane_entities) f(p.entity, false);
}

}  // namespace brindlemar::client::nif_effect
