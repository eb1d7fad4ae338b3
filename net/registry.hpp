#pragma once
// The game's half of the protocol registration: its two channels and its messages, in the order
// both ends must register them (kinds are numbered in registration order, after the networking
// library's own).
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/app/app.hpp"
#include "engine/netcode/protocol.hpp"
#include "engine/netcode/registry.hpp"
#include "net/hello.hpp"
#include "net/message_encoding.hpp"
#include "net/player_input.hpp"
#include "net/projectile_state.hpp"
#include "net/session_messages.hpp"
#include "net/spell_cue.hpp"

namespace brindlemar::net {

struct InputChannel {};  // client to server
struct StateChannel {};  // server to client

inline constexpr engine::netcode::ChannelSettings kInputChannelSettings{
    engine::netcode::ChannelMode::OrderedReliable, engine::netcode::Direction::ClientToServer, 10.0f, 1.5f};
inline constexpr engine::netcode::ChannelSettings kStateChannelSettings{
    engine::netcode::ChannelMode::OrderedReliable, engine::netcode::Direction::ServerToClient, 5.0f, 1.5f};

enum class BodyFormat : std::uint8_t {
  LengthPrefixed,  // the message encoding
  Compact,         // the compact encoding of component payloads
};

struct GameMessage {
  std::string_view name;
  engine::netcode::Direction direction;
  BodyFormat format;
  bool entity_mapped;  // entity references paired with the receiver's entities on receipt
  bool local_message;  // also a buffered message of the receiving app, for it to re-emit
  void (*register_with)(engine::app::App& app, const GameMessage& message);
};

template <class M>
void register_game_message(engine::app::App& app, const GameMessage& message, engine::netcode::MessageCodec<M> codec) {
  ENGINE_CHECK(message.entity_mapped == static_cast<bool>(codec.map_entities),
               "net: entity mapping of a game message differs from its registration");
  engine::netcode::register_message<M>(
      app, message.direction, std::move(codec),
      message.local_message ? engine::netcode::LocalCopy::Registered : engine::netcode::LocalCopy::None);
}

template <class M>
void register_length_prefixed(engine::app::App& app, const GameMessage& message) {
  ENGINE_CHECK(message.format == BodyFormat::LengthPrefixed, "net: a game message registered in another format");
  register_game_message(app, message, message_codec<M>());
}

template <class M>
void register_compact(engine::app::App& app, const GameMessage& message) {
  ENGINE_CHECK(message.format == BodyFormat::Compact, "net: a game message registered in another format");
  register_game_message(app, message, payload_codec<M>());
}

// The hello as its receiver reads it (see read_client_hello).
inline void register_client_hello(engine::app::App& app, const GameMessage& message) {
  ENGINE_CHECK(message.format == BodyFormat::LengthPrefixed, "net: a game message registered in another format");
  register_game_message(app, message, client_hello_codec());
}

namespace detail {
using engine::netcode::Direction;
inline constexpr Direction kUp = Direction::ClientToServer;
inline constexpr Direction kDown = Direction::ServerToClient;
inline constexpr BodyFormat kPrefixed = BodyFormat::LengthPrefixed;
}  // namespace detail

// In registration order.
inline constexpr std::array<GameMessage, 11> kGameMessages{{
    {"InputFrame", detail::kUp, detail::kPrefixed, false, false, &register_length_prefixed<InputFrame>},
    {"ClientHello", detail::kUp, detail::kPrefixed, false, false, &register_client_hello},
    {"MatchStateMsg", detail::kDown, detail::kPrefixed, false, false, &register_length_prefixed<MatchStateMsg>},
    {"JoinRefused", detail::kDown, detail::kPrefixed, false, false, &register_length_prefixed<JoinRefused>},
    {"RuneTriggerCue", detail::kDown, detail::kPrefixed, true, true, &register_length_prefixed<RuneTriggerCue>},
    {"SpellCue", detail::kDown, detail::kPrefixed, true, false, &register_length_prefixed<SpellCue>},
    {"ProjectileState", detail::kDown, BodyFormat::Compact, true, false, &register_compact<ProjectileState>},
    {"ProjectileEnd", detail::kDown, detail::kPrefixed, false, false, &register_length_prefixed<ProjectileEnd>},
    {"PlayerDeathCue", detail::kDown, detail::kPrefixed, true, true, &register_length_prefixed<PlayerDeathCue>},
    {"RuneCapNotice", detail::kDown, detail::kPrefixed, false, true, &register_length_prefixed<RuneCapNotice>},
    {"DuelPhaseMsg", detail::kDown, detail::kPrefixed, false, false, &register_length_prefixed<DuelPhaseMsg>},
}};

// InputChannel and StateChannel, then the game messages in order, then the lobby's. Needs the networking library's
// client or server plugin first; runs once, while the app is built.
void register_channels(engine::app::App& app);

}  // namespace brindlemar::net
