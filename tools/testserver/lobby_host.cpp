/*
 * Hosts a lobby in front of the local game server: players gather, pick teams, load the map, play
 * a match, see the results and return to gathering. The LobbyRoom resource holds the shared state,
 * and host_lobby works on it in a fixed order: announcements, hellos, commands, voice, links to
 * end, phases and at last snapshots. Commands change only the room and hand back the lines and
 * kicks to carry out, so the sending stays in one place. Sending can itself remove a player whose
 * queue is full, which is why loops that send events walk copied ids. Records of players who left
 * are kept for a while, so allowances and kicks outlast a reconnect.
 */
#include "tools/testserver/lobby_host.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "core/num.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/timeline.hpp"
#include "net/lobby_registry.hpp"
#include "net/names.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/damage.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::testserver {

namespace {

using engine::ecs::Entity;
using engine::ecs::World;
using engine::netcode::MessageReceiver;
using engine::netcode::MessageSender;
using engine::netcode::RemoteClient;
namespace phase = net::lobby_phase;

// Counted in bytes after trimming, so a text of multi-byte characters holds fewer characters than
// this.
constexpr std::size_t kMaxChatBytes = 200;

// Bit t stands for team t, and bits above the third are ignored: 0b101 gives teams 0 and 2, in
// rising order.
std::vector<sim::Team> teams_of(std::uint8_t bits) {
  std::vector<sim::Team> out;
  for (std::uint8_t t = 0; t < 3; ++t)
    if (bits & (1u << t)) out.push_back(static_cast<sim::Team>(t));
  return out;
}

// Counts the asking player too when it is already in the team. Players without a team match no
// number, so they are not counted.
std::size_t team_count(const LobbyRoom& room, std::uint8_t team) {
  return static_cast<std::size_t>(std::count_if(room.players.begin(), room.players.end(),
                                                [&](const net::LobbyPlayer& p) { return p.team == team; }));
}

// Round robin over the playing teams, in the given order.
void balance(LobbyRoom& room, std::vector<net::LobbyPlayer*> order) {
  // The position in the order decides the team: five players over two teams become three and two.
  // The early return keeps the modulo below from dividing by zero.
  const auto teams = teams_of(room.settings.teams);
  if (teams.empty()) return;
  for (std::size_t i = 0; i < order.size(); ++i) order[i]->team = static_cast<std::uint8_t>(teams[i % teams.size()]);
}

// The result is a view into the caller's text and lives no longer than that text. The casts
// matter: isspace is undefined for negative char values, which bytes of non-ASCII text can be.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// At most n bytes, never a cut character.
std::string cut_utf8(std::string_view s, std::size_t n) {
  // s[n] is the first byte cut away; while it is a UTF-8 continuation byte the cut would split a
  // character, so it moves back. Cutting "abc" plus a two-byte character at 4 finds the second
  // byte there, steps to 3 and returns "abc".
  if (s.size() <= n) return std::string(s);
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

std::uint32_t now_tick(World& world) {
  const auto* t = world.resource_ptr<engine::netcode::LocalTimeline>();
  return t ? t->tick : 0;
}

// "Ann", "Ann and Bob", "Ann, Bob and Cid".
std::string names_of(const std::vector<std::string>& names) {
  // None and one are handled apart: the join below needs a last name, and with a single name
  // nothing would stand before the "and".
  if (names.size() < 2) return names.empty() ? std::string() : names.front();
  return fmt::format("{} and {}", fmt::join(names.begin(), names.end() - 1, ", "), names.back());
}

// No sender id and an empty name mark the line as the server's own.
void server_line(std::vector<net::ChatLine>& out, std::string text) {
  out.push_back(net::ChatLine{net::ChatChannel::Lobby, std::nullopt, "", std::move(text)});
}

// Takes one line's credit from the player's allowance, or drops the line and counts it; the first
// line of a run of dropped ones tells the sender.
bool take_line(LobbyRoom& room, const net::LobbyPlayer& me, CommandEffects& out) {
  // Credit is counted in ticks: each tick gives back one and a line costs kChatTicksPerLine, so
  // the rate needs no fractions.
  constexpr std::uint32_t kFull = kChatBurstLines * kChatTicksPerLine;
  ChatAllowance& a = room.members[me.id].chat;
  // Summed in 64 bits and capped before narrowing, so a long quiet stretch cannot wrap the credit
  // round to a small value.
  a.credit = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{a.credit} + (room.now - a.at_tick), kFull));
  // Moves on even when the line is then dropped, since the ticks up to now are already credited
  // and would otherwise count twice.
  a.at_tick = room.now;
  if (a.credit == kFull) a.told = false;  // quiet for a while: a later flood is a new run
  // If a line cost 15 ticks, a credit of 20 would pay for one line and leave 5, and the next would
  // pass ten ticks later.
  if (a.credit >= kChatTicksPerLine) {
    a.credit -= kChatTicksPerLine;
    return true;
  }
  ++a.dropped;
  // Stays set until the credit is full again, so a sender who keeps just above the rate gets one
  // notice instead of one for each dropped line.
  if (!a.told) {
    a.told = true;
    spdlog::warn("lobby: {} (client {}) sends lines too fast; dropping those beyond {} at once or {} a second",
                 me.name, me.id, kChatBurstLines, kChatLinesPerSecond);
    out.to_sender = net::ChatLine{net::ChatChannel::Lobby, std::nullopt, "",
                                  fmt::format("You are sending lines too fast: lines beyond {} at once or {} a "
                                              "second are dropped",
                                              kChatBurstLines, kChatLinesPerSecond)};
  }
  return false;
}

// Takes a frame of `bytes` packet bytes from the talker's allowance, or drops it and counts it; the
// first frame of a run of dropped ones is logged.
bool take_voice(LobbyRoom& room, const net::LobbyPlayer& talker, std::size_t bytes) {
  // Two budgets run side by side, in units of 1/kTicksPerSecond of a frame or a byte. A tick adds
  // the per-second rate and a frame costs kTicksPerSecond: at 60 ticks and 50 frames a second, six
  // ticks add 300 units, which pay for five frames. Integers keep this exact.
  VoiceAllowance& a = room.members[talker.id].voice;
  const std::uint64_t ticks = room.now - a.at_tick;
  a.frames = std::min(a.frames + ticks * kVoiceFramesPerSecond, VoiceAllowance::kFullFrames);
  a.bytes = std::min(a.bytes + ticks * kVoiceBytesPerSecond, VoiceAllowance::kFullBytes);
  a.at_tick = room.now;
  // Both budgets must have refilled before a later drop counts as a new run and is logged again.
  if (a.frames == VoiceAllowance::kFullFrames && a.bytes == VoiceAllowance::kFullBytes) a.told = false;
  const std::uint64_t frame_cost = kTicksPerSecond;
  const std::uint64_t byte_cost = std::uint64_t{bytes} * kTicksPerSecond;
  // Both budgets are checked before either is charged, so a dropped frame costs nothing.
  if (a.frames >= frame_cost && a.bytes >= byte_cost) {
    a.frames -= frame_cost;
    a.bytes -= byte_cost;
    return true;
  }
  ++a.dropped;
  if (!a.told) {
    a.told = true;
    spdlog::warn("lobby: {} (client {}) sends voice too fast; dropping frames beyond {} a second or {} bytes a second",
                 talker.name, talker.id, kVoiceFramesPerSecond, kVoiceBytesPerSecond);
  }
  return false;
}

}  // namespace

// The pointer leads into the players vector, so it is good only until someone joins or leaves.
net::LobbyPlayer* LobbyRoom::find(std::uint64_t id) {
  for (auto& p : players)
    if (p.id == id) return &p;
  return nullptr;
}

bool LobbyRoom::is_leader(std::uint64_t id) {
  const auto* p = find(id);
  return p && p->leader;
}

// Applies one command to the room without touching the world; what has to be sent, and whom to
// kick, comes back in the effects. A sender who is not in the room, such as one refused or removed
// earlier in the same batch, changes nothing.
CommandEffects apply_command(LobbyRoom& room, std::uint64_t from, const net::LobbyCommand& command) {
  CommandEffects out;
  net::LobbyPlayer* me = room.find(from);
  if (!me) return out;
  const bool gathering = std::holds_alternative<phase::Lobby>(room.phase);
  const bool leads = me->leader;
  using C = net::LobbyCommand;
  // Leaving the visitor early means nothing changed that a snapshot shows; reaching its end marks
  // the room dirty and sends a snapshot to each player. A new branch has to keep to this.
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::Rename>) {
          const std::string name = net::sanitize_name(c.name);
          // The allowance is asked last, so an invalid or unchanged name costs no credit. A real
          // rename pays like a chat line because it is announced to the whole room.
          if (!net::name_is_valid(name) || name == me->name || !take_line(room, *me, out)) return;
          // Built before the assignment below, while the old name is still there.
          server_line(out.chat, me->name + " is now " + name);
          me->name = name;
        } else if constexpr (std::is_same_v<T, C::Chat>) {
          const std::string text = cut_utf8(trimmed(c.text), kMaxChatBytes);
          // Text that is empty after trimming is dropped before it costs credit.
          if (!text.empty() && take_line(room, *me, out))
            out.chat.push_back(net::ChatLine{net::ChatChannel::Lobby, from, me->name, text});
          // Chat lines travel as events of their own and are not in the snapshot, so the room is
          // not marked changed.
          return;
        } else if constexpr (std::is_same_v<T, C::SetTeam>) {
          if (!gathering) return;
          // The range check comes first so that the shift stays within the three team bits. An
          // empty choice leaves the team and passes without these checks.
          if (c.team && (*c.team > 2 || !(room.settings.teams & (1u << *c.team)) ||
                         team_count(room, *c.team) >= room.settings.team_size))
            return;
          me->team = c.team;
          // Being ready was said for the old team; the match starts by itself once everybody is
          // ready, so a change of team takes it back.
          me->ready = false;
        } else if constexpr (std::is_same_v<T, C::SetClass>) {
          // Unlike the team, the class may change in any phase. The number is cast to
          // sim::ClassKind when the player is seated, so nothing above 3 may get in.
          if (c.class_kind > 3) return;
          me->class_kind = c.class_kind;
        } else if constexpr (std::is_same_v<T, C::SetLevel>) {
          // Under a fixed rule the level belongs to the settings. Otherwise it is held within the
          // limit: asking for 40 under a limit of 20 gives 20.
          if (room.settings.level_rule.kind != net::LevelRule::Kind::UpTo) return;
          me->level = std::clamp<std::uint8_t>(c.level, 1, room.settings.level_rule.level);
        } else if constexpr (std::is_same_v<T, C::SetSettings>) {
          if (!leads || !gathering) return;
          net::LobbySettings s = c.settings;
          // The checks stand before any assignment, so refused settings leave the room untouched.
          // A match needs at least two of the three teams.
          if (s.mode > 1 || s.map >= std::size(sim::kMapIds) || teams_of(s.teams).size() < 2) return;
          // At least 1, because the clamps of player levels use this as their upper bound and
          // std::clamp needs it no lower than their lower bound.
          s.level_rule.level = std::clamp<std::uint8_t>(s.level_rule.level, 1, 30);
          s.team_size = std::clamp<std::uint8_t>(s.team_size, 1, 8);
          room.settings = s;
          // The players are fitted to the new settings: going from teams 0b011 to 0b101 leaves
          // those of team 1 without a team. Everybody has to get ready again, so no match starts
          // on settings a player had not seen.
          for (auto& p : room.players) {
            if (p.team && !(s.teams & (1u << *p.team))) p.team.reset();
            p.level = s.level_rule.kind == net::LevelRule::Kind::Fixed ? s.level_rule.level
                                                                      : std::clamp<std::uint8_t>(p.level, 1, s.level_rule.level);
            p.ready = false;
          }
        } else if constexpr (std::is_same_v<T, C::HandOverLeader>) {
          net::LobbyPlayer* to = room.find(c.player);
          // Refuses an unknown player and the leader itself; past this check the two flags change
          // together, so the room keeps a single leader.
          if (!leads || !to || to == me) return;
          me->leader = false;
          to->leader = true;
          server_line(out.chat, to->name + " leads the lobby");
        } else if constexpr (std::is_same_v<T, C::Kick>) {
          if (!leads || c.player == from || !room.find(c.player)) return;
          // Only noted here: the removal needs the player's link and the world, so take_commands
          // does it after sending this command's lines.
          out.kicked = c.player;
        } else if constexpr (std::is_same_v<T, C::SetReady>) {
          if (!gathering) return;
          me->ready = c.ready;
        } else if constexpr (std::is_same_v<T, C::AutoBalance> || std::is_same_v<T, C::Shuffle>) {
          if (!leads || !gathering) return;
          std::vector<net::LobbyPlayer*> order;
          // Players stand in the order they joined, which is the order a plain balance deals them
          // out in.
          for (auto& p : room.players) order.push_back(&p);
          if constexpr (std::is_same_v<T, C::Shuffle>) {
            std::mt19937_64 rng(room.players.size() * 7919 + room.started_tick);
            std::shuffle(order.begin(), order.end(), rng);
          }
          balance(room, std::move(order));
        } else if constexpr (std::is_same_v<T, C::MapLoaded>) {
          auto* loading = std::get_if<phase::Loading>(&room.phase);
          if (!loading) {
            // Late, while it sits out the match that did not wait for it: its map loads, only slowly,
            // so the next loading waits for it again.
            if (me->waiting && !gathering) room.members[from].missed_loading = false;
            return;
          }
          // A repeated report is ignored, so the list holds each player once and causes no further
          // snapshots.
          if (std::find(loading->loaded.begin(), loading->loaded.end(), from) != loading->loaded.end()) return;
          loading->loaded.push_back(from);
        } else {
          // A new kind of command fails to compile here until it gets a branch of its own.
          static_assert(std::is_same_v<T, C::Speaking>);
          // Without this, a client repeating the same state would cause a snapshot to everybody
          // each time.
          if (me->speaking == c.speaking) return;
          me->speaking = c.speaking;
        }
        room.dirty = true;
      },
      command.value);
  return out;
}

namespace {

// Empty when the link has no client or no server runs; such a player can then be recognised by its
// id only.
std::optional<engine::netcode::Address> address_of(World& world, Entity link) {
  const auto* client = world.get<RemoteClient>(link);
  const auto* server = world.resource_ptr<engine::netcode::NetServer>();
  if (!client || !server || !server->server) return std::nullopt;
  return server->server->client_address(client->slot);
}

void forget_old(LobbyRoom& room) {
  std::erase_if(room.departed, [&](const Departed& d) { return d.forget_at <= room.now; });
}

// The record of a player who left and says hello again, by its id first, else by its address.
std::vector<Departed>::iterator departed_as(LobbyRoom& room, std::uint64_t id,
                                            const std::optional<engine::netcode::Address>& address) {
  // The caller gets end() when nothing matches. The id wins over the address because several
  // players may share one address.
  const auto by_id = std::find_if(room.departed.begin(), room.departed.end(), [&](const Departed& d) { return d.id == id; });
  if (by_id != room.departed.end() || !address) return by_id;
  return std::find_if(room.departed.begin(), room.departed.end(),
                      [&](const Departed& d) { return d.record.address == address; });
}

// The end of a kick that keeps this id or address out, if one does.
std::optional<std::uint32_t> kicked_until(const LobbyRoom& room, std::uint64_t id,
                                          const std::optional<engine::netcode::Address>& address) {
  // Several records may match, and the latest end counts: ends at ticks 500 and 800 keep the
  // player out until 800. A record can outlive its kick, hence the comparison with the present
  // tick.
  std::optional<std::uint32_t> until;
  for (const Departed& d : room.departed)
    if (d.kicked_until && *d.kicked_until > room.now && (d.id == id || (address && d.record.address == address)))
      until = std::max(until.value_or(0), *d.kicked_until);
  return until;
}

// The player leaves the room; what the room knows of it is kept for a while, with the kick's end when
// it was kicked.
void remove_player(LobbyRoom& room, std::uint64_t id, std::optional<std::uint32_t> kicked_until = std::nullopt) {
  // An id that is not in the room is ignored. That makes a second removal harmless, as when a
  // kicked player's link ends later and leave_lobby runs for it.
  const auto it = std::find_if(room.players.begin(), room.players.end(), [&](const auto& p) { return p.id == id; });
  if (it == room.players.end()) return;
  // Read now, because erasing the player below invalidates the iterator.
  const bool led = it->leader;
  server_line(room.announcements, it->name + " left");
  MemberRecord record;
  if (const auto m = room.members.find(id); m != room.members.end()) {
    record = std::move(m->second);
    room.members.erase(m);
  }
  if (record.chat.dropped > 0) spdlog::info("lobby: dropped {} lines of {} (client {})", record.chat.dropped, it->name, id);
  if (record.voice.dropped > 0)
    spdlog::info("lobby: dropped {} voice frames of {} (client {})", record.voice.dropped, it->name, id);
  // Already logged above, so a returning player starts counting from zero. Its credit and the mark
  // of having been told stay, so leaving and coming back does not refill an allowance.
  record.chat.dropped = 0;
  record.voice.dropped = 0;
  forget_old(room);
  // The record must last at least as long as the kick it carries: with 60 s of remembering and a
  // kick of 300 s it is kept for 300 s.
  const std::uint32_t kept = std::max(room.config.remember_secs, kicked_until ? room.config.kick_secs : 0u);
  room.departed.push_back(Departed{id, std::move(record), kicked_until, room.now + kept * kTicksPerSecond});
  room.players.erase(it);
  room.links.erase(id);
  // Erasing keeps the order of joining, so the lead passes to the player who has been here
  // longest.
  if (led && !room.players.empty()) room.players.front().leader = true;
  room.dirty = true;
}

// Queues an event for one player. A player whose queue of unacknowledged events is full would miss
// it, perhaps the one that moves the lobby on, and be left behind for good: it is dropped instead.
void send_event(World& world, LobbyRoom& room, std::uint64_t id, const net::LobbyEvent& event) {
  // An id without a link is skipped silently. Callers rely on it when they walk copied ids and a
  // player has been dropped in the meantime.
  const auto link = room.links.find(id);
  if (link == room.links.end()) return;
  const auto sent = MessageSender<net::LobbyEvent>(world).send<net::LobbyChannel>(link->second, event);
  if (sent != engine::netcode::SendResult::QueueFull) return;
  const auto* p = room.find(id);
  const auto* l = engine::netcode::link_of(world, link->second);
  spdlog::warn("lobby: dropping {} (client {}): its queue of lobby events is full ({} unacknowledged)",
               p ? p->name : std::string("?"), id, l ? l->unacked_messages() : 0);
  // The link ends through the Disconnect component, while the player leaves the room at once; when
  // leave_lobby hears of the link later, it finds nobody to remove.
  world.insert(link->second, engine::netcode::Disconnect{});
  remove_player(room, id);
}

template <typename Ids>
void send_each(World& world, LobbyRoom& room, const Ids& ids, const net::LobbyEvent& event) {
  for (const std::uint64_t id : ids) send_event(world, room, id, event);
}

void broadcast(World& world, LobbyRoom& room, const net::LobbyEvent& event) {
  // The ids are copied because send_event may erase from room.links, which would break a loop
  // running over the map itself.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, link] : room.links) ids.push_back(id);
  send_each(world, room, ids, event);
}

// A player dropped on the way marks the room changed again: the rest hear of it next frame.
void send_snapshots(World& world, LobbyRoom& room) {
  if (!room.dirty) return;
  // Cleared before the sends; clearing it afterwards would wipe out the mark set by a player
  // dropped among them.
  room.dirty = false;
  std::vector<std::uint64_t> ids;
  for (const auto& [id, link] : room.links) ids.push_back(id);
  for (const std::uint64_t id : ids) {
    // Built anew for each player: the receiver's own id differs, and an earlier send may have
    // changed the room.
    net::LobbySnapshot s;
    s.you = id;
    s.players = room.players;
    s.settings = room.settings;
    s.phase = room.phase;
    s.max_players = room.config.max_players;
    s.server_version = std::string(net::kClientVersion);
    send_event(world, room, id, s);
  }
}

void take_hellos(World& world, LobbyRoom& room) {
  // Copied out and the buffer cleared, so a hello is dealt with once.
  std::vector<LobbyHello> hellos;
  auto& buffer = world.resource<engine::ecs::Messages<LobbyHello>>();
  for (const LobbyHello& h : buffer.since(world.resource<engine::ecs::Messages<LobbyHello>>().oldest_seq()))
    hellos.push_back(h);
  buffer.clear();
  MessageSender<net::JoinRefused> refusals(world);
  std::vector<net::ChatLine> lines;
  forget_old(room);
  for (const LobbyHello& h : hellos) {
    // A repeated hello of someone already in the room gets no answer and changes nothing.
    if (room.find(h.client)) continue;
    if (net::is_other_version(h.hello)) {
      refusals.send<net::StateChannel>(h.link, version_refusal(h.hello));
      continue;
    }
    const auto address = address_of(world, h.link);
    // Told as the kick told it, before a full lobby would be: the game's client shows the removal.
    if (const auto until = kicked_until(room, h.client, address)) {
      // The remaining time is rounded up to whole seconds: at 60 ticks a second, 61 ticks left are
      // logged as 2 s, and a running kick never shows 0.
      spdlog::info("lobby: refusing client {}: kicked, for {} s more", h.client,
                   (*until - room.now + kTicksPerSecond - 1) / kTicksPerSecond);
      // Sent directly to the link, since this client is not in room.links and send_event would
      // skip it.
      MessageSender<net::LobbyEvent>(world).send<net::LobbyChannel>(h.link, net::LobbyEvent::Removed{});
      // try_emplace keeps the first end time, so repeating the hello does not put off the end of
      // the link.
      room.hang_ups.try_emplace(h.link, room.now + kRemovedGraceTicks);
      continue;
    }
    // Players who wait for the next match take up places too.
    if (room.players.size() >= room.config.max_players) {
      refusals.send<net::StateChannel>(h.link, net::JoinRefused::LobbyFull{room.config.max_players});
      continue;
    }
    // A bad name does not refuse the join; the player gets the fallback name instead.
    std::string name = net::sanitize_name(h.hello.name);
    if (!net::name_is_valid(name)) name = std::string(net::kFallbackName);
    net::LobbyPlayer p;
    p.id = h.client;
    p.name = name;
    p.class_kind = h.hello.class_kind < 4 ? h.hello.class_kind : 0;
    p.level = room.settings.level_rule.kind == net::LevelRule::Kind::Fixed
                  ? room.settings.level_rule.level
                  : std::clamp<std::uint8_t>(h.hello.level, 1, room.settings.level_rule.level);
    // The first into an empty room leads. With the handover in remove_player this gives a room
    // with players a leader.
    p.leader = room.players.empty();
    // Whoever comes while a match is loading, running or showing its results sits out until
    // back_to_lobby.
    p.waiting = !std::holds_alternative<phase::Lobby>(room.phase);
    room.players.push_back(p);
    room.links[h.client] = h.link;
    MemberRecord record;
    // A returning player gets its old record back, with its allowances and whether it missed the
    // last loading. The stored copy is erased so it cannot be handed out twice.
    if (const auto back = departed_as(room, h.client, address); back != room.departed.end()) {
      record = std::move(back->record);
      room.departed.erase(back);
    }
    record.address = address;
    room.members[h.client] = std::move(record);
    room.dirty = true;
    spdlog::info("lobby: {} joined as {}", h.client, name);
    server_line(lines, name + " joined");
  }
  // Sent after the whole batch is in, so those who joined together also see each other's lines.
  for (const auto& line : lines) broadcast(world, room, line);
}

// A client's link and what came in on it of one message.
template <typename M>
struct Inbound {
  using Fields = engine::ecs::Fields<const RemoteClient&, MessageReceiver<M>&>;
  const RemoteClient& client;
  engine::ecs::Mut<MessageReceiver<M>> receiver;
};

// The player is told, leaves the room and may not come back for the kick's time; its link ends a
// little later, so the removal reaches it first.
void kick(World& world, LobbyRoom& room, std::uint64_t id) {
  const auto link = room.links.find(id);
  if (link == room.links.end()) return;
  // Copied because remove_player erases the map entry, while the link is still needed to end it
  // later.
  const Entity e = link->second;
  // Goes out while the player is still in room.links; after remove_player the event would find no
  // link.
  send_event(world, room, id, net::LobbyEvent::Removed{});
  const auto* p = room.find(id);
  if (!p) return;  // dropped on the way: its queue was full
  spdlog::info("lobby: {} (client {}) kicked for {} s", p->name, id, room.config.kick_secs);
  remove_player(room, id, room.now + room.config.kick_secs * kTicksPerSecond);
  room.hang_ups.try_emplace(e, room.now + kRemovedGraceTicks);
}

// Ends the links whose time came; a client that hung up by itself is gone already.
void hang_up(World& world, LobbyRoom& room) {
  for (auto it = room.hang_ups.begin(); it != room.hang_ups.end();) {
    if (it->second > room.now) {
      ++it;
      continue;
    }
    // The entity may be gone, no longer a client's, or disconnected already; only a link still up
    // is told to end. The entry is erased in either case.
    if (world.exists(it->first) && world.has<RemoteClient>(it->first) && !world.has<engine::netcode::Disconnected>(it->first))
      world.insert(it->first, engine::netcode::Disconnect{});
    it = room.hang_ups.erase(it);
  }
}

void take_commands(World& world, LobbyRoom& room) {
  // Gathered first, because carrying out a command can insert components on the links the query is
  // walking.
  std::vector<std::pair<std::uint64_t, net::LobbyCommand>> commands;
  for (auto in : engine::ecs::query<Inbound<net::LobbyCommand>>(world)) {
    const std::uint64_t from = in.client.id;
    in.receiver->drain([&](net::LobbyCommand& c) { commands.emplace_back(from, std::move(c)); });
  }
  for (auto& [from, command] : commands) {
    const CommandEffects effects = apply_command(room, from, command);
    // The kick comes last, so the player concerned still gets the lines of this command.
    if (effects.to_sender) send_event(world, room, from, *effects.to_sender);
    for (const auto& line : effects.chat) broadcast(world, room, line);
    if (effects.kicked) kick(world, room, *effects.kicked);
  }
}

// Every frame from a player within its allowance goes to every other player, as theirs.
void relay_voice(World& world, LobbyRoom& room) {
  std::vector<net::VoiceFrame> frames;
  for (auto in : engine::ecs::query<Inbound<net::VoiceFrame>>(world)) {
    // The talker's id is taken from the link and not from the frame, so a client cannot speak
    // under another's id.
    const std::uint64_t talker = in.client.id;
    const net::LobbyPlayer* member = room.links.contains(talker) ? room.find(talker) : nullptr;
    // Frames of someone outside the room are drained as well and thrown away, so they do not pile
    // up in the receiver.
    in.receiver->drain([&](net::VoiceFrame& f) {
      if (member && take_voice(room, *member, f.packet.size()))
        frames.push_back(net::VoiceFrame{talker, f.seq, std::move(f.packet)});
    });
  }
  // Sent without send_event, so a listener whose voice frame cannot be queued loses that frame and
  // not its place in the lobby.
  MessageSender<net::VoiceFrame> sender(world);
  for (const auto& f : frames)
    for (const auto& [id, link] : room.links)
      if (id != f.talker) sender.send<net::VoiceChannel>(link, f);
}

// The pointers lead into room.players and are good until someone joins or leaves, so they must not
// be used after a send that may drop a player.
std::vector<net::LobbyPlayer*> playing(LobbyRoom& room) {
  std::vector<net::LobbyPlayer*> out;
  for (auto& p : room.players)
    if (p.team && !p.waiting) out.push_back(&p);
  return out;
}

// What each player did in the running match, by entity: the damage the rules credited it with
// against others (their hit reward records) and the health its spells restored.
struct Deeds {
  std::map<Entity, double> damage;
  std::map<Entity, double> heals;
};

// Hits without an attacker and on oneself do not count. Amounts that are not finite are skipped
// because a single NaN would spoil the sum for the rest of the match.
void tally_deeds(engine::ecs::MessageReader<sim::HitReward> hits,
                 engine::ecs::MessageReader<sim::HealingApplied> healed, engine::ecs::ResMut<Deeds> deeds) {
  for (const sim::HitReward& hit : hits.read())
    if (hit.attacker && *hit.attacker != hit.victim && hit.damage > 0.0f && std::isfinite(hit.damage))
      deeds->damage[*hit.attacker] += hit.damage;
  for (const sim::HealingApplied& heal : healed.read())
    if (heal.amount > 0.0f && std::isfinite(heal.amount)) deeds->heals[heal.caster] += heal.amount;
}

void fill_deeds(net::ResultRow& row, const Deeds& deeds, Entity e) {
  const auto of = [&](const std::map<Entity, double>& m) {
    const auto it = m.find(e);
    return it == m.end() ? 0u : core::sat_round<std::uint32_t>(it->second);
  };
  row.damage = of(deeds.damage);
  row.heals = of(deeds.heals);
}

struct ResultBot {
  using Fields = engine::ecs::Fields<Entity, const sim::Team&, const sim::ClassKind&, const sim::Score&>;
  Entity entity;
  const sim::Team& team;
  const sim::ClassKind& class_kind;
  const sim::Score& score;
};

// Reads scores from the players' and bots' entities, so it has to run before they are despawned
// and the seats cleared. The winner stays unset when the time ran out without one.
net::MatchResults results_of(World& world, LobbyRoom& room) {
  net::MatchResults r;
  const auto& state = world.resource<sim::MatchState>();
  if (const auto* ended = std::get_if<sim::MatchPhase::Ended>(&state.phase.value); ended && ended->winner)
    r.winner = static_cast<std::uint8_t>(*ended->winner);
  // Whole seconds, rounded down: at 60 ticks a second, 3599 ticks are 59 s.
  r.length_secs = (now_tick(world) - room.started_tick) / kTicksPerSecond;
  // Nodes held: the pools each team holds whole at the end, as the rules count them.
  const auto& held = world.resource<sim::PoolTally>().held;
  // The row holds one byte per team, so a count of 300 is sent as 255 instead of wrapping to 44.
  for (std::size_t t = 0; t < r.team_bytes.size(); ++t)
    r.team_bytes[t] = static_cast<std::uint8_t>(std::min<std::uint32_t>(held[t], 255));
  const auto& seats = world.resource<Seats>();
  const auto& deeds = world.resource<Deeds>();
  for (const net::LobbyPlayer* p : playing(room)) {
    net::ResultRow row;
    row.id = p->id;
    row.name = p->name;
    row.team = *p->team;
    row.class_kind = p->class_kind;
    if (const auto seat = seats.by_client.find(p->id); seat != seats.by_client.end()) {
      if (const auto* score = world.get<sim::Score>(seat->second)) {
        row.kills = score->kills;
        row.deaths = score->deaths;
      }
      fill_deeds(row, deeds, seat->second);
    }
    r.rows.push_back(row);
  }
  // Bots are not in the room, so they are found in the world. Their rows carry the entity's bits
  // as id and the bot flag, as they have no client id.
  for (const ResultBot bot : engine::ecs::query<ResultBot, engine::ecs::With<sim::Bot>>(world)) {
    net::ResultRow row;
    row.id = bot.entity.to_bits();
    row.name = std::string(sim::name_of(bot.class_kind));
    row.team = static_cast<std::uint8_t>(bot.team);
    row.class_kind = static_cast<std::uint8_t>(bot.class_kind);
    row.bot = true;
    row.kills = bot.score.kills;
    row.deaths = bot.score.deaths;
    fill_deeds(row, deeds, bot.entity);
    r.rows.push_back(row);
  }
  return r;
}

// With bots filling, each playing team gets bots up to the team size.
void fill_with_bots(World& world, LobbyRoom& room, engine::ecs::Commands& commands) {
  if (!room.settings.bots_fill) return;
  const auto& map = world.resource<sim::MapDef>();
  const auto& content = world.resource<ServerContent>().content;
  for (const sim::Team team : teams_of(room.settings.teams)) {
    std::size_t players = 0;
    for (const net::LobbyPlayer* p : playing(room)) players += *p->team == static_cast<std::uint8_t>(team);
    // Bots are numbered from 1 within the team, as bot_spawn expects: with a team size of 3 and
    // one player, n runs over 1 and 2 and seats bots 1 and 2. A team already full gets none.
    for (std::size_t n = players; n < room.settings.team_size; ++n)
      seat_bot(commands, bot_spawn(map, team, static_cast<std::uint8_t>(n - players + 1), content));
  }
}

// Everybody unready and nobody waiting, for the next match.
void back_to_lobby(World& world, LobbyRoom& room) {
  broadcast(world, room, net::LobbyEvent::MatchReset{});
  room.phase = phase::Lobby{};
  for (auto& p : room.players) {
    p.ready = false;
    p.waiting = false;
  }
  room.dirty = true;
}

// Takes at most one step to another phase per call. until_tick is shared by the phases: it is the
// end of loading, the start tick, the end of the match or the end of the results, and each step
// sets it for the next phase.
void run_phases(World& world, LobbyRoom& room, const GameServerConfig& game) {
  const std::uint32_t now = now_tick(world);
  if (std::holds_alternative<phase::Lobby>(room.phase)) {
    auto players = playing(room);
    // The sizes differ as soon as one player has no team or waits, so nobody is left behind by a
    // start: with three of four in teams, 3 is not 4 and the lobby goes on.
    if (players.empty() || players.size() != room.players.size() ||
        !std::all_of(players.begin(), players.end(), [](const auto* p) { return p->ready; }))
      return;
    spdlog::info("lobby: match starting on {}", sim::map_id_name(static_cast<sim::MapId>(room.settings.map)));
    // The world is set up for the new map before anyone loads, so the spawn sites read at the end
    // of the countdown are those of this match.
    restart_match(world, static_cast<sim::MapId>(room.settings.map), teams_of(room.settings.teams),
                  static_cast<float>(room.config.match_secs), game.seed);
    room.phase = phase::Loading{{}, room.config.loading_secs};
    room.until_tick = now + room.config.loading_secs * kTicksPerSecond;
    broadcast(world, room, net::LobbyEvent::MatchStarting{room.settings, 0});
    room.dirty = true;
  } else if (auto* loading = std::get_if<phase::Loading>(&room.phase)) {
    // Reads through a pointer into room.phase, so it must not be called once the phase has been
    // replaced below.
    const auto loaded = [&](const net::LobbyPlayer* p) {
      return std::find(loading->loaded.begin(), loading->loaded.end(), p->id) != loading->loaded.end();
    };
    auto players = playing(room);
    // The loading waits for the players whose map loaded last time (for all when none did): one whose
    // map never loads costs at most one match the limit.
    std::vector<net::LobbyPlayer*> awaited;
    for (auto* p : players)
      if (!room.members[p->id].missed_loading) awaited.push_back(p);
    if (awaited.empty()) awaited = players;
    const bool ready = std::all_of(awaited.begin(), awaited.end(), loaded);
    // Goes on when the awaited players have loaded or the limit has passed, whichever is first.
    if (!ready && now < room.until_tick) return;
    // Those who loaded play; the others are marked waiting, so they sit this match out and are not
    // seated, and the next loading does not wait for them.
    std::vector<std::string> late;
    for (auto* p : players) {
      // Written afresh for each player of this loading: one who made it this time is awaited again
      // next time.
      room.members[p->id].missed_loading = !loaded(p);
      if (loaded(p)) continue;
      p->waiting = true;
      late.push_back(p->name);
    }
    if (!late.empty()) {
      room.dirty = true;
      // The late ones were just marked waiting, so playing() now gives only those who loaded.
      // Going back clears that mark but not missed_loading; as nobody is then free of it, the next
      // loading awaits everybody.
      if (playing(room).empty()) {
        spdlog::info("lobby: nobody loaded the map in {} s; back to the lobby", room.config.loading_secs);
        server_line(room.announcements, fmt::format("Nobody loaded the map in {} s", room.config.loading_secs));
        back_to_lobby(world, room);
        return;
      }
      const std::string names = names_of(late);
      const char* sit = late.size() == 1 ? "sits" : "sit";
      // Ready with someone late means that the late ones were not awaited, so they missed the last
      // loading too; otherwise the limit ran out.
      if (ready) {
        spdlog::info("lobby: starting without {}: the map did not load last time, and the others have loaded", names);
        server_line(room.announcements,
                    fmt::format("{} {} this match out: the map did not load last time, and the others have loaded", names, sit));
      } else {
        spdlog::info("lobby: starting without {}: the map did not load in {} s", names, room.config.loading_secs);
        server_line(room.announcements, fmt::format("{} did not load the map in {} s and {} this match out", names,
                                                    room.config.loading_secs, sit));
      }
    }
    // The same tick goes into the phase and into the event, so clients and server begin the match
    // together.
    room.until_tick = now + room.config.countdown_ticks;
    room.phase = phase::Countdown{room.until_tick};
    // Only those who play: a player who waits keeps loading, and the start tick would begin it.
    std::vector<std::uint64_t> ids;
    for (const auto* p : playing(room)) ids.push_back(p->id);
    send_each(world, room, ids, net::LobbyEvent::StartTick{room.until_tick});
    room.dirty = true;
  } else if (std::holds_alternative<phase::Countdown>(room.phase)) {
    if (now < room.until_tick) return;
    engine::ecs::Commands commands(world, world.commands());
    auto& seats = world.resource<Seats>();
    const auto& map = world.resource<sim::MapDef>();
    for (const auto* p : playing(room)) {
      sim::PlayerSpawn spawn;
      spawn.team = static_cast<sim::Team>(*p->team);
      spawn.class_kind = static_cast<sim::ClassKind>(p->class_kind);
      spawn.level = std::clamp<std::uint8_t>(p->level, 1, 30);
      spawn.position = map.spawns[*p->team];
      seat_player(commands, seats, world.resource<ServerContent>().content, p->id, spawn);
    }
    fill_with_bots(world, room, commands);
    // The queued seats and bots are put into the world now, before the match clock is reset and
    // the phase moves on.
    world.flush();
    // Cleared here and not at the end of a match, so nothing credited before the start counts for
    // the new one.
    world.resource<Deeds>() = Deeds{};
    // The rules' clock runs from the start tick: loading and the countdown are no match time.
    auto state = world.resource_mut<sim::MatchState>();
    *state = sim::MatchState{sim::MatchPhase{}, 0.0f, state.read().limit};
    room.started_tick = now;
    room.until_tick = now + room.config.match_secs * kTicksPerSecond;
    room.phase = phase::InMatch{static_cast<std::uint16_t>(room.config.match_secs)};
    room.dirty = true;
  } else if (std::holds_alternative<phase::InMatch>(room.phase)) {
    if (now < room.until_tick && !world.resource<sim::MatchState>().ended()) return;
    // Taken before the despawning below, which removes the scores it reads.
    const net::MatchResults results = results_of(world, room);
    spdlog::info("lobby: match over after {} s", results.length_secs);
    // The seated players and the bots.
    std::vector<Entity> seated;
    for (auto e : engine::ecs::query<Entity, engine::ecs::With<sim::Player>>(world)) seated.push_back(e);
    for (const Entity e : seated) world.despawn(e);
    world.resource<Seats>().by_client.clear();
    broadcast(world, room, results);
    room.until_tick = now + room.config.results_secs * kTicksPerSecond;
    room.phase = phase::Results{room.config.results_secs};
    room.dirty = true;
  } else if (std::holds_alternative<phase::Results>(room.phase)) {
    if (now < room.until_tick) return;
    back_to_lobby(world, room);
  }
}

struct HostGame {
  GameServerConfig game;
};

// The order matters: the tick is set first because allowances, kicks and ends of links are
// measured against it, hellos come before commands so a newcomer's first command already counts,
// and snapshots come last so they carry the changes of the whole update.
void host_lobby(World& world) {
  auto& room = world.resource<LobbyRoom>();
  room.now = now_tick(world);
  // The list is emptied before sending. A player dropped by one of these sends adds a line saying
  // it left, which then waits for the next update instead of growing the list being walked.
  for (const auto& line : std::exchange(room.announcements, {})) broadcast(world, room, line);
  take_hellos(world, room);
  take_commands(world, room);
  relay_voice(world, room);
  hang_up(world, room);
  run_phases(world, room, world.resource<HostGame>().game);
  send_snapshots(world, room);
}

// Covers clients that go away by themselves. For one already removed by a kick or a full queue,
// remove_player finds nobody and does nothing.
void leave_lobby(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                 engine::ecs::Query<const RemoteClient&> clients, engine::ecs::ResMut<LobbyRoom> room) {
  if (const auto* client = clients.get(trigger.entity())) remove_player(*room, client->id);
}

}  // namespace

void LobbyHostPlugin::build(engine::app::App& app) const {
  LobbyRoom room;
  room.config = config;
  room.settings.map = static_cast<std::uint8_t>(game.map);
  room.settings.level_rule = {net::LevelRule::Kind::UpTo, 30};
  room.settings.team_size = game.players_per_team;
  room.settings.teams = 0;
  // Builds the mask that teams_of reads: teams 0 and 2 give 0b101, that is 5.
  for (const sim::Team t : game.teams) room.settings.teams |= static_cast<std::uint8_t>(1u << static_cast<std::uint8_t>(t));
  app.insert_resource(std::move(room));
  app.insert_resource(HostGame{game});
  app.insert_resource(LobbyHosted{});
  app.init_resource<Deeds>();
  // The game server ignores what the lobby reads.
  engine::netcode::read_message<net::LobbyCommand>(app);
  engine::netcode::read_message<net::VoiceFrame>(app);
  // The tally runs before the lobby, so hits read in the update that ends a match are still in its
  // results.
  app.add_systems(engine::app::Update, engine::app::chain(tally_deeds, host_lobby));
  app.add_observer(leave_lobby);
}

}  // namespace brindlemar::testserver
