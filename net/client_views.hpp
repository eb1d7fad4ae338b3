#pragma once
// ClientViewsPlugin: the players a client does not predict are shown from the compact views the
// server replicates of them. Their quantised pose becomes their transform, their capture view and
// status view become the BiasChannel and StatusEffects the rest of the client reads for every
// player, and a remote player whose health the server restored stops respawning. Capture rolls of
// the predicted player stay with the server.
#include <cstdint>

#include "engine/app/app.hpp"
#include "engine/netcode/timeline.hpp"
#include "engine/scene/transform.hpp"
#include "net/views.hpp"
#include "sim/bias.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::net {

// In the per-frame update: apply_poses after the networking library's interpolation, apply_views
// and end_remote_respawning; at the start of each fixed step: the server's capture rolls.
struct ClientViewsPlugin {
  void build(engine::app::App& app) const;
};

namespace views {

using engine::ecs::Changed;
using engine::ecs::Commands;
using engine::ecs::Entity;
using engine::ecs::Query;
using engine::ecs::Res;
using engine::ecs::With;

// Translation in world units, a turn about +y by the yaw, scale 1; the pitch is not shown.
engine::scene::Transform pose_transform(const NetPose& pose);

// What a remote player's channel shows: its target and team, no progress and no anchor.
sim::BiasChannel bias_channel(const BiasView& view);

// One view entry as an active effect, with `now` the low 16 bits of the local tick: the time left
// until its expiry tick (negative once past), or for ever without one.
sim::ActiveEffect active_effect(const StatusViewEntry& entry, std::uint16_t now);

// A player shown by its pose, with its transform once it has one.
struct PosedPlayer {
  using Fields = engine::ecs::Fields<Entity, const NetPose&, engine::scene::Transform*>;
  Entity entity;
  const NetPose& pose;
  engine::ecs::Mut<engine::scene::Transform> transform;
};

// A player shown by its capture view, with its channel once it has one.
struct CaptureViewed {
  using Fields = engine::ecs::Fields<Entity, const BiasView&, sim::BiasChannel*>;
  Entity entity;
  const BiasView& view;
  engine::ecs::Mut<sim::BiasChannel> channel;
};

// A player shown by its status view, with its effects once it has them.
struct StatusViewed {
  using Fields = engine::ecs::Fields<Entity, const StatusView&, sim::StatusEffects*>;
  Entity entity;
  const StatusView& view;
  engine::ecs::Mut<sim::StatusEffects> effects;
};

struct RespawningPlayer {
  using Fields = engine::ecs::Fields<Entity, const sim::Health&>;
  Entity entity;
  const sim::Health& health;
};

// The transform of each entity whose pose changed; left unmarked when it already is that.
void apply_poses(Query<PosedPlayer, Changed<NetPose>> players, Commands commands);

// The channel of each entity whose BiasView changed (unmarked when unchanged), and the effects of
// each entity whose StatusView changed (always rewritten).
void apply_views(Res<engine::netcode::LocalTimeline> timeline, Query<CaptureViewed, Changed<BiasView>> capturing,
                 Query<StatusViewed, Changed<StatusView>> affected, Commands commands);

// Respawning ends for every entity whose health is above zero (or not a number, which counts as
// alive); at zero or below it stays.
void end_remote_respawning(Query<RespawningPlayer, With<sim::Respawning>> respawning, Commands commands);

}  // namespace views
}  // namespace brindlemar::net
