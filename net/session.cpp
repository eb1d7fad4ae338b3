/*
 * Runs the client's side of a session. A connect request leads to a dial unless a link or a hold
 * exists, and once the link is Connected, send_hello repeats its message until a refusal, a lobby
 * snapshot or a predicted local player shows that the server has answered. receive_join_refusals
 * turns a refusal into the JoinRefusal resource, which silences the hellos while it exists. The
 * observers follow the link: mark_connected leaves WasConnected on it, and log_disconnected reads
 * that mark later to tell a lost connection from one that never came about.
 */
#include "net/session.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/app/condition.hpp"
#include "engine/base/log.hpp"
#include "net/client_lobby.hpp"
#include "net/cue_receivers.hpp"
#include "net/dial.hpp"
#include "net/projectile_copies.hpp"
#include "net/received_text.hpp"
#include "net/registry.hpp"
#include "sim/components.hpp"

namespace brindlemar::net {

namespace {

using engine::ecs::Entity;
using engine::netcode::ClientMarker;
using engine::netcode::Connected;
using engine::netcode::Disconnected;

std::string_view team_name(std::uint8_t team) {
  static constexpr std::string_view kNames[] = {"Red", "Blue", "Yellow"};
  // The team arrives as a plain byte, so a value of 3 or more must not index the table.
  return team < 3 ? kNames[team] : "?";
}

// The resource is asked for as optional because it is absent until a refusal arrives.
bool no_refusal(std::optional<engine::ecs::Res<JoinRefusal>> refusal) { return !refusal.has_value(); }

bool no_lobby_snapshot(engine::ecs::Res<LobbyClient> lobby) { return !lobby->snapshot.has_value(); }

// The local player of a running match exists once replication brought it predicted.
bool no_predicted_player(
    engine::ecs::Query<Entity, engine::ecs::With<sim::Player>, engine::ecs::With<engine::netcode::Predicted>> players) {
  // Equal iterators mean an empty query; no player needs to be visited.
  return players.begin() == players.end();
}

// A new session: rune cues still buffered from before are dropped, the receipts start at 0.
void mark_connected(engine::ecs::Trigger<engine::ecs::OnAdd, Connected> trigger,
                    engine::ecs::Query<Entity, engine::ecs::With<ClientMarker>> links,
                    engine::ecs::ResMut<engine::ecs::Messages<RuneTriggerCue>> rune_cues,
                    engine::ecs::ResMut<engine::ecs::Messages<RuneCapNotice>> rune_caps, engine::ecs::Commands commands) {
  // The observer fires for Connected on any entity, so links without the client marker are passed
  // over.
  if (!links.contains(trigger.entity())) return;
  rune_cues->clear();
  rune_caps->clear();
  // Cue ids increase within a session and only newer ones are accepted, so receipts kept from an
  // earlier session could turn away the low ids of a new one.
  commands.entity(trigger.entity()).insert(WasConnected{}).insert(RuneCueReceipt{}).insert(RuneCapReceipt{});
}

void log_disconnected(engine::ecs::Trigger<engine::ecs::OnAdd, Disconnected> trigger, engine::ecs::World& world) {
  const Entity link = trigger.entity();
  const auto* state = world.get<Disconnected>(link);
  // Also leaves out links that are not the client's own.
  if (!state || !world.has<ClientMarker>(link)) return;
  // Together with the reason this gives four cases. No reason and no mark is the state a link is
  // spawned in, so it goes to the debug log and not out as a warning.
  const bool was_connected = world.has<WasConnected>(link);
  if (!state->reason) {
    if (was_connected)
      ENGINE_WARN("net: disconnected from server");
    else
      spdlog::debug("net: link spawned in the initial disconnected state (not a drop)");
  } else if (was_connected) {
    ENGINE_WARN("net: disconnected from server: {}", engine::netcode::to_string(*state->reason));
  } else {
    ENGINE_WARN("net: connection failed: {}", engine::netcode::to_string(*state->reason));
  }
}

}  // namespace

std::string refusal_message(const JoinRefused& refused) {
  // The last else serves the full lobby. A new kind of refusal without a players member does not
  // compile there, which forces a branch of its own.
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, JoinRefused::TeamNotPlaying>)
          return fmt::format("The {} team is not playing this match. Please choose another team.", team_name(r.team));
        else if constexpr (std::is_same_v<R, JoinRefused::NexusDestroyed>)
          return fmt::format("The {} Nexus is destroyed. Please choose another team.", team_name(r.team));
        else if constexpr (std::is_same_v<R, JoinRefused::TeamFull>)
          return fmt::format("The {} team is full. Please choose another team.", team_name(r.team));
        else if constexpr (std::is_same_v<R, JoinRefused::NoOpenTeam>)
          return "Every team is full or has lost its Nexus.";
        else if constexpr (std::is_same_v<R, JoinRefused::VersionMismatch>)
          return fmt::format("Update Brindlemar (server {}, you {})", bounded_bytes(r.server_version, kServerTextBytes),
                             bounded_bytes(r.client_version, kServerTextBytes));
        else
          return fmt::format("The lobby is full ({} players).", r.players);
      },
      refused.value);
}

void send_hello(engine::ecs::Local<std::uint64_t> runs, engine::ecs::Res<ClientProfile> profile,
                std::optional<engine::ecs::Res<LobbyJoin>> join, engine::netcode::MessageSender<ClientHello> hello,
                engine::ecs::Query<Entity, engine::ecs::With<ClientMarker>, engine::ecs::With<Connected>> links) {
  // Counts before testing, so the first hello goes out on run 30 and not at once. Runs without a
  // connected link count too: a link that connects after run 50 gets its first hello on run 60.
  if (++*runs % 30 != 0) return;
  for (const Entity link : links) {
    spdlog::info("net: sending hello (class {}, level {})", sim::name_of(profile->class_kind), profile->level);
    ClientHello message;
    message.class_kind = static_cast<std::uint8_t>(profile->class_kind);
    message.level = profile->level;
    // Without a preferred team the field keeps its default and no team is asked for.
    if (profile->team) message.team = static_cast<std::uint8_t>(*profile->team);
    if (join) {
      message.name = (*join)->name;
      message.join_lobby = true;
    }
    hello.send<InputChannel>(link, message);
  }
}

void receive_join_refusals(engine::ecs::Query<RefusalLink, engine::ecs::With<ClientMarker>> links,
                           engine::ecs::ResMut<LobbyClient> lobby, engine::ecs::Commands commands) {
  for (auto row : links) {
    const Entity link = row.link;
    // Overwritten by each drained message, so one refusal per link is left to act on.
    std::optional<JoinRefused> last;
    row.receiver->drain([&](JoinRefused& r) { last = std::move(r); });
    if (!last) continue;
    // Made here because the refusal is moved into the resource at the end of the loop body; the
    // tests below also need it whole.
    const std::string text = refusal_message(*last);
    ENGINE_WARN("net: join refused: {}", text);
    // Choosing another team cures neither of these, so the link is closed. The other refusals
    // leave it up, and hellos can resume on it once JoinRefusal is removed.
    if (last->get_if<JoinRefused::VersionMismatch>() || last->get_if<JoinRefused::LobbyFull>()) {
      lobby->notice = text;
      commands.entity(link).insert(engine::netcode::Disconnect{});
    }
    commands.insert_resource(JoinRefusal{std::move(*last)});
  }
}

void ClientSessionPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  if (!app.world().contains_resource<ClientProfile>()) app.insert_resource(ClientProfile{});
  app.init_resource<ProjectileCopies>();
  app.add_plugins(ClientLobbyPlugin{});
  // The ten sim messages are those that local_message in spell_cue.cpp can return; a new kind of
  // spell cue needs its message added here as well.
  app.add_message<sim::SpellCast>()
      .add_message<sim::SpellBounce>()
      .add_message<sim::SpellEnded>()
      .add_message<sim::SpellHit>()
      .add_message<sim::BeamCast>()
      .add_message<sim::HealingApplied>()
      .add_message<sim::BuffApplied>()
      .add_message<sim::ProjectileDeathCue>()
      .add_message<sim::BiasOutcome>()
      .add_message<sim::PoolBiasOutcome>()
      .add_message<PlayerDeathCue>();
  // One group, in no order among its members.
  app.add_systems(Update, system(dial_on_request)
                              .run_if(resource_exists<ConnectRequest>() && !resource_exists<ClientLink>() &&
                                      !resource_exists<HoldDial>()));
  app.add_systems(Update, receive_rune_cues);
  app.add_systems(Update, receive_rune_cap_notices);
  app.add_systems(Update, receive_spell_cues);
  app.add_systems(Update, receive_projectiles);
  app.add_systems(Update, receive_player_deaths);
  app.add_systems(Update, receive_join_refusals);
  app.add_systems(PostUpdate, drop_unread_match_snapshots);
  // All three conditions must hold. They are tested again for each run, so the hellos start again
  // if, say, the refusal is removed while there is still no snapshot and no predicted player. The
  // fixed step keeps the sending rate independent of the frame rate.
  app.add_systems(FixedUpdate, system(send_hello).run_if(Condition(no_refusal) && Condition(no_predicted_player) &&
                                                              Condition(no_lobby_snapshot)));
  // Observers act at the moment a component is added, so a change of connection state is handled
  // once and not polled for each frame.
  app.add_observer(mark_connected);
  app.add_observer(log_disconnected);
  app.add_observer(clear_rune_cue_session);
  app.add_observer(clear_rune_cap_session);
  app.add_observer(forget_projectile_copy);
  app.add_observer(clear_projectile_copies);
}

}  // namespace brindlemar::net
