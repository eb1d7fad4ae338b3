/*
 * Builds a projectile's network state from a world and, on the receiving side, pairs its entity
 * references with local entities and queues its components onto a copy. It also encodes and
 * decodes the Projectile component. References have to be mapped before the parts are inserted,
 * since insertion copies the owner and the hits as they stand.
 */
#include "net/projectile_state.hpp"

#include <cmath>

#include "engine/scene/transform.hpp"

namespace brindlemar::net {

void Compact<sim::Projectile>::write(Writer& w, const sim::Projectile& p) {
  w.u8(p.element);
  // An absent owner is written as the placeholder, so the damage follows an owner value in either
  // case; read turns the placeholder back into no owner.
  w.leb128(p.owner.value_or(engine::ecs::Entity::PLACEHOLDER).to_bits());
  w.f32_le(p.damage);
  w.f32_le(p.speed);
  w.u8(p.spell);
}

void Compact<sim::Projectile>::read(Reader& r, sim::Projectile& p) {
  p.element = r.u8();
  const engine::ecs::Entity owner = engine::ecs::Entity::from_bits(r.leb128());
  p.owner = owner.is_placeholder() ? std::nullopt : std::optional(owner);
  p.damage = r.f32_le();
  p.speed = r.f32_le();
  p.spell = r.u8();
  // NaN and both infinities fail isfinite. After a failed read the numbers mean nothing, so the
  // check is skipped and the earlier error stands.
  if (r.ok() && !(std::isfinite(p.damage) && std::isfinite(p.speed))) r.fail(DecodeError::InvalidValue);
}

namespace {

template <class C>
void copy_if_present(const engine::ecs::World& world, engine::ecs::Entity e, std::optional<C>& to) {
  if (const C* c = world.get<C>(e)) to = *c;
}

template <class C>
void insert_if_present(const std::optional<C>& part, engine::ecs::EntityCommands& target) {
  if (part) target.insert(C{*part});
}

}  // namespace

// A missing Transform or Velocity leaves zeros, a missing Projectile leaves the default one, and a
// missing modifier leaves its optional empty.
ProjectileState ProjectileState::of(const engine::ecs::World& world, engine::ecs::Entity projectile,
                                    std::uint64_t number) {
  ProjectileState s;
  s.projectile = number;
  if (const auto* t = world.get<engine::scene::Transform>(projectile)) s.position = t->translation;
  if (const auto* v = world.get<sim::Velocity>(projectile)) s.velocity = v->value;
  if (const auto* p = world.get<sim::Projectile>(projectile)) s.component = *p;
  copy_if_present(world, projectile, s.piercing);
  copy_if_present(world, projectile, s.bounce);
  copy_if_present(world, projectile, s.death_ricochet);
  copy_if_present(world, projectile, s.rebounds);
  copy_if_present(world, projectile, s.cast_identity);
  copy_if_present(world, projectile, s.gravity);
  copy_if_present(world, projectile, s.drag);
  copy_if_present(world, projectile, s.ground_step);
  copy_if_present(world, projectile, s.splash);
  copy_if_present(world, projectile, s.effect);
  copy_if_present(world, projectile, s.damage);
  return s;
}

void ProjectileState::insert_parts(engine::ecs::EntityCommands& target) const {
  target.insert(sim::Projectile{component});
  insert_if_present(piercing, target);
  insert_if_present(bounce, target);
  insert_if_present(death_ricochet, target);
  insert_if_present(rebounds, target);
  insert_if_present(cast_identity, target);
  insert_if_present(gravity, target);
  insert_if_present(drag, target);
  insert_if_present(ground_step, target);
  insert_if_present(splash, target);
  insert_if_present(effect, target);
  insert_if_present(damage, target);
}

void EntityRefs<ProjectileState>::map(ProjectileState& state, engine::netcode::EntityMap& entities) {
  if (state.component.owner) {
    const engine::ecs::Entity owner = entities.to_local(*state.component.owner);
    // An owner that maps to the placeholder becomes no owner, the same form the decoder gives, so
    // later code has one case to test.
    state.component.owner = owner.is_placeholder() ? std::nullopt : std::optional(owner);
  }
  // Each hit is replaced in place, so the number of hits stays the same whatever the mapping
  // returns.
  if (state.piercing)
    for (engine::ecs::Entity& hit : state.piercing->hits) hit = entities.to_local(hit);
}

}  // namespace brindlemar::net
