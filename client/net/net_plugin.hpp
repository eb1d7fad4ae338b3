#pragma once
// The client program's online play: the session, the status line, the mirrored match and duel, the
// adoption of the replicated own player (predicted; the one replicated entity besides the capture
// sites that rolls back), the smoothed eye and the input bridge.
#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/avatars/avatars.hpp"
#include "client/base/content.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/net/status.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client {

struct NetPlugin {
  void build(engine::app::App& app) const;
};

namespace net_glue {

struct RemotePlayer {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::ClassKind&, const sim::Team&, const sim::Health*,
                                     const engine::scene::Transform*>;
  engine::ecs::Entity entity;
  const sim::ClassKind& class_kind;
  const sim::Team& team;
  const sim::Health* health;
  const engine::scene::Transform* transform;
};

struct AdoptedPlayer {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::ClassKind&, const sim::Level*>;
  engine::ecs::Entity entity;
  const sim::ClassKind& class_kind;
  const sim::Level* level;
};

void on_connected(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Connected> trigger,
                  engine::ecs::ResMut<NetStatus> status, StatusLines lines, engine::ecs::Commands commands);
// A drop's line in the match view; a hang-up of this client's own is no drop.
void on_disconnected(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                     engine::ecs::Query<const engine::netcode::Disconnected&, engine::ecs::With<engine::netcode::ClientMarker>> links,
                     engine::ecs::ResMut<NetStatus> status, engine::ecs::Res<engine::app::State<AppState>> app_state,
                     StatusLines lines, engine::ecs::Commands commands);
// On leaving the match screen: a session without the lobby (--connect, Duel (online)) ends with its
// match, so nothing of it is left for the next, offline one.
void leave_direct_play(std::optional<engine::ecs::Res<OnlineSession>> session,
                       std::optional<engine::ecs::Res<net::ConnectRequest>> request,
                       std::optional<engine::ecs::Res<net::ClientLink>> link, engine::ecs::ResMut<MenuScreen> menu,
                       engine::ecs::Commands commands);
void freeze_replicated_for_rollback(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Replicated> trigger,
                                    engine::ecs::Commands commands);

// Per-frame, in a match with a link.
void thaw_bias_sites(
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::RollbackExcluded>,
                       engine::ecs::Or<engine::ecs::With<sim::BiasNode>, engine::ecs::With<sim::Pool>>>
        sites,
    engine::ecs::Commands commands);
void despawn_local_demo_world(
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::Or<engine::ecs::With<sim::Player>, engine::ecs::With<sim::BiasNode>>,
                       engine::ecs::Without<engine::netcode::Replicated>>
        local,
    engine::ecs::Commands commands);
void adopt_local_player(
    engine::ecs::Query<AdoptedPlayer, engine::ecs::With<sim::Player>, engine::ecs::With<engine::netcode::Predicted>,
                       engine::ecs::Without<LocalPlayer>>
        players,
    std::optional<engine::ecs::Res<LoadedContent>> content, engine::ecs::Commands commands);

// Each interpolated remote player gets its class avatar in its team's tint, once.
void adopt_remote_players(
    engine::ecs::Query<RemotePlayer, engine::ecs::With<sim::Player>, engine::ecs::With<engine::netcode::Interpolated>,
                       engine::ecs::Without<AvatarVisual>>
        players,
    engine::ecs::Res<ClassModels> models, engine::ecs::Commands commands);

}  // namespace net_glue

}  // namespace brindlemar::client
