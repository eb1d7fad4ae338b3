#pragma once
// Online, the server simulates projectiles; the client keeps a copy of each live one, an ordinary
// projectile entity the presentation shows like a local one. A ProjectileState makes or refreshes
// the copy, a ProjectileEnd, the rules or the link's drop end it.
#include <cstdint>
#include <unordered_map>

#include "engine/ecs/ecs.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/scene/transform.hpp"
#include "net/projectile_state.hpp"
#include "net/session_messages.hpp"

namespace brindlemar::net {

// The server's projectile number of a copy.
struct NetProjectileId {
  std::uint64_t number = 0;
};

// The copy of each server projectile number.
struct ProjectileCopies {
  std::unordered_map<std::uint64_t, engine::ecs::Entity> by_number;
};

struct ProjectileLink {
  using Fields = engine::ecs::Fields<engine::netcode::MessageReceiver<ProjectileState>*,
                                     engine::netcode::MessageReceiver<ProjectileEnd>*>;
  engine::ecs::Mut<engine::netcode::MessageReceiver<ProjectileState>> states;
  engine::ecs::Mut<engine::netcode::MessageReceiver<ProjectileEnd>> ends;
};

// Per-frame update: every connected client link's states, then its ends.
void receive_projectiles(
    engine::ecs::Query<ProjectileLink, engine::ecs::With<engine::netcode::ClientMarker>,
                       engine::ecs::With<engine::netcode::Connected>>
        links,
    engine::ecs::Query<engine::scene::Transform&, engine::ecs::With<NetProjectileId>> copies,
    engine::ecs::ResMut<ProjectileCopies> book, engine::ecs::Commands commands);

// A copy that loses its number (despawned by the rules too) leaves the book, if the book names it.
void forget_projectile_copy(engine::ecs::Trigger<engine::ecs::OnRemove, NetProjectileId> trigger,
                            engine::ecs::Query<const NetProjectileId&> numbers,
                            engine::ecs::ResMut<ProjectileCopies> book);
// The link dropped: every copy goes.
void clear_projectile_copies(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                             engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::ClientMarker>> links,
                             engine::ecs::ResMut<ProjectileCopies> book, engine::ecs::Commands commands);

}  // namespace brindlemar::net
