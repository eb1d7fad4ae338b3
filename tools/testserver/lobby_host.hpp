#pragma once
// The local game server's lobby: players join by name with their hello, the leader sets the match up,
// everybody readies, loads and plays the match the game server runs, sees the results and returns to
// the lobby. Chat lines and voice frames are relayed; commands a player may not give are ignored.
// With bots filling, the server's bots take the seats the players leave empty in each playing team.
//
// No player can hold the others back: each player's lines and voice are rationed, a player whose
// queue of unacknowledged lobby events is full is dropped (what it would miss may be the next phase),
// and a match whose map some players never report loaded starts without them, and the next does not
// wait for them. What the lobby keeps of a player (its rations, a map that did not load, a kick)
// outlives its leaving for a while, found again by its client id or its address, so leaving and
// coming back gains it nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/netcode/address.hpp"
#include "engine/netcode/timeline.hpp"
#include "net/lobby_messages.hpp"
#include "tools/testserver/game_server.hpp"

namespace brindlemar::testserver {

struct LobbyHostConfig {
  std::uint8_t max_players = 6;
  std::uint32_t match_secs = 60;      // a match ends after this long, or earlier when the rules end it
  std::uint16_t results_secs = 8;     // results shown before the lobby returns
  std::uint32_t countdown_ticks = 120;
  // A match whose players have not all reported the map loaded by then starts with those who have;
  // the others wait for the next. Three times the 20 s a client's render warm-up may take at most.
  std::uint16_t loading_secs = 60;
  // A kicked player may not come back for this long: two match cycles at their longest by default
  // (60 s of loading, the countdown, a 60 s match, 8 s of results: 130 s), so the lobby plays on
  // without it, while a kick made by mistake passes within minutes.
  std::uint32_t kick_secs = 300;
  // What the lobby keeps of a player who left (its rations, which refill meanwhile as they would have,
  // and whether its map loaded last time), for as long as a kick lasts.
  std::uint32_t remember_secs = 300;
};

// Lines a player may say (chat, and the renames that announce themselves) at once, and how fast the
// allowance comes back: more than a person types, far less than fills another player's queue. A
// line over it is dropped and counted, and its sender told once per run of dropped lines.
inline constexpr std::uint32_t kChatBurstLines = 10;
inline constexpr std::uint32_t kChatLinesPerSecond = 2;
// The server's ticks in a second, 60: the fixed step rounded to whole ticks.
inline constexpr std::uint32_t kTicksPerSecond =
    static_cast<std::uint32_t>((1'000'000'000 + engine::netcode::kTickNs / 2) / engine::netcode::kTickNs);
static_assert(kTicksPerSecond % kChatLinesPerSecond == 0);
inline constexpr std::uint32_t kChatTicksPerLine = kTicksPerSecond / kChatLinesPerSecond;

// One player's allowance of lines, as server ticks of credit; it starts full.
struct ChatAllowance {
  std::uint32_t credit = kChatBurstLines * kChatTicksPerLine;
  std::uint32_t at_tick = 0;
  bool told = false;  // about the run of dropped lines under way
  std::uint64_t dropped = 0;
};

// What our voice codec sends for one talker (client/voice): a packet every 20 ms of 48 kHz audio, and
// 60 bytes each, the size of every packet at its 24 kbit/s constant bitrate (silence, speech, a tone
// and noise alike).
inline constexpr std::uint32_t kCodecFramesPerSecond = 50;
inline constexpr std::uint32_t kCodecPacketBytes = 60;
// A talker's allowance is this many times that, in frames and in packet bytes a second, up to a
// second's allowance at once: the 50 packets a client sends at once after a stalled second (its
// microphone keeps one) fit four times over. Five talkers at the allowance send one player 60 kB/s
// in about 17 frames a tick, a tenth of the 8 packets of 1,200 bytes a tick a link sends, so lobby
// events and replication keep their place.
inline constexpr std::uint32_t kVoiceMargin = 4;
inline constexpr std::uint32_t kVoiceFramesPerSecond = kCodecFramesPerSecond * kVoiceMargin;
inline constexpr std::uint32_t kVoiceBytesPerSecond = kCodecFramesPerSecond * kCodecPacketBytes * kVoiceMargin;

// One talker's allowance of voice. Credit counts in frames (and bytes) times server ticks: each tick
// brings a second's allowance, a frame (a byte) costs a second of ticks, and it holds at most a
// second's allowance; it starts full.
struct VoiceAllowance {
  static constexpr std::uint64_t kFullFrames = std::uint64_t{kVoiceFramesPerSecond} * kTicksPerSecond;
  static constexpr std::uint64_t kFullBytes = std::uint64_t{kVoiceBytesPerSecond} * kTicksPerSecond;
  std::uint64_t frames = kFullFrames;
  std::uint64_t bytes = kFullBytes;
  std::uint32_t at_tick = 0;
  bool told = false;  // the log has the run of dropped frames under way
  std::uint64_t dropped = 0;
};

// A kicked player's link ends this long after its Removed went out, so the event arrives (and is sent
// again once or twice if lost) first; the game's client hangs up by itself when it reads it. A second
// is several round trips on any link the game plays over.
inline constexpr std::uint32_t kRemovedGraceTicks = kTicksPerSecond;

// What the server keeps of a player beside its row: where it plays from, its rations, and whether its
// map failed to load in the last loading it was in (the next one does not wait for it).
struct MemberRecord {
  std::optional<engine::netcode::Address> address;
  ChatAllowance chat;
  VoiceAllowance voice;
  bool missed_loading = false;
};

// A player who left, kept for a while: a player who says hello with its id or from its address takes
// its record up again, or is refused while its kick lasts.
struct Departed {
  std::uint64_t id = 0;
  MemberRecord record;
  std::optional<std::uint32_t> kicked_until;  // server tick
  std::uint32_t forget_at = 0;                // server tick
};

// The lobby as the server holds it.
struct LobbyRoom {
  LobbyHostConfig config;
  std::vector<net::LobbyPlayer> players;  // in join order
  std::map<std::uint64_t, engine::ecs::Entity> links;
  net::LobbySettings settings;
  net::LobbyPhase phase;
  std::uint32_t until_tick = 0;  // end of the countdown, the match or the results
  std::uint32_t started_tick = 0;
  bool dirty = true;  // the players need a new snapshot
  std::vector<net::ChatLine> announcements;  // server lines for everybody, sent with the next update
  std::map<std::uint64_t, MemberRecord> members;
  std::vector<Departed> departed;
  std::map<engine::ecs::Entity, std::uint32_t> hang_ups;  // links to end at a server tick
  std::uint32_t now = 0;  // the server's tick, for the allowances

  net::LobbyPlayer* find(std::uint64_t id);
  bool is_leader(std::uint64_t id);
};

// Applies one player's command to the room; what goes out because of it is returned.
struct CommandEffects {
  std::vector<net::ChatLine> chat;
  std::optional<std::uint64_t> kicked;
  std::optional<net::ChatLine> to_sender;  // for the player who gave the command only
};
CommandEffects apply_command(LobbyRoom& room, std::uint64_t from, const net::LobbyCommand& command);

// Needs GameServerPlugin (the same config) in the app.
struct LobbyHostPlugin {
  LobbyHostConfig config;
  GameServerConfig game;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::testserver
