#pragma once
// The lobby's half of the protocol registration: its two channels and three messages, registered
// after the game's so both ends number them alike.
#include <array>

#include "net/lobby_messages.hpp"
#include "net/registry.hpp"

namespace brindlemar::net {

struct LobbyChannel {};  // both ways
struct VoiceChannel {};  // both ways; a lost frame is never waited for

inline constexpr engine::netcode::ChannelSettings kLobbyChannelSettings{
    engine::netcode::ChannelMode::OrderedReliable, engine::netcode::Direction::Bidirectional, 3.0f, 1.5f};
inline constexpr engine::netcode::ChannelSettings kVoiceChannelSettings{
    engine::netcode::ChannelMode::UnorderedUnreliable, engine::netcode::Direction::Bidirectional, 2.0f, 1.5f};

// In registration order.
inline constexpr std::array<GameMessage, 3> kLobbyMessages{{
    {"LobbyCommand", detail::kUp, detail::kPrefixed, false, false, &register_length_prefixed<LobbyCommand>},
    {"LobbyEvent", detail::kDown, detail::kPrefixed, false, false, &register_length_prefixed<LobbyEvent>},
    {"VoiceFrame", engine::netcode::Direction::Bidirectional, detail::kPrefixed, false, false,
     &register_length_prefixed<VoiceFrame>},
}};

namespace lobby {
// LobbyChannel, VoiceChannel, then the lobby messages in order; the last step of register_channels.
void register_lobby(engine::app::App& app);
}  // namespace lobby

}  // namespace brindlemar::net
