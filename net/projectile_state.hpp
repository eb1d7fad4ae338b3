#pragma once
// ProjectileState: the state of one server projectile, from which a client keeps a local copy that
// moves on its own between states. It travels in the compact encoding, without a length of its own:
// the projectile's number, position and velocity, the Projectile component, then each optional
// modifier component of the projectile (absent: one 0 byte). The owner and the pierced entities are
// paired with the receiver's entities on receipt. A state holding a number that is not finite is
// refused, so a copy never moves to a position that is not one.
#include <cstdint>
#include <optional>
#include <tuple>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/world.hpp"
#include "net/compact.hpp"
#include "net/entity_refs.hpp"
#include "net/model_codecs.hpp"
#include "net/spell_payloads.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::net {

struct ProjectileState {
  std::uint64_t projectile = 0;  // the server's number of the projectile, which keys the copies
  engine::Vec3 position{0.0f};
  engine::Vec3 velocity{0.0f};
  sim::Projectile component;
  std::optional<sim::Piercing> piercing;
  std::optional<sim::ProjectileBounce> bounce;
  std::optional<sim::DeathRicochet> death_ricochet;
  std::optional<sim::ProjectileRebounds> rebounds;
  std::optional<sim::ProjectileCastIdentity> cast_identity;
  std::optional<sim::ProjectileGravity> gravity;
  std::optional<sim::ProjectileDrag> drag;
  std::optional<sim::ProjectileGroundStep> ground_step;
  std::optional<sim::ProjectileSplash> splash;
  std::optional<sim::ProjectileEffect> effect;
  std::optional<sim::DamageDice> damage;

  // What a server sends for one of its projectiles: its transform's translation, its Velocity
  // and its projectile components.
  static ProjectileState of(const engine::ecs::World& world, engine::ecs::Entity projectile, std::uint64_t number);

  // Queues the insertion of Projectile, then of each optional component the state holds, in field
  // order. An absent one is neither inserted nor removed. The transform, Velocity and the number
  // are the caller's.
  void insert_parts(engine::ecs::EntityCommands& target) const;

  friend bool operator==(const ProjectileState&, const ProjectileState&) = default;
};

// The element, the owner (an entity reference; no owner is the no-entity value), the damage and
// the launch speed, then the spellbook slot: the wire order, not the declared one.
template <>
struct Compact<sim::Projectile> {
  static constexpr std::size_t kMinSize = 1 + 1 + 4 + 4 + 1;
  static void write(Writer& w, const sim::Projectile& p);
  static void read(Reader& r, sim::Projectile& p);
};

template <>
struct WireFields<sim::Piercing> {
  static constexpr std::tuple members{&sim::Piercing::remaining, &sim::Piercing::hits};
};
template <>
struct WireFields<sim::DeathRicochet> {
  static constexpr std::tuple members{&sim::DeathRicochet::spent};
};
template <>
struct WireFields<sim::ProjectileRebounds> {
  static constexpr std::tuple members{&sim::ProjectileRebounds::count};
};
template <>
struct WireFields<sim::ProjectileCastIdentity> {
  static constexpr std::tuple members{&sim::ProjectileCastIdentity::class_kind, &sim::ProjectileCastIdentity::team};
};
template <>
struct WireFields<sim::ProjectileGravity> {
  static constexpr std::tuple members{&sim::ProjectileGravity::acceleration};
};
template <>
struct WireFields<sim::ProjectileDrag> {
  static constexpr std::tuple members{&sim::ProjectileDrag::per_second};
};
template <>
struct WireFields<sim::ProjectileGroundStep> {
  static constexpr std::tuple members{&sim::ProjectileGroundStep::step, &sim::ProjectileGroundStep::grounded};
};
template <>
struct WireFields<sim::ProjectileSplash> {
  static constexpr std::tuple members{&sim::ProjectileSplash::radius};
};

template <>
struct WireFields<ProjectileState> {
  using T = ProjectileState;
  static constexpr std::tuple members{&T::projectile, &T::position,    &T::velocity,      &T::component,
                                      &T::piercing,   &T::bounce,      &T::death_ricochet, &T::rebounds,
                                      &T::cast_identity, &T::gravity, &T::drag,          &T::ground_step,
                                      &T::splash,     &T::effect,      &T::damage};
  static bool valid(const T& state) { return all_finite(state); }
};

template <>
struct EntityRefs<ProjectileState> {
  static void map(ProjectileState& state, engine::netcode::EntityMap& entities);
};

}  // namespace brindlemar::net
