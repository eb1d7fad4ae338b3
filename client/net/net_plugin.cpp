/*
 * Wires online play into the app by registering the observers and systems that turn a link, and
 * the entities replicated over it, into a playable match. Observers note in NetStatus when the
 * link connects or drops, and online_match_begun reads those notes to let the rule sets step or to
 * hold them. Per-frame systems clear the local world, equip the player's own replicated entity and
 * give remote players avatars. Replicated entities start out excluded from rollback;
 * thaw_bias_sites and adopt_local_player lift that for nodes, pools and the own player.
 */
#include "client/net/net_plugin.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/net/arena_check.hpp"
#include "client/net/attempt.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/net/eye.hpp"
#include "client/net/input_bridge.hpp"
#include "client/net/mirroring.hpp"
#include "client/flow/online_flow.hpp"
#include "client/match/arena/team_colors.hpp"
#include "data/spellbook.hpp"
#include "engine/app/condition.hpp"
#include "engine/app/state.hpp"
#include "engine/base/log.hpp"
#include "engine/netcode/input.hpp"
#include "engine/netcode/interpolation.hpp"
#include "engine/netcode/prediction.hpp"
#include "engine/netcode/sets.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "sim/cast.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

namespace net_glue {

using engine::ecs::Entity;

// The connected flag opens the rule sets through online_match_begun, and also makes
// connection_failed disregard a timeout. Status lines from the dialling are removed, as they no
// longer apply.
void on_connected(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Connected>,
                  engine::ecs::ResMut<NetStatus> status, StatusLines lines, engine::ecs::Commands commands) {
  status->connected = true;
  for (const Entity e : lines) commands.entity(e).despawn();
}

void on_disconnected(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                     engine::ecs::Query<const engine::netcode::Disconnected&, engine::ecs::With<engine::netcode::ClientMarker>> links,
                     engine::ecs::ResMut<NetStatus> status, engine::ecs::Res<engine::app::State<AppState>> app_state,
                     StatusLines lines, engine::ecs::Commands commands) {
  // The trigger fires for any entity that gains Disconnected; the lookup fails for one that is not
  // a client link.
  const auto* state = links.get(trigger.entity());
  if (!state) return;
  // This return comes before dropped is set. After check_server_arena hangs up, other_arena alone
  // therefore marks the failure, and its line stays on screen instead of being replaced here.
  if (state->reason == engine::netcode::DisconnectReason::DisconnectedLocally) {
    spdlog::info("net: disconnected: this client hung up");  // no drop to tell the player about
    return;
  }
  std::string text;
  // The wording depends on whether the link ever connected: with a reason, a link that was up
  // reads "Disconnected from server: ..." and one that was not reads "Connection failed: ...".
  if (state->reason)
    text = fmt::format("{}: {}", status->connected ? "Disconnected from server" : "Connection failed",
                       engine::netcode::to_string(*state->reason));
  else if (status->connected)
    text = "Disconnected from server";
  else
    return;  // a new link starts disconnected; that is no drop
  // Set before the state check below, so the drop is recorded outside a match too. The connected
  // flag stays true, which is why connection_failed has to test dropped separately.
  status->dropped = true;
  ENGINE_ERROR("net: {}", text);
  if (app_state->current != AppState::InGame) return;  // the online entry card reports a lost lobby itself
  for (const Entity e : lines) commands.entity(e).despawn();
  spawn_status_text(commands, std::move(text));
}

void leave_direct_play(std::optional<engine::ecs::Res<OnlineSession>> session,
                       std::optional<engine::ecs::Res<net::ConnectRequest>> request,
                       std::optional<engine::ecs::Res<net::ClientLink>> link, engine::ecs::ResMut<MenuScreen> menu,
                       engine::ecs::Commands commands) {
  // Runs on leaving any match, offline ones included, where neither a request nor a link exists.
  // Either one alone is enough to hang up, so a request without a link is ended as well.
  if (session || (!request && !link)) return;  // a lobby session outlives its matches
  spdlog::info("net: left the match; hanging up");
  lobby_ui::leave_now(commands, link ? std::optional((*link)->link) : std::nullopt, *menu);
}

// Exclusion is the starting point for whatever the server replicates, so a rollback leaves those
// entities alone until a later system decides that one should take part.
void freeze_replicated_for_rollback(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Replicated> trigger,
                                    engine::ecs::Commands commands) {
  commands.entity(trigger.entity()).insert(engine::netcode::RollbackExcluded{});
}

// Removing the marker also takes the site out of this query, so a site is handled once although
// the system runs per frame.
void thaw_bias_sites(
    engine::ecs::Query<Entity, engine::ecs::With<engine::netcode::RollbackExcluded>,
                       engine::ecs::Or<engine::ecs::With<sim::BiasNode>, engine::ecs::With<sim::Pool>>>
        sites,
    engine::ecs::Commands commands) {
  for (const Entity e : sites) commands.entity(e).remove<engine::netcode::RollbackExcluded>();
}

// Tells the two worlds apart by Replicated: a player or node without it was made locally and would
// stand beside the server's. The arena check is unaffected, as it compares the server's nodes with
// the MapDef resource and not with local nodes.
void despawn_local_demo_world(
    engine::ecs::Query<Entity, engine::ecs::Or<engine::ecs::With<sim::Player>, engine::ecs::With<sim::BiasNode>>,
                       engine::ecs::Without<engine::netcode::Replicated>>
        local,
    engine::ecs::Commands commands) {
  std::size_t count = 0;
  for (const Entity e : local) {
    commands.entity(e).despawn();
    ++count;
  }
  if (count > 0) spdlog::info("net: cleared {} local demo entities (server world replaces them)", count);
}

// Turns the predicted player entity into the one this client controls. Inserting LocalPlayer takes
// it out of the query, so this happens once per entity, and a new entity after a later join is
// adopted in the same way.
void adopt_local_player(
    engine::ecs::Query<AdoptedPlayer, engine::ecs::With<sim::Player>, engine::ecs::With<engine::netcode::Predicted>,
                       engine::ecs::Without<LocalPlayer>>
        players,
    std::optional<engine::ecs::Res<LoadedContent>> content, engine::ecs::Commands commands) {
  // Stands in when no content is loaded: the class loop then finds nothing and the fallback spell
  // stays equipped.
  static const data::GameContent kNoContent;
  const data::GameContent& game = content ? (*content)->content : kNoContent;
  for (auto p : players) {
    // Level may not be on the entity; the player then counts as level 1 for the spellbook.
    const std::uint8_t level = p.level ? p.level->value : 1;
    spdlog::info("net: local player ready ({}, {}, level {})", p.entity, sim::name_of(p.class_kind), level);
    sim::EquippedSpell equipped = sim::combat::fallback_spell();
    // The first class of the player's kind decides, and its first spell is equipped. If that class
    // has no spells the search still ends, leaving the fallback.
    for (const auto& c : game.classes) {
      if (c.kind != p.class_kind) continue;
      if (!c.spells.empty()) equipped = data::equipped_from(c.spells.front());
      break;
    }
    // bridge_local_intents needs the move, cast and bias intents and the InputState on the entity,
    // or its query would pass the player over and no input would be written.
    // FrameInterpolatedTransform is likewise what the camera systems in eye.cpp look for. Removing
    // RollbackExcluded lets the player be rewound and replayed with prediction.
    commands.entity(p.entity)
        .insert(LocalPlayer{})
        .insert(FrameInterpolatedTransform{})
        .insert(engine::scene::Visibility::Inherited)
        .insert(sim::Velocity{})
        .insert(sim::MoveConfig{})
        .insert(sim::MoveIntent{})
        .insert(sim::CastIntent{})
        .insert(sim::BiasIntent{})
        .insert(sim::BiasCooldown{})
        .insert(std::move(equipped))
        .insert(data::spellbook_for(game.classes, p.class_kind, level))
        .insert(engine::netcode::LocalInput<net::PlayerInput>{})
        .insert(engine::netcode::InputState<net::PlayerInput>{})
        .remove<engine::netcode::RollbackExcluded>();
  }
}

// Players without an AvatarVisual are the ones still to be dressed; inserting it below ends the
// work for that entity.
void adopt_remote_players(
    engine::ecs::Query<RemotePlayer, engine::ecs::With<sim::Player>, engine::ecs::With<engine::netcode::Interpolated>,
                       engine::ecs::Without<AvatarVisual>>
        players,
    engine::ecs::Res<ClassModels> models, engine::ecs::Commands commands) {
  for (auto p : players) {
    // This value is logged and also becomes the starting health in AvatarVisual; without a Health
    // component it is 0.
    const float health = p.health ? p.health->current : 0.0f;
    const std::string at = p.transform ? fmt::format("({}, {}, {})", p.transform->translation.x,
                                                     p.transform->translation.y, p.transform->translation.z)
                                       : std::string("None");
    spdlog::info("net: remote player appeared: {} ({}) {} hp {} at {}", sim::name_of(p.class_kind), sim::name_of(p.team),
                 p.entity, health, at);
    const Entity avatar = avatars::spawn(commands, *models, p.entity, p.class_kind, p.team);
    // As a child, the avatar follows the player's transform and needs no movement of its own.
    commands.entity(p.entity).add_child(avatar);
    commands.entity(p.entity)
        .insert(AvatarVisual{avatar, std::nullopt, health, 0.0f, team_color(p.team), false})
        .insert(engine::scene::Visibility::Inherited);
  }
}

}  // namespace net_glue

void NetPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  using namespace net_glue;
  app.add_plugins(net::ClientSessionPlugin{});
  online_flow::plugin(app);
  // Created at build time because systems take it as a required resource even without a link:
  // online_match_begun reads it offline, and show_failed_connection runs throughout a match.
  app.init_resource<NetStatus>();
  app.init_resource<DuelStatus>();
  app.add_observer(on_connected);
  app.add_observer(on_disconnected);
  app.add_observer(freeze_replicated_for_rollback);
  app.add_systems(Update, system(on_dialing).in_set(ClientSet::Online).run_if(resource_added<net::ClientLink>()));
  app.add_systems(Update, system(forget_ended_link).in_set(ClientSet::Online));
  app.add_systems(OnExit(AppState::InGame), system(leave_direct_play).in_set(ClientSet::Online));
  // Waits for a DialFailure and not for a link, since a dial that could not be made need not leave
  // a link behind.
  app.add_systems(Update, system(show_dial_failure).in_set(ClientSet::Online)
                              .run_if(in_state(AppState::InGame) && resource_exists_and_changed<net::DialFailure>()));
  app.add_systems(Update,
                  system(hide_status_while_paused).in_set(ClientSet::Online).run_if(in_state(AppState::InGame)));
  app.add_systems(Update,
                  system(show_failed_connection).in_set(ClientSet::Online).run_if(in_state(AppState::InGame)));
  // Online, the rules step while the server's match is there to follow: from the join until the link
  // fails, since a clock of the local rules would count, and end, a match the server does not play.
  app.configure_sets(FixedUpdate, sets(sim::SimSet::Ai, sim::SimSet::Input, sim::SimSet::Movement, sim::SimSet::Combat,
                                       sim::SimSet::Cleanup)
                                      .run_if(online_match_begun));
  // One group, in no order among its members, in a match with a link.
  const auto online = [] { return in_state(AppState::InGame) && resource_exists<net::ClientLink>(); };
  // This system and the three after it pick out their entities by markers on each run. They
  // therefore need no order among themselves: what one misses this frame, it finds in the next.
  app.add_systems(Update, system(despawn_local_demo_world).in_set(ClientSet::Online).run_if(online()));
  app.add_systems(Update, system(thaw_bias_sites).in_set(ClientSet::Online).run_if(online()));
  app.add_systems(Update, system(adopt_local_player).in_set(ClientSet::Online).run_if(online()));
  app.add_systems(Update, system(adopt_remote_players).in_set(ClientSet::Online).run_if(online()));
  app.add_systems(Update, system(mirror_match_state).in_set(ClientSet::Online).run_if(online()));
  app.add_systems(Update, system(mirror_duel_phase).in_set(ClientSet::Online).run_if(online()));
  app.add_systems(Update, system(connect_timeout).in_set(ClientSet::Online).run_if(online()));
  app.add_systems(Update, system(check_server_arena).in_set(ClientSet::Online).run_if(online()));
  // Runs when the refusal changes, so the message is not rebuilt per frame, whereas repick_team
  // below keeps running for as long as a refusal is held.
  app.add_systems(Update, system(show_join_refusal)
                              .in_set(ClientSet::Online)
                              .run_if(online() && resource_changed<net::JoinRefusal>()));
  app.add_systems(Update, system(repick_team)
                              .in_set(ClientSet::Online)
                              .run_if(online() && resource_exists<net::JoinRefusal>()));
  app.add_plugins(engine::netcode::FrameInterpolationPlugin<engine::scene::Transform>{engine::netcode::lerp_transform});
  app.add_observer(snap_eye_on_respawn);
  // A rollback runs fixed ticks again. Counting those would use up the two ticks of an EyeSnap
  // early, and the camera would follow the smoothing too soon after a respawn.
  app.add_systems(FixedPostUpdate, system(expire_eye_snap)
                                       .in_set(ClientSet::Camera)
                                       .after(engine::netcode::FrameInterpolationSystems::Record)
                                       .run_if(engine::netcode::not_in_rollback()));
  // Before Interpolate the transform would not yet hold the smoothed position, so the offset would
  // be wrong; after Propagate the shifted camera would miss this frame's global transforms.
  app.add_systems(PostUpdate, system(follow_frame_interpolated_eye)
                                  .in_set(ClientSet::Camera)
                                  .after(engine::netcode::FrameInterpolationSystems::Interpolate)
                                  .before(engine::scene::TransformSystems::Propagate));
  // Runs ahead of FixedUpdate, so the intents are packed into the tick's input before the rule
  // sets step that tick.
  app.add_systems(FixedPreUpdate,
                  system(bridge_local_intents).in_set(engine::netcode::WriteClientInputs{}).in_set(ClientSet::Online));
}

}  // namespace brindlemar::client
