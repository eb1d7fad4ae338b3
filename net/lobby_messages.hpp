/*
 * Defines the lobby's data as plain comparable structs and then describes how each is laid out in
 * bytes. Commands and events are variants wrapped in TaggedMessage, whose codec forwards to the
 * variant's. Plain records list their members in WireFields, while the types that need a check or
 * a layout of their own have a hand-written MessageField. The order of the alternatives and of the
 * listed members is the wire format, so reordering either breaks the exchange with a peer built
 * before the change. A failed read is noted in the reader, and its ok() tells whether the values
 * can be used.
 */
#pragma once
// The lobby protocol's three messages and the records they carry, in the message encoding: the
// player's commands, the server's events and the relayed voice frames. Team, class and map bytes
// pass the decoder as sent; their readers check the ranges.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "net/message_encoding.hpp"

namespace brindlemar::net {

// The channel of a chat line; the client writes Lobby only and shows every line alike.
enum class ChatChannel : std::uint8_t { Lobby, Team, Whisper };

// The meaning of level depends on kind: with level 10, Fixed puts everybody at 10, while UpTo
// makes 10 the ceiling of each player's own choice. Its codec is written by hand further down so
// that an unknown kind is refused.
struct LevelRule {
  enum class Kind : std::uint8_t { Fixed, UpTo };
  Kind kind = Kind::Fixed;
  std::uint8_t level = 1;  // Fixed: everybody's level; UpTo: the highest a player may pick
  friend bool operator==(const LevelRule&, const LevelRule&) = default;
};

// Seven bytes on the wire.
struct LobbySettings {
  std::uint8_t mode = 0;  // 0 team match, 1 duel
  std::uint8_t map = 0;   // a MapId tag
  LevelRule level_rule;
  bool bots_fill = false;
  std::uint8_t team_size = 1;
  // 7 is binary 111, which takes in tags 0, 1 and 2; leaving out tag 1 would give 5.
  std::uint8_t teams = 7;  // bit per Team tag
  friend bool operator==(const LobbySettings&, const LobbySettings&) = default;
};

// Mode, map, the rule's kind and level, the bots flag, team size and team mask: 1 + 1 + 2 + 1 + 1
// + 1 = 7. Adding a field to LobbySettings changes this number.
inline constexpr std::size_t kLobbySettingsBytes = 7;
inline constexpr std::uint8_t kModeTeamMatch = 0;
inline constexpr std::uint8_t kModeDuel = 1;

void encode_settings(const LobbySettings& settings, Bytes& out);
// Any form of the rule's tag is taken; a tag past UpTo, a flag above 1 or too few bytes refuse.
std::optional<LobbySettings> decode_settings(ByteSpan bytes);

// The id identifies a player across the protocol: snapshot lookups and the sender check on chat
// lines go by it, not by the name or the row's position.
struct LobbyPlayer {
  std::uint64_t id = 0;
  std::string name;
  // Absent means no team, which is not the same as tag 0.
  std::optional<std::uint8_t> team;  // a Team tag
  std::uint8_t class_kind = 0;       // a ClassKind tag
  std::uint8_t level = 1;
  bool ready = false;
  bool leader = false;
  bool waiting = false;
  bool speaking = false;
  friend bool operator==(const LobbyPlayer&, const LobbyPlayer&) = default;
};

namespace lobby_phase {
// The phase a default-constructed snapshot is in, because it is the variant's first alternative.
struct Lobby {
  friend bool operator==(const Lobby&, const Lobby&) = default;
};
struct Loading {
  // Ids to be matched with LobbyPlayer::id, not positions in the player list.
  std::vector<std::uint64_t> loaded;  // players whose map has loaded
  std::uint16_t limit = 0;            // the server's
  friend bool operator==(const Loading&, const Loading&) = default;
};
struct Countdown {
  // A tick number, unlike the seconds that the two phases below carry.
  std::uint32_t tick = 0;
  friend bool operator==(const Countdown&, const Countdown&) = default;
};
struct InMatch {
  std::uint16_t secs_left = 0;  // 0: no end time
  friend bool operator==(const InMatch&, const InMatch&) = default;
};
struct Results {
  std::uint16_t secs_left = 0;  // until the lobby returns
  friend bool operator==(const Results&, const Results&) = default;
};
}  // namespace lobby_phase

// Alternatives in wire order.
using LobbyPhase = std::variant<lobby_phase::Lobby, lobby_phase::Loading, lobby_phase::Countdown,
                                lobby_phase::InMatch, lobby_phase::Results>;

// A plain value: copying it is the deep copy the screens keep to notice changes.
struct LobbySnapshot {
  // Has to equal the id of a row in players; the intake drops a received snapshot where it does
  // not.
  std::uint64_t you = 0;  // this client's row in players
  std::vector<LobbyPlayer> players;
  LobbySettings settings;
  LobbyPhase phase;
  std::uint8_t max_players = 0;
  std::string server_version;

  // Looked up on each call instead of being stored as a pointer, so a copied snapshot finds the
  // row in its own list. Null when no row has the id, as in a default-constructed snapshot.
  const LobbyPlayer* me() const { return find(you); }
  // A linear search in which the first match wins if an id occurs twice. The result points into
  // players, so it must not be kept past a change to that vector or the end of the snapshot.
  const LobbyPlayer* find(std::uint64_t id) const {
    for (const LobbyPlayer& p : players)
      if (p.id == id) return &p;
    return nullptr;
  }
  // Compares every field, including the speaking and ready flags and the order of the rows, so a
  // single player starting to talk already makes two snapshots differ.
  friend bool operator==(const LobbySnapshot&, const LobbySnapshot&) = default;
};

struct ChatLine {
  ChatChannel channel = ChatChannel::Lobby;
  // Test for presence, not for zero: an id of 0 still counts as a player. Presence also decides
  // which length limit the intake puts on the text.
  std::optional<std::uint64_t> from;  // absent: the server itself
  std::string name;
  std::string text;
  friend bool operator==(const ChatLine&, const ChatLine&) = default;
};

// Carries the name along with the id, so a row can be shown without finding the player in a
// snapshot.
struct ResultRow {
  std::uint64_t id = 0;
  std::string name;
  std::uint8_t team = 0;        // a Team tag
  std::uint8_t class_kind = 0;  // a ClassKind tag
  bool bot = false;
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t damage = 0;
  std::uint32_t heals = 0;
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

struct MatchResults {
  std::optional<std::uint8_t> winner;  // a Team tag; absent: no team won
  std::vector<ResultRow> rows;
  // Must stay in the layout although it is unused: length_secs follows it on the wire and would
  // otherwise be read three bytes too early.
  std::array<std::uint8_t, 3> team_bytes{};  // the server's; not read here
  std::uint32_t length_secs = 0;
  friend bool operator==(const MatchResults&, const MatchResults&) = default;
};

namespace lobby_command {
struct Rename {
  std::string name;
  friend bool operator==(const Rename&, const Rename&) = default;
};
struct Chat {
  ChatChannel channel = ChatChannel::Lobby;
  std::string text;
  friend bool operator==(const Chat&, const Chat&) = default;
};
struct SetTeam {
  std::optional<std::uint8_t> team;
  friend bool operator==(const SetTeam&, const SetTeam&) = default;
};
struct SetClass {
  std::uint8_t class_kind = 0;
  friend bool operator==(const SetClass&, const SetClass&) = default;
};
struct SetLevel {
  std::uint8_t level = 1;
  friend bool operator==(const SetLevel&, const SetLevel&) = default;
};
// All the settings travel, not just the changed one. Start from the current settings and alter a
// copy; a default-constructed value would also send mode 0, map 0 and team size 1.
struct SetSettings {
  LobbySettings settings;
  friend bool operator==(const SetSettings&, const SetSettings&) = default;
};
struct HandOverLeader {
  std::uint64_t player = 0;
  friend bool operator==(const HandOverLeader&, const HandOverLeader&) = default;
};
struct Kick {
  std::uint64_t player = 0;
  friend bool operator==(const Kick&, const Kick&) = default;
};
struct SetReady {
  bool ready = false;
  friend bool operator==(const SetReady&, const SetReady&) = default;
};
// Without fields, the request is carried by the variant index alone; the same goes for Shuffle and
// MapLoaded.
struct AutoBalance {
  friend bool operator==(const AutoBalance&, const AutoBalance&) = default;
};
struct Shuffle {
  friend bool operator==(const Shuffle&, const Shuffle&) = default;
};
struct MapLoaded {
  friend bool operator==(const MapLoaded&, const MapLoaded&) = default;
};
struct Speaking {
  bool speaking = false;
  friend bool operator==(const Speaking&, const Speaking&) = default;
};
}  // namespace lobby_command

namespace lobby_event {
struct MatchStarting {
  LobbySettings settings;
  // Sent and compared like any other field, so two otherwise equal events differ if this does.
  std::uint64_t extra = 0;  // the server's
  friend bool operator==(const MatchStarting&, const MatchStarting&) = default;
};
struct StartTick {
  std::uint32_t tick = 0;
  friend bool operator==(const StartTick&, const StartTick&) = default;
};
struct MatchReset {
  friend bool operator==(const MatchReset&, const MatchReset&) = default;
};
struct Removed {
  friend bool operator==(const Removed&, const Removed&) = default;
};
}  // namespace lobby_event

// A variant message: the variant index is the tag on the wire.
template <class Tag, class... Alts>
struct TaggedMessage {
  using Value = std::variant<Alts...>;
  Value value;

  // Holds the first alternative: a default LobbyCommand is a Rename with an empty name, and a
  // default LobbyEvent is an empty snapshot.
  TaggedMessage() = default;
  // Implicit, so an alternative such as SetReady{true} can be passed where a LobbyCommand is
  // expected. The constraint removes this constructor for types the variant cannot be built from.
  template <class Variant>
    requires std::is_constructible_v<Value, Variant>
  TaggedMessage(Variant v) : value(std::move(v)) {}  // NOLINT: reads like the variant

  // Null when another alternative is held. The pointer leads into this message and ends with it,
  // or when value changes to another alternative.
  template <class Variant>
  const Variant* get_if() const {
    return std::get_if<Variant>(&value);
  }
  template <class Variant>
  bool is() const {
    return std::holds_alternative<Variant>(value);
  }
  friend bool operator==(const TaggedMessage&, const TaggedMessage&) = default;
};

// Empty labels, used only as template arguments: they keep the command and event bases distinct
// types even if their lists of alternatives were ever the same.
struct LobbyCommandTag {};
struct LobbyEventTag {};

// Client to server.
struct LobbyCommand
    : TaggedMessage<LobbyCommandTag, lobby_command::Rename, lobby_command::Chat, lobby_command::SetTeam,
                    lobby_command::SetClass, lobby_command::SetLevel, lobby_command::SetSettings,
                    lobby_command::HandOverLeader, lobby_command::Kick, lobby_command::SetReady,
                    lobby_command::AutoBalance, lobby_command::Shuffle, lobby_command::MapLoaded,
                    lobby_command::Speaking> {
  using TaggedMessage::TaggedMessage;
  using Rename = lobby_command::Rename;
  using Chat = lobby_command::Chat;
  using SetTeam = lobby_command::SetTeam;
  using SetClass = lobby_command::SetClass;
  using SetLevel = lobby_command::SetLevel;
  using SetSettings = lobby_command::SetSettings;
  using HandOverLeader = lobby_command::HandOverLeader;
  using Kick = lobby_command::Kick;
  using SetReady = lobby_command::SetReady;
  using AutoBalance = lobby_command::AutoBalance;
  using Shuffle = lobby_command::Shuffle;
  using MapLoaded = lobby_command::MapLoaded;
  using Speaking = lobby_command::Speaking;
};

// Server to client.
struct LobbyEvent : TaggedMessage<LobbyEventTag, LobbySnapshot, ChatLine, lobby_event::MatchStarting,
                                  lobby_event::StartTick, MatchResults, lobby_event::MatchReset, lobby_event::Removed> {
  using TaggedMessage::TaggedMessage;
  using Snapshot = LobbySnapshot;
  using Chat = ChatLine;
  using MatchStarting = lobby_event::MatchStarting;
  using StartTick = lobby_event::StartTick;
  using Results = MatchResults;
  using MatchReset = lobby_event::MatchReset;
  using Removed = lobby_event::Removed;
};

// Both ways. From the client talker is 0; the server puts the sender's id in its place.
struct VoiceFrame {
  std::uint64_t talker = 0;
  // Sixteen bits wide, so a count that passes 65535 starts again at 0; a plain greater-than
  // comparison goes wrong at that point.
  std::uint16_t seq = 0;
  std::vector<std::uint8_t> packet;
  friend bool operator==(const VoiceFrame&, const VoiceFrame&) = default;
};

// ---- wire forms ----

template <>
struct MessageField<ChatChannel> {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(ChatChannel c) { return engine::netcode::compact_varint_size(static_cast<std::uint64_t>(c)); }
  static void write(Writer& w, ChatChannel c) { w.compact_varint(static_cast<std::uint64_t>(c)); }
  static void read(Reader& r, ChatChannel& c) {
    const std::uint64_t tag = r.compact_varint(VarWidth::U32);
    // Tags 0 to 2 are channels and 3 or more fails the reader. The check is made on the wide
    // integer, before the cast, so a large tag cannot be cut down to a valid one.
    if (tag > static_cast<std::uint64_t>(ChatChannel::Whisper)) r.fail(DecodeError::InvalidValue);
    // ok() also covers a tag that could not be read at all; in either case c ends up as a real
    // enumerator.
    c = r.ok() ? static_cast<ChatChannel>(tag) : ChatChannel::Lobby;
  }
};

template <>
struct MessageField<LevelRule> {
  static constexpr std::size_t kMinSize = 2;
  static std::size_t size(const LevelRule& v) {
    // The added 1 is the level byte; this has to agree with what write puts out.
    return engine::netcode::compact_varint_size(static_cast<std::uint64_t>(v.kind)) + 1;
  }
  static void write(Writer& w, const LevelRule& v) {
    w.compact_varint(static_cast<std::uint64_t>(v.kind));
    w.u8(v.level);
  }
  static void read(Reader& r, LevelRule& v) {
    const std::uint64_t tag = r.compact_varint(VarWidth::U32);
    if (tag > static_cast<std::uint64_t>(LevelRule::Kind::UpTo)) r.fail(DecodeError::InvalidValue);
    // The level is taken before the kind is settled, so a missing level byte also sends the kind
    // back to Fixed. Tag 1 followed by 10 gives UpTo with level 10; tag 2 fails whatever follows
    // it.
    v.level = r.u8();
    v.kind = r.ok() ? static_cast<LevelRule::Kind>(tag) : LevelRule::Kind::Fixed;
  }
};

// No length is written, because N is part of the type: an array of three takes exactly three
// bytes. Changing N therefore changes the layout of the message around it.
template <std::size_t N>
struct MessageField<std::array<std::uint8_t, N>> {
  static constexpr std::size_t kMinSize = N;
  static std::size_t size(const std::array<std::uint8_t, N>&) { return N; }
  static void write(Writer& w, const std::array<std::uint8_t, N>& v) { w.bytes(v); }
  static void read(Reader& r, std::array<std::uint8_t, N>& v) {
    for (std::uint8_t& b : v) b = r.u8();
  }
};

// The wrapper adds no bytes of its own: a message has the same wire form as the bare variant
// inside it.
template <class Tag, class... Alts>
struct MessageField<TaggedMessage<Tag, Alts...>> {
  using Inner = MessageField<std::variant<Alts...>>;
  static constexpr std::size_t kMinSize = Inner::kMinSize;
  static std::size_t size(const TaggedMessage<Tag, Alts...>& m) { return Inner::size(m.value); }
  static void write(Writer& w, const TaggedMessage<Tag, Alts...>& m) { Inner::write(w, m.value); }
  static void read(Reader& r, TaggedMessage<Tag, Alts...>& m) { Inner::read(r, m.value); }
};
// Template matching does not look through inheritance, so the specialization for TaggedMessage is
// not chosen for a struct derived from it. This one inherits those functions, whose reference
// parameters bind to the command's base part. LobbyEvent needs the same below.
template <>
struct MessageField<LobbyCommand> : MessageField<LobbyCommand::TaggedMessage> {};
template <>
struct MessageField<LobbyEvent> : MessageField<LobbyEvent::TaggedMessage> {};

// Takes the members in wire order, which need not be the order of declaration. Both macros
// specialize a template of this namespace, so they are used inside it, and they are undefined at
// the end to keep them from including files.
#define BRINDLEMAR_WIRE(T, ...)                            \
  template <>                                              \
  struct WireFields<T> {                                   \
    static constexpr std::tuple members{__VA_ARGS__};      \
  }
#define BRINDLEMAR_WIRE_EMPTY(T)                 \
  template <>                                    \
  struct WireFields<T> {                         \
    static constexpr std::tuple<> members{};     \
  }

// When a field is added to a struct, add it to its list too: an unlisted member is not sent, and
// the receiver is left with its default.
BRINDLEMAR_WIRE(LobbySettings, &LobbySettings::mode, &LobbySettings::map, &LobbySettings::level_rule,
                &LobbySettings::bots_fill, &LobbySettings::team_size, &LobbySettings::teams);
BRINDLEMAR_WIRE(LobbyPlayer, &LobbyPlayer::id, &LobbyPlayer::name, &LobbyPlayer::team, &LobbyPlayer::class_kind,
                &LobbyPlayer::level, &LobbyPlayer::ready, &LobbyPlayer::leader, &LobbyPlayer::waiting,
                &LobbyPlayer::speaking);
BRINDLEMAR_WIRE_EMPTY(lobby_phase::Lobby);
BRINDLEMAR_WIRE(lobby_phase::Loading, &lobby_phase::Loading::loaded, &lobby_phase::Loading::limit);
BRINDLEMAR_WIRE(lobby_phase::Countdown, &lobby_phase::Countdown::tick);
BRINDLEMAR_WIRE(lobby_phase::InMatch, &lobby_phase::InMatch::secs_left);
BRINDLEMAR_WIRE(lobby_phase::Results, &lobby_phase::Results::secs_left);
BRINDLEMAR_WIRE(LobbySnapshot, &LobbySnapshot::you, &LobbySnapshot::players, &LobbySnapshot::settings,
                &LobbySnapshot::phase, &LobbySnapshot::max_players, &LobbySnapshot::server_version);
BRINDLEMAR_WIRE(ChatLine, &ChatLine::channel, &ChatLine::from, &ChatLine::name, &ChatLine::text);
BRINDLEMAR_WIRE(ResultRow, &ResultRow::id, &ResultRow::name, &ResultRow::team, &ResultRow::class_kind, &ResultRow::bot,
                &ResultRow::kills, &ResultRow::deaths, &ResultRow::damage, &ResultRow::heals);
BRINDLEMAR_WIRE(MatchResults, &MatchResults::winner, &MatchResults::rows, &MatchResults::team_bytes,
                &MatchResults::length_secs);
BRINDLEMAR_WIRE(lobby_command::Rename, &lobby_command::Rename::name);
BRINDLEMAR_WIRE(lobby_command::Chat, &lobby_command::Chat::channel, &lobby_command::Chat::text);
BRINDLEMAR_WIRE(lobby_command::SetTeam, &lobby_command::SetTeam::team);
BRINDLEMAR_WIRE(lobby_command::SetClass, &lobby_command::SetClass::class_kind);
BRINDLEMAR_WIRE(lobby_command::SetLevel, &lobby_command::SetLevel::level);
BRINDLEMAR_WIRE(lobby_command::SetSettings, &lobby_command::SetSettings::settings);
BRINDLEMAR_WIRE(lobby_command::HandOverLeader, &lobby_command::HandOverLeader::player);
BRINDLEMAR_WIRE(lobby_command::Kick, &lobby_command::Kick::player);
BRINDLEMAR_WIRE(lobby_command::SetReady, &lobby_command::SetReady::ready);
BRINDLEMAR_WIRE_EMPTY(lobby_command::AutoBalance);
BRINDLEMAR_WIRE_EMPTY(lobby_command::Shuffle);
BRINDLEMAR_WIRE_EMPTY(lobby_command::MapLoaded);
BRINDLEMAR_WIRE(lobby_command::Speaking, &lobby_command::Speaking::speaking);
BRINDLEMAR_WIRE(lobby_event::MatchStarting, &lobby_event::MatchStarting::settings, &lobby_event::MatchStarting::extra);
BRINDLEMAR_WIRE(lobby_event::StartTick, &lobby_event::StartTick::tick);
BRINDLEMAR_WIRE_EMPTY(lobby_event::MatchReset);
BRINDLEMAR_WIRE_EMPTY(lobby_event::Removed);
// Talker is part of the layout in both directions, so a client's frame still carries the field
// with its 0.
BRINDLEMAR_WIRE(VoiceFrame, &VoiceFrame::talker, &VoiceFrame::seq, &VoiceFrame::packet);

#undef BRINDLEMAR_WIRE
#undef BRINDLEMAR_WIRE_EMPTY

}  // namespace brindlemar::net
