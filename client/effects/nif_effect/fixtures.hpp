#pragma once
// Capture fixtures: every pool shows the node effect and every team node the nexus effect, tinted
// and lit in the colour of who holds it.
#include <cstdint>
#include <optional>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client::nif_effect {

// On a pool or node: its fixture effect and the tint it was spawned in (r | g << 8 | b << 16).
struct FixtureFx {
  engine::ecs::Entity effect;
  std::uint32_t tint = 0;
};

// On a fixture effect: its pool or node.
struct FixtureOf {
  engine::ecs::Entity place;
};

// The wanted tint of a pool (its holder) and of a node (its team while its bias is above 0).
std::uint32_t pool_tint(const sim::Pool& pool);
std::uint32_t node_tint(const sim::BiasNode& node, const sim::ActiveTeams& active);

// The fixture light of a tint: colour, intensity and range for a nexus or a node effect.
engine::render::PointLight fixture_light(std::uint32_t tint, bool nexus);

struct PoolPlace {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Pool&, const engine::scene::Transform&,
                                     const FixtureFx*>;
  engine::ecs::Entity entity;
  const sim::Pool& pool;
  const engine::scene::Transform& at;
  const FixtureFx* fixture;
};
struct NodePlace {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::BiasNode&, const engine::scene::Transform&,
                                     const FixtureFx*>;
  engine::ecs::Entity entity;
  const sim::BiasNode& node;
  const engine::scene::Transform& at;
  const FixtureFx* fixture;
};

void drive_fixtures(engine::ecs::Commands commands, engine::ecs::Res<NifEffects> effects,
                    std::optional<engine::ecs::Res<sim::ActiveTeams>> active,
                    engine::ecs::Query<PoolPlace> pools,
                    engine::ecs::Query<NodePlace, engine::ecs::Without<sim::Pool>> nodes,
                    engine::ecs::Query<engine::ecs::Entity, const FixtureOf&> fixtures);

}  // namespace brindlemar::client::nif_effect
