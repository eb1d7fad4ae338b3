/*
 * Applies the projectile states and ends received from the server to local entities, through a
 * book from projectile number to entity that the three functions share. A state spawns a copy or
 * refreshes the known one, and an end despawns it. Two triggers keep the book in step when a copy
 * goes some other way or the link drops. Entity changes are queued as commands, while the book
 * changes at once.
 */
#include "net/projectile_copies.hpp"

#include "engine/netcode/markers.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::net {

using engine::ecs::Entity;
using engine::scene::Transform;

void receive_projectiles(
    engine::ecs::Query<ProjectileLink, engine::ecs::With<engine::netcode::ClientMarker>,
                       engine::ecs::With<engine::netcode::Connected>>
        links,
    engine::ecs::Query<Transform&, engine::ecs::With<NetProjectileId>> copies, engine::ecs::ResMut<ProjectileCopies> book,
    engine::ecs::Commands commands) {
  for (auto link : links) {
    if (link.states) {
      link.states->drain([&](const ProjectileState& state) {
        const auto known = book->by_number.find(state.projectile);
        Entity copy;
        if (known != book->by_number.end()) {
          copy = known->second;
          if (auto transform = copies.get(copy)) {
            transform->translation = state.position;
          } else {
            // Its spawn has not been applied yet.
            commands.entity(copy).insert(Transform::from_translation(state.position));
          }
        } else {
          copy = commands
                     .spawn(Transform::from_translation(state.position), NetProjectileId{state.projectile},
                            sim::MirroredProjectile{}, engine::netcode::RollbackExcluded{})
                     .id();
          // Recorded before the queued spawn is applied, so a second state for this number in the
          // same run finds the entity instead of spawning another.
          book->by_number.emplace(state.projectile, copy);
        }
        auto target = commands.entity(copy);
        target.insert(sim::Velocity{state.velocity});
        state.insert_parts(target);
      });
    }
    // Ends follow states so that a projectile whose state and end arrive together is spawned and
    // then despawned. The other way round, the state would make a copy after its end was used up.
    if (link.ends) {
      link.ends->drain([&](const ProjectileEnd& end) {
        const auto known = book->by_number.find(end.projectile);
        if (known == book->by_number.end()) return;
        commands.entity(known->second).try_despawn();
        book->by_number.erase(known);
      });
    }
  }
}

void forget_projectile_copy(engine::ecs::Trigger<engine::ecs::OnRemove, NetProjectileId> trigger,
                            engine::ecs::Query<const NetProjectileId&> numbers,
                            engine::ecs::ResMut<ProjectileCopies> book) {
  const auto number = numbers.get(trigger.entity());
  if (!number) return;
  const auto known = book->by_number.find(number->number);
  // After an end, a later state can put a new entity under the same number; the removal of the old
  // copy must not erase that entry.
  if (known != book->by_number.end() && known->second == trigger.entity()) book->by_number.erase(known);
}

void clear_projectile_copies(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                             engine::ecs::Query<Entity, engine::ecs::With<engine::netcode::ClientMarker>> links,
                             engine::ecs::ResMut<ProjectileCopies> book, engine::ecs::Commands commands) {
  if (!links.contains(trigger.entity())) return;
  // The despawns are only queued here, so forget_projectile_copy does not erase entries from the
  // book during this loop.
  for (const auto& [number, copy] : book->by_number) commands.entity(copy).try_despawn();
  book->by_number.clear();
}

}  // namespace brindlemar::net
