/*
 * Runs the authoritative side of a networked match. GameServerPlugin::build wires it up: at
 * startup the map, sites and bots are laid out, each frame client hellos are turned into players
 * or refusals, and at the end of each fixed tick poses, spell cues, projectiles and now and then
 * the match state go out. The Seats resource is shared by these steps: it links a client id to its
 * player entity and remembers the projectiles alive at the last tick. seat_player fills the links,
 * and a disconnect or restart_match removes them. A restart seats nobody, so its caller has to do
 * that afterwards.
 */
#include "tools/testserver/game_server.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "core/vec.hpp"
#include "data/spellbook.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/replication_rate.hpp"
#include "net/hello.hpp"
#include "net/input_apply.hpp"
#include "net/lobby_messages.hpp"
#include "net/projectile_state.hpp"
#include "net/protocol_plugin.hpp"
#include "net/received_text.hpp"
#include "net/registry.hpp"
#include "net/session_messages.hpp"
#include "net/spell_cue.hpp"
#include "net/views.hpp"
#include "sim/bots.hpp"
#include "sim/bots/spawn.hpp"
#include "sim/combat_messages.hpp"
#include "sim/match_setup.hpp"
#include "sim/nav.hpp"
#include "sim/nodes.hpp"
#include "sim/roster.hpp"
#include "sim/pools.hpp"
#include "sim/sets.hpp"
#include "sim/sim_plugin.hpp"

namespace brindlemar::testserver {

namespace {

using engine::ecs::Commands;
using engine::ecs::Entity;
using engine::ecs::Query;
using engine::ecs::Res;
using engine::ecs::ResMut;
using engine::netcode::MessageReceiver;
using engine::netcode::MessageSender;
using engine::netcode::RemoteClient;

// Half a second of ticks between match states; clients drop snapshots they did not read.
constexpr std::uint64_t kMatchStateEveryTicks = 30;

// Wraps the plugin's settings as a resource type that only this file can name.
struct Config {
  GameServerConfig value;
};

void start_match(Res<Config> config, Commands commands) {
  sim::MatchSetup setup;
  setup.map = sim::map_def(config->value.map);
  setup.seed = config->value.seed;
  setup.time_limit = config->value.time_limit;
  setup.teams = config->value.teams;
  // Each playing team also gets a node.
  setup.nodes = config->value.teams;
  // Bots cannot take more than a team's places: 5 bots asked for in teams of 3 gives 3.
  const std::uint8_t bots = std::min(config->value.bots_per_team, config->value.players_per_team);
  // The spawns are worked out while setup still holds the map, because setup is moved away below,
  // before the bots are seated.
  std::vector<sim::PlayerSpawn> seats;
  for (const sim::Team team : config->value.teams)
    for (std::uint8_t i = 1; i <= bots; ++i) seats.push_back(bot_spawn(setup.map, team, i, config->value.content));
  sim::setup_match(commands, std::move(setup));
  for (const sim::PlayerSpawn& spawn : seats) seat_bot(commands, spawn);
}

// Number of players in each team, indexed by the team's numeric value.
struct Roster {
  std::array<std::uint8_t, 3> players{};
};

// Counts each entity that carries Player, whether or not a client owns it.
Roster roster(Query<const sim::Team&, engine::ecs::With<sim::Player>>& players) {
  Roster r;
  for (const sim::Team& t : players) ++r.players[static_cast<std::uint8_t>(t)];
  return r;
}

// The team a hello gets, or why it gets none.
std::variant<sim::Team, net::JoinRefused> choose_team(const net::ClientHello& hello, const GameServerConfig& config,
                                                      const Roster& roster) {
  const auto active = [&](sim::Team t) {
    return std::find(config.teams.begin(), config.teams.end(), t) != config.teams.end();
  };
  const auto full = [&](sim::Team t) { return roster.players[static_cast<std::uint8_t>(t)] >= config.players_per_team; };
  // A client that names a team gets that team or a refusal; it is not moved to another one.
  if (hello.team) {
    // The number comes from the client, so its range is tested before it is cast to a team and
    // used as an index.
    if (*hello.team > 2 || !active(static_cast<sim::Team>(*hello.team)))
      return net::JoinRefused{net::JoinRefused::TeamNotPlaying{*hello.team}};
    if (full(static_cast<sim::Team>(*hello.team))) return net::JoinRefused{net::JoinRefused::TeamFull{*hello.team}};
    return static_cast<sim::Team>(*hello.team);
  }
  // Without a wish the open team with the fewest players is chosen. The comparison is strict, so
  // on a tie the team listed first in the config wins: counts of 2, 1, 1 give the second.
  std::optional<sim::Team> best;
  for (const sim::Team t : config.teams)
    if (!full(t) && (!best || roster.players[static_cast<std::uint8_t>(t)] < roster.players[static_cast<std::uint8_t>(*best)]))
      best = t;
  if (!best) return net::JoinRefused{net::JoinRefused::NoOpenTeam{}};
  return *best;
}

// One client link with the hellos waiting on it. Fields lists the same terms as the members, in
// the same order, and the two must be changed together.
struct HelloLink {
  using Fields = engine::ecs::Fields<Entity, const RemoteClient&, MessageReceiver<net::ClientHello>&>;
  Entity link;
  const RemoteClient& client;
  engine::ecs::Mut<MessageReceiver<net::ClientHello>> hellos;
};

// A hello from a client without a player takes one in; only the last hello of a frame counts.
void admit_players(Query<HelloLink> clients,
                   Query<const sim::Team&, engine::ecs::With<sim::Player>> players, Res<Config> config,
                   Res<sim::MapDef> map, ResMut<Seats> seats, MessageSender<net::JoinRefused> refusals,
                   engine::ecs::MessageWriter<LobbyHello> lobby_hellos, std::optional<Res<LobbyHosted>> lobby,
                   Commands commands) {
  // Counted once and then kept up by hand in the loop. Players seated here are only queued in
  // commands, so the query would not show them to the next client of the same frame.
  Roster taken = roster(players);
  for (auto row : clients) {
    const Entity link = row.link;
    const RemoteClient& client = row.client;
    std::optional<net::ClientHello> hello;
    row.hellos->drain([&](net::ClientHello& h) { hello = std::move(h); });
    // Lobby hellos leave before the seat and version checks below, so whoever reads LobbyHello has
    // to make those checks itself. With no lobby hosted the client is told that the lobby is full.
    if (hello && hello->join_lobby) {
      if (lobby) lobby_hellos.write(LobbyHello{link, client.id, std::move(*hello)});
      else refusals.send<net::StateChannel>(link, net::JoinRefused::LobbyFull{0});
      continue;
    }
    // A client that already has a player gets no answer to a further hello, and its player stays
    // as it is.
    if (!hello || seats->by_client.contains(client.id)) continue;
    // Checked before the team, class and level are looked at, so a client of another version hears
    // about the version first.
    if (net::is_other_version(*hello)) {
      refusals.send<net::StateChannel>(link, version_refusal(*hello));
      continue;
    }
    const auto team = choose_team(*hello, config->value, taken);
    if (const auto* refused = std::get_if<net::JoinRefused>(&team)) {
      refusals.send<net::StateChannel>(link, *refused);
      continue;
    }
    sim::PlayerSpawn spawn;
    spawn.team = std::get<sim::Team>(team);
    // The class and level are the client's own numbers: an unknown class becomes a wizard, level 0
    // becomes 1 and level 200 becomes 30.
    spawn.class_kind = hello->class_kind < 4 ? static_cast<sim::ClassKind>(hello->class_kind) : sim::ClassKind::Wizard;
    spawn.level = std::clamp<std::uint8_t>(hello->level, 1, 30);
    spawn.position = map->spawns[static_cast<std::uint8_t>(spawn.team)];
    seat_player(commands, *seats, config->value.content, client.id, spawn);
    // Makes the seat just given count for the clients still to come in this loop; without it
    // several could take a team's last place.
    ++taken.players[static_cast<std::uint8_t>(spawn.team)];
  }
}

// Every client sees every site, as it is: no owner, so every component goes to all.
template <typename Site>
void replicate_site(engine::ecs::Trigger<engine::ecs::OnAdd, Site> trigger, Commands commands) {
  // Runs whenever a site component is added, so the sites laid out by a later restart are
  // replicated as well.
  commands.entity(trigger.entity())
      .insert(engine::netcode::Replicate{std::nullopt, engine::netcode::ReplicateRole::Interpolated});
}

// A client that leaves takes its player with it.
void release_seats(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                   Query<const RemoteClient&> clients, ResMut<Seats> seats, Commands commands) {
  const auto* client = clients.get(trigger.entity());
  // The entity that disconnected may not be a client link at all, and a client that was refused
  // has no seat; both cases end here or just below.
  if (!client) return;
  const auto seat = seats->by_client.find(client->id);
  if (seat == seats->by_client.end()) return;
  commands.entity(seat->second).try_despawn();
  // With the entry gone, a new hello from the same client id is admitted again.
  seats->by_client.erase(seat);
}

// The entities the server's rules name go out as the server's own; the link maps them.
template <typename M>
void send_cues(engine::ecs::MessageReader<M>& reader, MessageSender<net::SpellCue>& sender) {
  for (const M& m : reader.read()) sender.send_to_all<net::StateChannel>(net::cue_of(m));
}

// Bundles the cue readers into one system parameter. A new kind of cue needs its reader in Fields,
// a member in the same position and a call in send_spell_cues.
struct CueReaders {
  using Fields = engine::ecs::Fields<
      engine::ecs::MessageReader<sim::SpellCast>, engine::ecs::MessageReader<sim::SpellBounce>,
      engine::ecs::MessageReader<sim::SpellEnded>, engine::ecs::MessageReader<sim::SpellHit>,
      engine::ecs::MessageReader<sim::ProjectileDeathCue>, engine::ecs::MessageReader<sim::BeamCast>,
      engine::ecs::MessageReader<sim::HealingApplied>, engine::ecs::MessageReader<sim::BuffApplied>,
      engine::ecs::MessageReader<sim::BiasOutcome>, engine::ecs::MessageReader<sim::PoolBiasOutcome>>;
  engine::ecs::MessageReader<sim::SpellCast> cast;
  engine::ecs::MessageReader<sim::SpellBounce> bounce;
  engine::ecs::MessageReader<sim::SpellEnded> ended;
  engine::ecs::MessageReader<sim::SpellHit> hit;
  engine::ecs::MessageReader<sim::ProjectileDeathCue> projectile_death;
  engine::ecs::MessageReader<sim::BeamCast> beam;
  engine::ecs::MessageReader<sim::HealingApplied> healing;
  engine::ecs::MessageReader<sim::BuffApplied> buff;
  engine::ecs::MessageReader<sim::BiasOutcome> node_bias;
  engine::ecs::MessageReader<sim::PoolBiasOutcome> pool_bias;
};

void send_spell_cues(CueReaders readers, MessageSender<net::SpellCue> sender,
                     engine::ecs::MessageReader<sim::PlayerKilled> kills,
                     MessageSender<net::PlayerDeathCue> deaths) {
  // Cues go out grouped by kind, all casts, then all bounces and so on, and not in the order in
  // which the events of different kinds happened.
  send_cues(readers.cast, sender);
  send_cues(readers.bounce, sender);
  send_cues(readers.ended, sender);
  send_cues(readers.hit, sender);
  send_cues(readers.projectile_death, sender);
  send_cues(readers.beam, sender);
  send_cues(readers.healing, sender);
  send_cues(readers.buff, sender);
  send_cues(readers.node_bias, sender);
  send_cues(readers.pool_bias, sender);
  for (const sim::PlayerKilled& k : kills.read())
    deaths.send_to_all<net::StateChannel>(net::PlayerDeathCue{k.victim, k.killer});
}

// Every live projectile's state each tick; the end of each one that is gone.
void send_projectiles(engine::ecs::World& world) {
  std::set<std::uint64_t> live;
  // Gathered first, so that the sending loop, which needs the world as well, does not run inside
  // an open query.
  std::vector<Entity> projectiles;
  for (auto e : engine::ecs::query<Entity, engine::ecs::With<sim::Projectile>>(world)) projectiles.push_back(e);
  MessageSender<net::ProjectileState> states(world);
  for (const Entity e : projectiles) {
    // The entity's bits serve as the projectile's number, the same on each tick and in its end
    // message.
    const std::uint64_t number = e.to_bits();
    live.insert(number);
    states.send_to_all<net::StateChannel>(net::ProjectileState::of(world, e, number));
  }
  auto& seats = world.resource<Seats>();
  MessageSender<net::ProjectileEnd> ends(world);
  // Numbers known from the last tick but no longer alive have ended. With 7 and 9 before and 9 and
  // 12 now, 7 gets its end while 9 and 12 have had their states sent.
  for (const std::uint64_t number : seats.projectiles)
    if (!live.contains(number)) ends.send_to_all<net::StateChannel>(net::ProjectileEnd{number});
  // Replaced only after the comparison, so that each end is sent once.
  seats.projectiles = std::move(live);
}

constexpr float kStepsPerUnit = 1024.0f;
constexpr float kStepsPerRadian = 10430.378f;  // 65536 / 2 pi
// The largest signed 24-bit value, 2^23 - 1, which at 1024 steps a unit reaches just under 8192
// units either way.
constexpr float kMaxCoordinate = 8388607.0f;   // 24 bits travel

// The pose other clients see: position in 1/1024 units, heading and pitch in 65536 steps a turn.
net::NetPose pose_of(const engine::scene::Transform& transform, const sim::MoveIntent* intent) {
  const auto coordinate = [](float units) {
    // A value that is not finite becomes 0 here, because a clamp lets NaN through and casting NaN
    // to an integer is undefined. 1.5 units give 1536 steps.
    const float steps = std::isfinite(units) ? std::round(units * kStepsPerUnit) : 0.0f;
    return static_cast<std::int32_t>(std::clamp(steps, -kMaxCoordinate, kMaxCoordinate));
  };
  const auto angle = [](float radians) {
    // The remainder folds the angle into half a turn either way: three quarters of a turn becomes
    // minus a quarter, or -16384 steps.
    return std::isfinite(radians) ? std::round(std::remainder(radians, 6.2831855f) * kStepsPerRadian) : 0.0f;
  };
  // The intent's heading is preferred; a player without an intent is shown by its rotation, with a
  // level pitch.
  const float yaw = intent ? intent->yaw : core::yaw_of_quat(transform.rotation);
  net::NetPose pose;
  pose.x = coordinate(transform.translation.x);
  pose.y = coordinate(transform.translation.y);
  pose.z = coordinate(transform.translation.z);
  // Goes through a signed integer because casting a negative float straight to an unsigned type is
  // undefined. The second cast then wraps by 65536, so -16384 becomes 49152, the same heading.
  pose.yaw = static_cast<std::uint16_t>(static_cast<std::int32_t>(angle(yaw)));
  // Half a turn rounds to 32768, one more than the type holds, hence the clamp.
  pose.pitch = static_cast<std::int16_t>(std::clamp(angle(intent ? intent->pitch : 0.0f), -32768.0f, 32767.0f));
  return pose;
}

// The intent and the pose are optional, so a player that lacks either is still matched.
struct PosedPlayer {
  using Fields = engine::ecs::Fields<Entity, const engine::scene::Transform&, const sim::MoveIntent*, net::NetPose*>;
  Entity entity;
  const engine::scene::Transform& transform;
  const sim::MoveIntent* intent;
  engine::ecs::Mut<net::NetPose> pose;
};

void write_poses(Query<PosedPlayer, engine::ecs::With<sim::Player>> players, Commands commands) {
  for (auto p : players) {
    const net::NetPose pose = pose_of(p.transform, p.intent);
    if (p.pose) {
      // Poses are compared after rounding, so a movement too small to change a step leaves the
      // component unwritten.
      p.pose.set_if_neq(pose);
    } else {
      // A player's first pose is added through commands; on later ticks it is updated in place.
      commands.entity(p.entity).insert(pose);
    }
  }
}

// A seated player whose class or level changed (a level gained in the match) gets the spellbook of
// its new level, as its client's own player does, so both sides cast the spells it unlocked.
struct BookOwner {
  using Fields = engine::ecs::Fields<engine::ecs::Ref<sim::ClassKind>, engine::ecs::Ref<sim::Level>, sim::SpellBook&>;
  // Ref carries the change mark along with the value, which follow_spellbooks needs to find the
  // players to update.
  engine::ecs::Ref<sim::ClassKind> class_kind;
  engine::ecs::Ref<sim::Level> level;
  engine::ecs::Mut<sim::SpellBook> book;
};

void follow_spellbooks(Res<ServerContent> content,
                       Query<BookOwner, engine::ecs::With<sim::Player>, engine::ecs::Without<sim::Bot>> owners) {
  // Bots are left out by the query, so their books are not touched here. The book is rebuilt only
  // after a change of class or level and written only if it differs.
  for (auto o : owners)
    if (o.class_kind.is_changed() || o.level.is_changed())
      o.book.set_if_neq(data::spellbook_for(content->content.classes, *o.class_kind, o.level->value));
}

void send_match_state(engine::ecs::Local<std::uint64_t> ticks, Res<sim::MatchState> state,
                      Res<sim::ActiveTeams> teams, MessageSender<net::MatchStateMsg> sender) {
  // The counter is raised after the test, so the first run sends at once and the next sends come
  // at ticks 30, 60 and so on.
  if ((*ticks)++ % kMatchStateEveryTicks == 0)
    sender.send_to_all<net::StateChannel>(net::MatchStateMsg::of(*state, *teams));
}

}  // namespace

net::JoinRefused version_refusal(const net::ClientHello& hello) {
  // The server's version comes first, then the client's. The client's text has a length of its own
  // choosing, so it is bounded before it is sent back.
  return net::JoinRefused::VersionMismatch{std::string(net::kClientVersion),
                                           net::bounded_bytes(hello.client_version, net::kServerTextBytes)};
}

// The caller makes sure that the client has no player yet: a second call would replace the link in
// seats and leave the earlier player in the world without one.
Entity seat_player(Commands& commands, Seats& seats, const data::GameContent& content, std::uint64_t client,
                   sim::PlayerSpawn spawn) {
  // Set from the content here, so whatever the caller put in this field is overwritten.
  spawn.power_regen = content.power_regen_of(spawn.class_kind);
  // Naming the client as owner is what the audiences set in build depend on: the owner gets
  // transform and velocity, the others get the pose.
  auto seated = sim::spawn_player(commands, spawn)
                    .insert(engine::netcode::Replicate{client, engine::netcode::ReplicateRole::Interpolated})
                    .insert(engine::netcode::InputState<net::PlayerInput>{});
  // The spells its client casts: the class's book at its level, as the client's own player has it.
  // Without the class in the content the rules cast their one fallback spell, as the client does.
  sim::SpellBook book = data::spellbook_for(content.classes, spawn.class_kind, spawn.level);
  // A filled book implies that the class is in the content, which is why find_class is
  // dereferenced here without a test.
  if (!book.spells.empty()) {
    seated.insert(data::equipped_from(content.find_class(spawn.class_kind)->spells.front()));
    seated.insert(std::move(book));
  }
  const Entity player = seated.id();
  // Recorded at once, although the spawn itself is only queued, so a later hello from this client
  // already finds its seat.
  seats.by_client[client] = player;
  spdlog::info("net: client {} plays {} {} level {}", client, sim::name_of(spawn.team), sim::name_of(spawn.class_kind),
               spawn.level);
  return player;
}

sim::PlayerSpawn bot_spawn(const sim::MapDef& map, sim::Team team, std::uint8_t n, const data::GameContent& content) {
  sim::PlayerSpawn spawn;
  spawn.team = team;
  // The spawn site is the fallback, kept when the map has a grid but no passable tile is found for
  // the formation spot.
  spawn.position = map.spawns[static_cast<std::uint8_t>(team)];
  const auto spot = sim::formation_spot(map, team, n);
  if (!map.grid) {
    spawn.position = spot;
  } else if (const auto snapped = sim::snap_to_passable(*map.grid, spot)) {
    spawn.position = *snapped;
  }
  // The class and level are left at the defaults of PlayerSpawn, and the regeneration follows from
  // that class.
  spawn.power_regen = content.power_regen_of(spawn.class_kind);
  return spawn;
}

Entity seat_bot(Commands& commands, const sim::PlayerSpawn& spawn) {
  return sim::bots::spawn_bot(commands, sim::bots::BotSpawn{spawn})
      .insert(engine::netcode::Replicate{std::nullopt, engine::netcode::ReplicateRole::Interpolated})
      .id();
}

void restart_match(engine::ecs::World& world, sim::MapId map, std::vector<sim::Team> teams, float time_limit,
                   std::uint64_t seed) {
  // Collected before any is removed, because despawning would change the set that the query is
  // walking through.
  std::vector<Entity> old;
  for (auto e : engine::ecs::query<Entity, engine::ecs::Or<engine::ecs::With<sim::Player>, engine::ecs::With<sim::BiasNode>,
                                                            engine::ecs::With<sim::Pool>, engine::ecs::With<sim::Projectile>>>(world))
    old.push_back(e);
  for (const Entity e : old) world.despawn(e);
  // The players these links name are gone, so connected clients count as unseated. The projectile
  // set is kept on purpose of the next send_projectiles, which finds those numbers dead and sends
  // their ends.
  world.resource<Seats>().by_client.clear();
  sim::MatchSetup setup;
  setup.map = sim::map_def(map);
  setup.seed = seed;
  // The list is copied here and moved on the next line, so the two must stay in this order.
  setup.teams = teams;
  setup.nodes = std::move(teams);
  setup.time_limit = time_limit;
  sim::setup_match(world, std::move(setup));
}

void GameServerPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  app.add_plugins(engine::netcode::NetServerPlugin{}, net::ProtocolPlugin{}, net::player_input_plugin(),
                  net::NetInputApplyPlugin{}, sim::SimPlugin{});
  // These resources must be in place before the startup system and the admission system read them.
  app.insert_resource(Config{config});
  app.insert_resource(ServerContent{config.content});
  app.init_resource<Seats>();
  // Registered even without a lobby, since admit_players holds a writer for it in either case.
  app.add_message<LobbyHello>();
  // Nothing here reads these; a lobby host takes up the lobby's, and input comes as input messages.
  engine::netcode::ignore_message<net::InputFrame>(app);
  engine::netcode::ignore_message<net::LobbyCommand>(app);
  engine::netcode::ignore_message<net::VoiceFrame>(app);
  app.add_systems(Startup, start_match);
  app.add_systems(Update, admit_players);
  // Runs ahead of the bots' decisions, so that spells unlocked by a new level are in the book
  // before the rest of the tick's rules.
  app.add_systems(FixedUpdate, engine::app::system(follow_spellbooks).before(sim::SimSet::Ai));
  // Observers react to the event itself, so they need no place in a schedule.
  app.add_observer(release_seats);
  app.add_observer(replicate_site<sim::BiasNode>);
  app.add_observer(replicate_site<sim::Pool>);
  // Other clients see a player by its pose; its transform and motion go only to the client that
  // predicts it.
  engine::netcode::set_audience<engine::scene::Transform>(app, engine::netcode::Audience::Owner);
  engine::netcode::set_audience<sim::Velocity>(app, engine::netcode::Audience::Owner);
  engine::netcode::set_audience<net::NetPose>(app, engine::netcode::Audience::Others);
  // A setting of 0 is raised to 1, which means replicating on each tick.
  app.insert_resource(engine::netcode::ReplicationRate{std::max(config.replicate_every_ticks, 1u), std::nullopt});
  // These systems run in the last fixed schedule, after the tick's movement and combat, and so
  // send where things ended up. No order among the four is set here.
  app.add_systems(FixedLast, write_poses);
  app.add_systems(FixedLast, send_spell_cues);
  app.add_systems(FixedLast, send_projectiles);
  app.add_systems(FixedLast, send_match_state);
}

}  // namespace brindlemar::testserver
