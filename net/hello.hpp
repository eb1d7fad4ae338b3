#pragma once
// The connection handshake: the client's hello and the server's refusal of a join, both in the
// message encoding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "net/message_encoding.hpp"

namespace brindlemar::net {

// The protocol revision this client speaks, and its version text.
inline constexpr std::uint64_t kProtocolVersion = 47;
inline constexpr std::string_view kClientVersion = "1.0.8-alpha";

struct ClientHello {
  std::uint64_t protocol_version = kProtocolVersion;
  std::string client_version{kClientVersion};
  std::uint8_t class_kind = 0;       // a ClassKind tag
  std::uint8_t level = 0;            // 1 to 30
  std::optional<std::uint8_t> team;  // a Team tag; none: no preference
  std::string name;                  // empty unless the client joins the lobby
  // Always absent from this client; kept so the layout stays the server's.
  std::optional<std::string> spare_text_a;
  std::optional<std::string> spare_text_b;
  bool join_lobby = false;
  // Not on the wire: false when the version bytes a server read were not UTF-8 (client_version then
  // holds them with U+FFFD for each sequence that is not). Such a hello speaks another version.
  bool version_is_text = true;
  friend bool operator==(const ClientHello&, const ClientHello&) = default;
};

template <>
struct WireFields<ClientHello> {
  using T = ClientHello;
  static constexpr std::tuple members{&T::protocol_version, &T::client_version, &T::class_kind,
                                      &T::level,            &T::team,           &T::name,
                                      &T::spare_text_a,     &T::spare_text_b,   &T::join_lobby};
};

// A hello of another protocol version, or whose version text is not text at all.
bool is_other_version(const ClientHello& hello);

// The hello as its receiver, a server, reads it: as the message encoding does, except that a
// version text that is not UTF-8 is kept (version_is_text false) rather than failing the message,
// and that a hello of another version is read only up to its version text, its other fields left
// at their defaults (that version may lay them out otherwise, or not have them). Either way the
// server can refuse it as another version instead of leaving the client unanswered.
std::optional<ClientHello> read_client_hello(Reader& r);
// The networking library's codec of the hello: the message encoding, read by read_client_hello.
engine::netcode::MessageCodec<ClientHello> client_hello_codec();

// Team bytes are Team tags as the server sent them, unchecked: a reader shows "?" above 2.
namespace join_refused {
struct TeamNotPlaying {
  std::uint8_t team = 0;
  friend bool operator==(const TeamNotPlaying&, const TeamNotPlaying&) = default;
};
struct NexusDestroyed {
  std::uint8_t team = 0;
  friend bool operator==(const NexusDestroyed&, const NexusDestroyed&) = default;
};
struct TeamFull {
  std::uint8_t team = 0;
  friend bool operator==(const TeamFull&, const TeamFull&) = default;
};
struct NoOpenTeam {
  friend bool operator==(const NoOpenTeam&, const NoOpenTeam&) = default;
};
struct VersionMismatch {
  std::string server_version;
  std::string client_version;
  friend bool operator==(const VersionMismatch&, const VersionMismatch&) = default;
};
struct LobbyFull {
  std::uint8_t players = 0;  // the lobby's player limit
  friend bool operator==(const LobbyFull&, const LobbyFull&) = default;
};
}  // namespace join_refused

struct JoinRefused {
  using TeamNotPlaying = join_refused::TeamNotPlaying;
  using NexusDestroyed = join_refused::NexusDestroyed;
  using TeamFull = join_refused::TeamFull;
  using NoOpenTeam = join_refused::NoOpenTeam;
  using VersionMismatch = join_refused::VersionMismatch;
  using LobbyFull = join_refused::LobbyFull;

  // Alternatives in wire order: the variant index is the index on the wire.
  using Value = std::variant<TeamNotPlaying, NexusDestroyed, TeamFull, NoOpenTeam, VersionMismatch, LobbyFull>;
  Value value;

  JoinRefused() = default;
  template <class Variant>
    requires std::is_constructible_v<Value, Variant>
  JoinRefused(Variant v) : value(std::move(v)) {}  // NOLINT: reads like the variant

  template <class Variant>
  const Variant* get_if() const {
    return std::get_if<Variant>(&value);
  }
  friend bool operator==(const JoinRefused&, const JoinRefused&) = default;
};

template <>
struct WireFields<JoinRefused> {
  static constexpr std::tuple members{&JoinRefused::value};
};
template <>
struct WireFields<join_refused::TeamNotPlaying> {
  static constexpr std::tuple members{&join_refused::TeamNotPlaying::team};
};
template <>
struct WireFields<join_refused::NexusDestroyed> {
  static constexpr std::tuple members{&join_refused::NexusDestroyed::team};
};
template <>
struct WireFields<join_refused::TeamFull> {
  static constexpr std::tuple members{&join_refused::TeamFull::team};
};
template <>
struct WireFields<join_refused::NoOpenTeam> {
  static constexpr std::tuple<> members{};
};
template <>
struct WireFields<join_refused::VersionMismatch> {
  static constexpr std::tuple members{&join_refused::VersionMismatch::server_version,
                                      &join_refused::VersionMismatch::client_version};
};
template <>
struct WireFields<join_refused::LobbyFull> {
  static constexpr std::tuple members{&join_refused::LobbyFull::players};
};

}  // namespace brindlemar::net
